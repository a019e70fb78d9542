#include "app/Urapoarte.h"

#include "app/FormParts.h"
#include "app/Settings.h"
#include "app/uoferta.h"
#include "platform/ui/Dialogs.h"

namespace velmora::app {

using namespace velmora::ui;

Trapoarte* rapoarte = nullptr;

bool PasswordAccepted() { return InputBox(u"qpmxfz20e=", u"qpmxfz20e=", u"") == Installation().admincode; }

Trapoarte::Trapoarte(rtl::TComponent* owner) : TForm(owner) {}

void Trapoarte::Loaded() {
  TForm::Loaded();
  MyC = FormPart<dac::TMyConnection>(*this, u"MyC");
  myd1 = FormPart<dac::TMyConnection>(*this, u"myd1");
  q2 = FormPart<dac::TMyQuery>(*this, u"q2");
  q3 = FormPart<dac::TMyQuery>(*this, u"q3");
  q4 = FormPart<dac::TMyQuery>(*this, u"q4");
}

void Trapoarte::Button7Click(TObject*) {
  if (PasswordAccepted()) oferta_saptamanii->ShowModal();
}

void Trapoarte::Button3Click(TObject*) {
  q2->Close();
  q3->Close();
  MyC->SetConnected(false);
  Close();
}

void Trapoarte::FormClose(TObject*, rtl::TCloseAction&) {
  q4->Close();
  q2->Close();
  q3->Close();
  MyC->SetConnected(false);
  myd1->SetConnected(false);
}

void Trapoarte::DefineMethods(rtl::TMethodTable& table) {
  VELMORA_METHOD(table, Trapoarte, Button7Click);
  VELMORA_METHOD(table, Trapoarte, Button3Click);
  VELMORA_METHOD(table, Trapoarte, FormClose);
}

}  // namespace velmora::app
