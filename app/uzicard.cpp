/*
 * Looks up a scanned code when Enter arrives and opens the ordering screen on a match. The
 * connection and the query belong to Form1, which must exist by then. The result travels in the
 * shared idcard and numecard.
 */
#include "app/uzicard.h"

#include "app/FormParts.h"
#include "app/uorder.h"
#include "app/uparol.h"

namespace velmora::app {

using namespace velmora::ui;

Tzicard* zicard = nullptr;

Tzicard::Tzicard(rtl::TComponent* owner) : TForm(owner) {}

void Tzicard::Loaded() {
  TForm::Loaded();
  Edit1 = FormPart<TEdit>(*this, u"Edit1");
}

void Tzicard::FormActivate(TObject*) { Edit1->SetFocus(); }

void Tzicard::Edit1KeyPress(TObject*, rtl::Char& key) {
  if (key != u'\r') return;
  key = 0;
  if (Edit1->Text().empty()) {
    idcard = 0;
    return;
  }
  Form1->Myc->SetConnected(true);
  Form1->qk->ParamByName(u"sn")->SetAsString(Edit1->Text());
  Form1->qk->Open();
  if (Form1->qk->Eof()) {
    idcard = 0;
  } else {
    idcard = Form1->qk->FieldByName(u"row_id")->AsInteger();
    numecard = Form1->qk->FieldByName(u"nume")->AsString();
  }
  Form1->qk->Close();
  Form1->Myc->SetConnected(false);
  if (idcard != 0) order->ShowModal();
  // Cleared after a miss as well as after an order, so the next scan starts from an empty box.
  Edit1->SetText(u"");
}

void Tzicard::Button1Click(TObject*) { Close(); }

void Tzicard::DefineMethods(rtl::TMethodTable& table) {
  VELMORA_METHOD(table, Tzicard, FormActivate);
  VELMORA_METHOD(table, Tzicard, Edit1KeyPress);
  VELMORA_METHOD(table, Tzicard, Button1Click);
}

}  // namespace velmora::app
