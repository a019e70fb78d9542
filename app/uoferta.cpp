/*
 * Runs the editor that builds the offer of one date from the article catalogue. Activation
 * connects and loads both lists; after that the date picker reloads the offer, and the two filter
 * boxes reload the catalogue, whose current row is copied into an edit panel. Adding a line reads
 * that panel and not the catalogue row, so a changed price or name reaches the offer line. q2 is a
 * scratch query shared by several handlers, so each sets its own SQL before binding parameters.
 * Closing releases the queries and the connection, and the next activation opens them again.
 */
#include "app/uoferta.h"

#include "app/FormParts.h"
#include "app/uorder.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"

namespace velmora::app {

using namespace velmora::ui;
using rtl::FloatToStr;
using rtl::IntToStr;
using rtl::StrToFloat;

Toferta_saptamanii* oferta_saptamanii = nullptr;

Toferta_saptamanii::Toferta_saptamanii(rtl::TComponent* owner) : TForm(owner) {}

// The component pointers are null until this runs. Each part is looked up by its name on the form,
// so renaming a component there means changing the string here.
void Toferta_saptamanii::Loaded() {
  TForm::Loaded();
  Edit1 = FormPart<TEdit>(*this, u"Edit1");
  Edit2 = FormPart<TEdit>(*this, u"Edit2");
  Label16 = FormPart<TLabel>(*this, u"Label16");
  Label9 = FormPart<TLabel>(*this, u"Label9");
  Edit4 = FormPart<TEdit>(*this, u"Edit4");
  Edit6 = FormPart<TEdit>(*this, u"Edit6");
  Edit3 = FormPart<TEdit>(*this, u"Edit3");
  Edit5 = FormPart<TEdit>(*this, u"Edit5");
  Label6 = FormPart<TLabel>(*this, u"Label6");
  Button2 = FormPart<TButton>(*this, u"Button2");
  dt1 = FormPart<TDateTimePicker>(*this, u"dt1");
  Label7 = FormPart<TLabel>(*this, u"Label7");
  GroupBox3 = FormPart<TGroupBox>(*this, u"GroupBox3");
  Edit11 = FormPart<TEdit>(*this, u"Edit11");
  Edit7 = FormPart<TEdit>(*this, u"Edit7");
  Edit8 = FormPart<TEdit>(*this, u"Edit8");
  Edit9 = FormPart<TEdit>(*this, u"Edit9");
  Edit10 = FormPart<TEdit>(*this, u"Edit10");
  MyConnection1 = FormPart<dac::TMyConnection>(*this, u"MyConnection1");
  MyQuery1 = FormPart<dac::TMyQuery>(*this, u"MyQuery1");
  MyQuery7 = FormPart<dac::TMyQuery>(*this, u"MyQuery7");
  add = FormPart<dac::TMyQuery>(*this, u"add");
  q2 = FormPart<dac::TMyQuery>(*this, u"q2");
}

// Each activation puts the date back to three days ahead: opened on a Friday, the editor starts on
// Monday. The connection is made before the two loads, which open queries.
void Toferta_saptamanii::FormActivate(TObject*) {
  dt1->SetDate(rtl::Date() + 3);
  MyConnection1->SetConnected(true);
  loadOffer();
  filterCatalogue();
}

void Toferta_saptamanii::loadOffer() {
  MyQuery7->SetActive(false);
  MyQuery7->ParamByName(u"data")->SetAsDate(dt1->Date());
  MyQuery7->Open();
  // WeekdayCaption names Monday to Friday only; for a weekend date it gives an empty text and the
  // label keeps what it showed before.
  const String day = WeekdayCaption(IsoWeekday(dt1->Date()));
  if (!day.empty()) Label7->SetCaption(day);
}

void Toferta_saptamanii::filterCatalogue() {
  MyQuery1->SetActive(false);
  // Both texts are bound with % on either side, the form in which a LIKE pattern finds a text
  // anywhere: "sup" becomes "%sup%".
  MyQuery1->ParamByName(u"de")->SetAsString(u"%" + Edit1->Text() + u"%");
  MyQuery1->ParamByName(u"ca")->SetAsString(u"%" + Edit2->Text() + u"%");
  MyQuery1->Open();
  fillPanel();
}

void Toferta_saptamanii::fillPanel() {
  Edit4->SetText(MyQuery1->FieldByName(u"denu")->AsString());
  Edit6->SetText(MyQuery1->FieldByName(u"denu2")->AsString());
  // Button2Click turns this text back into a number, so both conversions must agree on the decimal
  // separator.
  Edit3->SetText(FloatToStr(MyQuery1->FieldByName(u"pret")->AsFloat()));
  Edit5->SetText(MyQuery1->FieldByName(u"grupa")->AsString());
  Label6->SetCaption(IntToStr(MyQuery1->FieldByName(u"row_id")->AsInteger()));
  // The label carries the article code to Button2Click, so the code added belongs to the article
  // last copied into the panel.
  Label9->SetCaption(MyQuery1->FieldByName(u"codart")->AsString());
  Button2->SetEnabled(!MyQuery1->IsEmpty());
}

void Toferta_saptamanii::Edit1Change(TObject*) { filterCatalogue(); }
void Toferta_saptamanii::Edit2Change(TObject*) { filterCatalogue(); }
// The grid handlers overwrite the whole panel from the current row, even when the mouse merely
// enters the grid, so typed changes last only until then.
void Toferta_saptamanii::DBGrid2CellClick(TColumn*) { fillPanel(); }
void Toferta_saptamanii::DBGrid2Enter(TObject*) { fillPanel(); }
void Toferta_saptamanii::DBGrid2MouseEnter(TObject*) { fillPanel(); }
void Toferta_saptamanii::dt1Change(TObject*) { loadOffer(); }

void Toferta_saptamanii::Button2Click(TObject*) {
  add->ParamByName(u"data")->SetAsDate(dt1->Date());
  add->ParamByName(u"codart")->SetAsString(Label9->Caption());
  add->ParamByName(u"denu")->SetAsString(Edit4->Text());
  add->ParamByName(u"grupa")->SetAsString(Edit5->Text());
  // A price that is not a number raises here, before ExecSQL, and no line is added.
  add->ParamByName(u"pret")->SetAsFloat(StrToFloat(Edit3->Text()));
  add->ParamByName(u"denu2")->SetAsString(Edit6->Text());
  add->ExecSQL();
  MyQuery7->Refresh();
  // The new line is the newest: "-sterg-" right after acts on it, not on whatever row the
  // refresh left current.
  MyQuery7->Last();
  Edit1->SetFocus();
}

void Toferta_saptamanii::Button7Click(TObject*) {
  q2->Close();
  q2->SQL().Clear();
  // The line is only marked "D"; its row stays in pozoferta.
  q2->SQL().Add(u"UPDATE pozoferta SET sters=\"D\" WHERE row_id=:rr ");
  q2->ParamByName(u"rr")->SetAsInteger(MyQuery7->FieldByName(u"row_id")->AsInteger());
  q2->ExecSQL();
  MyQuery7->Refresh();
}

void Toferta_saptamanii::Button3Click(TObject*) {
  String code;
  // The proposal is a convenience: without it the administrator types the code.
  try {
    q2->Close();
    q2->SQL().Clear();
    // Takes the code of the newest row, which need not be the highest code. With "1204" there, the
    // proposal below becomes "1205".
    q2->SQL().Add(u"SELECT codart FROM art ORDER by row_id DESC LIMIT 1 ");
    q2->Open();
    if (!q2->Eof()) code = q2->FieldByName(u"codart")->AsString();
    q2->Close();
  } catch (const rtl::Exception&) {
  }
  Label16->SetCaption(code);
  // A code that is not a number leaves the proposal as it was.
  try {
    Edit11->SetText(FloatToStr(StrToFloat(code) + 1));
  } catch (const rtl::EConvertError&) {
  }
  GroupBox3->Show();
}

void Toferta_saptamanii::Button5Click(TObject*) {
  q2->Close();
  q2->SQL().Clear();
  // gest is fixed at 2, the value that tapTile in uorder.cpp also gives to order lines.
  q2->SQL().Add(u"INSERT INTO art (codart,denu,denu2,pret,gest,grupa) VALUES (:codart,:denu,:denu2,:pret,2,:grupa) ");
  q2->ParamByName(u"codart")->SetAsString(Edit11->Text());
  q2->ParamByName(u"denu")->SetAsString(Edit7->Text());
  q2->ParamByName(u"denu2")->SetAsString(Edit8->Text());
  q2->ParamByName(u"pret")->SetAsFloat(StrToFloat(Edit9->Text()));
  q2->ParamByName(u"grupa")->SetAsString(Edit10->Text());
  // A failed insert reaches the default handler and the panel stays, with what was typed.
  q2->ExecSQL();
  Label16->SetCaption(Edit11->Text());
  GroupBox3->Hide();
}

void Toferta_saptamanii::Button4Click(TObject*) { GroupBox3->Hide(); }

void Toferta_saptamanii::Button1Click(TObject*) { Close(); }

void Toferta_saptamanii::FormClose(TObject*, rtl::TCloseAction&) {
  // The queries are closed first, while their connection is still up.
  MyQuery1->SetActive(false);
  q2->Close();
  add->Close();
  MyQuery7->SetActive(false);
  MyConnection1->SetConnected(false);
}

void Toferta_saptamanii::DefineMethods(rtl::TMethodTable& table) {
  VELMORA_METHOD(table, Toferta_saptamanii, FormActivate);
  VELMORA_METHOD(table, Toferta_saptamanii, Edit1Change);
  VELMORA_METHOD(table, Toferta_saptamanii, Edit2Change);
  VELMORA_METHOD(table, Toferta_saptamanii, DBGrid2CellClick);
  VELMORA_METHOD(table, Toferta_saptamanii, DBGrid2Enter);
  VELMORA_METHOD(table, Toferta_saptamanii, DBGrid2MouseEnter);
  VELMORA_METHOD(table, Toferta_saptamanii, dt1Change);
  VELMORA_METHOD(table, Toferta_saptamanii, Button2Click);
  VELMORA_METHOD(table, Toferta_saptamanii, Button7Click);
  VELMORA_METHOD(table, Toferta_saptamanii, Button3Click);
  VELMORA_METHOD(table, Toferta_saptamanii, Button5Click);
  VELMORA_METHOD(table, Toferta_saptamanii, Button4Click);
  VELMORA_METHOD(table, Toferta_saptamanii, Button1Click);
  VELMORA_METHOD(table, Toferta_saptamanii, FormClose);
}

}  // namespace velmora::app
