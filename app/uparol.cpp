#include "app/uparol.h"

#include "app/FormParts.h"
#include "app/Settings.h"
#include "app/Urapoarte.h"
#include "app/uorder.h"
#include "app/uzicard.h"

namespace velmora::app {

using namespace velmora::ui;

Integer idcard = 0;
String numecard;
String modrulare;
String parolamail;
String firstArgument;
TForm1* Form1 = nullptr;

void ReadMailPassword() {
  if (auto value = SettingsValue(kMailPasswordKey)) parolamail = *value;
}

TForm1::TForm1(rtl::TComponent* owner) : TForm(owner) {}

void TForm1::Loaded() {
  TForm::Loaded();
  Edit1 = FormPart<TEdit>(*this, u"Edit1");
  Edit2 = FormPart<TEdit>(*this, u"Edit2");
  Button1 = FormPart<TButton>(*this, u"Button1");
  Myc = FormPart<dac::TMyConnection>(*this, u"Myc");
  q2 = FormPart<dac::TMyQuery>(*this, u"q2");
  qk = FormPart<dac::TMyQuery>(*this, u"qk");
}

void TForm1::FormActivate(TObject*) {
  idcard = 0;
  if (Edit1->CanFocus()) Edit1->SetFocus();
  if (firstArgument.empty()) {
    modrulare = u"N";
    return;
  }
  ReadMailPassword();
  modrulare = u"D";
  rapoarte->Show();
}

void TForm1::FormClose(TObject*, rtl::TCloseAction&) {
  // The program is ending: a connection that cannot close cleanly changes nothing.
  try {
    Myc->SetConnected(false);
  } catch (const rtl::Exception&) {
  }
  try {
    rapoarte->myd1->SetConnected(false);
  } catch (const rtl::Exception&) {
  }
}

void TForm1::Edit1KeyDown(TObject*, rtl::Word& key, rtl::TShiftState) {
  if (key != VK_RETURN) return;
  Edit2->SetFocus();
  // The same Enter must not go on to the box that now has the focus.
  key = 0;
}

void TForm1::Edit2KeyDown(TObject*, rtl::Word& key, rtl::TShiftState) {
  if (key != VK_RETURN) return;
  Button1->SetFocus();
  // Otherwise this Enter would already press "OK"; the next one does.
  key = 0;
}

void TForm1::Button1Click(TObject*) {
  ReadMailPassword();
  if (Edit1->Text().empty() && Edit2->Text().empty()) {
    idcard = 0;
    return;
  }
  if (Edit1->Text() == Installation().adminuser && Edit2->Text().empty()) {
    rapoarte->ShowModal();
    return;
  }
  Myc->SetConnected(true);
  q2->ParamByName(u"sn")->SetAsString(Edit1->Text());
  q2->ParamByName(u"sp")->SetAsString(Edit2->Text());
  q2->Open();
  if (q2->Eof()) {
    idcard = 0;
  } else {
    idcard = q2->FieldByName(u"row_id")->AsInteger();
    numecard = q2->FieldByName(u"nume")->AsString();
  }
  q2->Close();
  Myc->SetConnected(false);
  if (idcard == 0) return;
  order->ShowModal();
  // The next person at the kiosk must not order on this one's account with a second "OK".
  Edit2->SetText(u"");
}

void TForm1::Button2Click(TObject*) { Application->Terminate(); }

void TForm1::Button3Click(TObject*) { zicard->ShowModal(); }

void TForm1::DefineMethods(rtl::TMethodTable& table) {
  VELMORA_METHOD(table, TForm1, FormActivate);
  VELMORA_METHOD(table, TForm1, FormClose);
  VELMORA_METHOD(table, TForm1, Edit1KeyDown);
  VELMORA_METHOD(table, TForm1, Edit2KeyDown);
  VELMORA_METHOD(table, TForm1, Button1Click);
  VELMORA_METHOD(table, TForm1, Button2Click);
  VELMORA_METHOD(table, TForm1, Button3Click);
}

}  // namespace velmora::app
