/*
 * Runs the ordering screen for the person in idcard. Activation reads the week's Monday and the
 * last closed day from para, picks the first open weekday and loads the menus, the person's lines,
 * their total and the slots for it. The chosen day (zialeasa) and the language (limbameniu) are
 * shared state that the queries are bound from, so both must be set before a query is opened. A
 * tap on a tile inserts a line and Button7Click retires one; both statements test the closed day
 * on the server, and both end in afterWrite, which refreshes the list and the total.
 */
#include "app/uorder.h"

#include "app/FormParts.h"
#include "app/uparol.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/ui/Dialogs.h"

namespace velmora::app {

using namespace velmora::ui;
using rtl::DateToStr;
using rtl::StrToDate;
using rtl::TDateTime;

Torder* order = nullptr;

namespace {

const graphics::TColor kOpenDay = graphics::clRed;
// (128, 128, 128).
const graphics::TColor kClosedDay = graphics::clGray;

// The closed-day test is part of the insert itself, so a day closed while the screen is open is
// still refused. With Tuesday as datalastanulare, a line for Tuesday selects no row and writes
// nothing, while one for Wednesday is written. One line is inserted per matching row of para, so
// para has to hold a single row.
const rtl::Char* const kInsertStandard =
    u"INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,seria) "
    u"SELECT :data,:ridadr,:codart,:denu,:gest,:pret,:seria FROM para WHERE :data>datalastanulare ";
// Same test, but without seria, which is left to the column's default: these dishes are ordered
// without a slot.
const rtl::Char* const kInsertOther =
    u"INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret) "
    u"SELECT :data,:ridadr,:codart,:denu,:gest,:pret FROM para WHERE :data>datalastanulare ";
// Touches the line only if it belongs to this person, is still live and its day is open. Zero
// affected rows can therefore have several causes, which Button7Click tells apart with kLineLive.
const rtl::Char* const kRetire =
    u"UPDATE pozorder SET sters=\"D\" WHERE row_id=:rid AND ridadr=:ridadr AND sters='N' "
    u"AND data>(SELECT datalastanulare FROM para) ";
// Why a retirement wrote nothing: the line is no longer live, or else its day is closed.
const rtl::Char* const kLineLive = u"SELECT sters FROM pozorder WHERE row_id=:rid ";

}  // namespace

// Takes 1 for Monday to 5 for Friday, so 3 gives "Miercuri". Any other number gives an empty text,
// which callers take as a sign to leave their label alone.
String WeekdayCaption(Integer nrzi) {
  static const rtl::Char* const names[] = {u"Luni", u"Marti", u"Miercuri", u"Joi", u"Vineri"};
  return nrzi >= 1 && nrzi <= 5 ? String(names[nrzi - 1]) : String();
}

// DayOfWeek counts from Sunday as 1. Here Monday (2) becomes 1, Saturday (7) becomes 6 and Sunday
// (1) becomes 7.
Integer IsoWeekday(TDateTime date) {
  const Integer sundayFirst = rtl::DayOfWeek(date);
  return sundayFirst == 1 ? 7 : sundayFirst - 1;
}

Torder::Torder(rtl::TComponent* owner) : TForm(owner) {}

void Torder::Loaded() {
  TForm::Loaded();
  // The arrays rest on the numbering of the component names: day k uses Label k+1 and Button k+2,
  // so Monday is Label1 with Button2. The menu groups and slot buttons below follow the same
  // scheme with other offsets.
  for (int k = 0; k < 5; ++k) {
    dayLabels[k] = FormPart<TLabel>(*this, u"Label" + rtl::IntToStr(k + 1));
    dayButtons[k] = FormPart<TButton>(*this, u"Button" + rtl::IntToStr(k + 2));
  }
  RadioButton1 = FormPart<TRadioButton>(*this, u"RadioButton1");
  Button1 = FormPart<TButton>(*this, u"Button1");
  Label6 = FormPart<TLabel>(*this, u"Label6");
  Label7 = FormPart<TLabel>(*this, u"Label7");
  Label9 = FormPart<TLabel>(*this, u"Label9");
  Label18 = FormPart<TLabel>(*this, u"Label18");
  for (int k = 0; k < 4; ++k) {
    menuGroups[k] = FormPart<TGroupBox>(*this, u"GroupBox" + rtl::IntToStr(k + 3));
    slotButtons[k] = FormPart<TButton>(*this, u"Button" + rtl::IntToStr(k + 8));
  }
  GroupBox8 = FormPart<TGroupBox>(*this, u"GroupBox8");
  Timer1 = FormPart<TTimer>(*this, u"Timer1");
  MyConnection1 = FormPart<dac::TMyConnection>(*this, u"MyConnection1");
  for (int k = 0; k < 6; ++k) standardMenu[k] = FormPart<dac::TMyQuery>(*this, u"MyQuery" + rtl::IntToStr(k + 1));
  // The order matters: DBCtrlGrid7Click to DBCtrlGrid12Click pick their menu by its position in
  // this list.
  const rtl::Char* const others[] = {u"mveg", u"msal", u"mporc", u"mpui", u"mpeste", u"mhalal"};
  for (int k = 0; k < 6; ++k) otherMenus[k] = FormPart<dac::TMyQuery>(*this, others[k]);
  MyQuery7 = FormPart<dac::TMyQuery>(*this, u"MyQuery7");
  MyQuery8 = FormPart<dac::TMyQuery>(*this, u"MyQuery8");
  MyQuery9 = FormPart<dac::TMyQuery>(*this, u"MyQuery9");
  qseria = FormPart<dac::TMyQuery>(*this, u"qseria");
}

// Reads zialeasa and limbameniu at the moment of opening, so a change of either shows only after
// these queries are opened again.
void Torder::opentabele1() {
  for (dac::TMyQuery* query : standardMenu) {
    query->Close();
    query->ParamByName(u"data")->SetAsDateTime(StrToDate(zialeasa));
    query->ParamByName(u"l")->SetAsString(limbameniu);
    query->Open();
  }
}

void Torder::closetabele1() {
  for (dac::TMyQuery* query : standardMenu) query->Close();
}

// Binds the language but no date, and does not close the queries first; callers run closetabele2
// before it.
void Torder::opentabele2() {
  for (dac::TMyQuery* query : otherMenus) {
    query->ParamByName(u"l")->SetAsString(limbameniu);
    query->Open();
  }
}

void Torder::closetabele2() {
  for (dac::TMyQuery* query : otherMenus) query->Close();
}

void Torder::FormActivate(TObject*) {
  limbameniu = u"RO";
  SetCaption(u"order:  " + numecard);
  // Switching the timer off and on restarts its interval, so a new visit does not inherit the time
  // already run down.
  Timer1->SetEnabled(false);
  Timer1->SetEnabled(true);
  // The previous person's slot is theirs: this visit starts without one.
  clearSlot();

  MyConnection1->SetConnected(true);
  MyQuery8->Open();
  dataluni = DateToStr(MyQuery8->FieldByName(u"dataazi")->AsDateTime());
  datablocata = DateToStr(MyQuery8->FieldByName(u"datalastanulare")->AsDateTime());
  MyQuery8->Close();

  const TDateTime monday = StrToDate(dataluni);
  const TDateTime closed = StrToDate(datablocata);
  for (int k = 0; k < 5; ++k) zile[k] = DateToStr(monday + k);
  // Starts on the first day still open: the week's Monday, or the day after the last closed one.
  // Closed up to Wednesday gives Thursday. Closed up to Friday gives Saturday, which the lines
  // below move on to the next Monday.
  TDateTime chosen = monday > closed ? monday : closed + 1;
  if (rtl::DayOfWeek(chosen) == 1) chosen += 1;
  if (rtl::DayOfWeek(chosen) == 7) chosen += 2;
  zialeasa = DateToStr(chosen);
  nrzi = IsoWeekday(chosen);

  for (int k = 0; k < 5; ++k) {
    dayLabels[k]->SetCaption(zile[k]);
    // A day is open only after the last closed day, Friday like the others.
    const bool open = StrToDate(zile[k]) > closed;
    dayLabels[k]->Font()->SetColor(open ? kOpenDay : kClosedDay);
    dayButtons[k]->SetEnabled(open);
  }
  Label6->SetCaption(zialeasa);
  if (const String name = WeekdayCaption(nrzi); !name.empty()) Label7->SetCaption(name);

  // Each visit starts on the standard menu: another kind left by the previous person
  // would show its tiles closed, and a tap there would write nothing.
  if (RadioButton1->Checked()) RadioButton1Click(RadioButton1);
  else RadioButton1->SetChecked(true);
  // The list has to be loaded before zitotzi, which adds up the rows it finds there.
  listLines();
  zitotzi();
  ziseria(zialeasa);
}

// The caption alone cannot tell whether a slot was chosen, because the placeholder is also a text
// that could be written as seria. slotChosen_ is what tapTile checks.
void Torder::clearSlot() {
  Label18->SetCaption(u"Seria");
  slotChosen_ = false;
}

void Torder::chooseDay(int day) {
  // A slot is chosen for one day: the next day's lines wait for a choice of their own.
  clearSlot();
  // Set before the menus and the list are loaded, since both take their date from zialeasa. The
  // caption is the date text that FormActivate put there.
  zialeasa = dayLabels[day]->Caption();
  Label6->SetCaption(zialeasa);
  Label7->SetCaption(dayButtons[day]->Caption());
  if (day == 0) {
    RadioButton1Click(RadioButton1);
  } else if (RadioButton1->Checked()) {
    // Checking a button that is already checked raises no click, so the handler is called directly
    // to load the menus of the new day.
    RadioButton1Click(RadioButton1);
  } else {
    RadioButton1->SetChecked(true);
  }
  listLines();
  zitotzi();
  ziseria(zialeasa);
}

void Torder::Button2Click(TObject*) { chooseDay(0); }
void Torder::Button3Click(TObject*) { chooseDay(1); }
void Torder::Button4Click(TObject*) { chooseDay(2); }
void Torder::Button5Click(TObject*) { chooseDay(3); }
void Torder::Button6Click(TObject*) { chooseDay(4); }

// Closes and reopens the standard menus for any kind, so that they follow the current day and
// language. kind runs from 0 to 3 and shows exactly one of the four groups.
void Torder::showMenuKind(int kind, bool withOtherMenus) {
  closetabele1();
  opentabele1();
  if (withOtherMenus) {
    closetabele2();
    opentabele2();
  }
  for (int k = 0; k < 4; ++k) menuGroups[k]->SetVisible(k == kind);
}

// The test of Checked lets a handler act only for the button that is now selected. The sender is
// cast unchecked, so it must be a radio button.
void Torder::RadioButton1Click(TObject* sender) {
  if (static_cast<TRadioButton*>(sender)->Checked()) showMenuKind(0, false);
}
void Torder::RadioButton2Click(TObject* sender) {
  if (static_cast<TRadioButton*>(sender)->Checked()) showMenuKind(1, true);
}
void Torder::RadioButton3Click(TObject* sender) {
  if (static_cast<TRadioButton*>(sender)->Checked()) showMenuKind(2, true);
}
void Torder::RadioButton4Click(TObject* sender) {
  if (static_cast<TRadioButton*>(sender)->Checked()) showMenuKind(3, true);
}

// The language is bound when a query opens, so both sets are closed, the language changed and both
// opened again, whichever group is visible.
void Torder::setLanguage(const String& language) {
  closetabele1();
  closetabele2();
  limbameniu = language;
  opentabele1();
  opentabele2();
}

void Torder::Image1Click(TObject*) { setLanguage(u"EN"); }
void Torder::Image2Click(TObject*) { setLanguage(u"RO"); }

// Leaves by the same route as the exit button, so a visit that times out also closes its queries
// and connection.
void Torder::Timer1Timer(TObject*) { Button1->Click(); }

void Torder::Button1Click(TObject*) {
  for (dac::TMyQuery* query : standardMenu) query->Close();
  MyQuery7->Close();
  MyQuery8->Close();
  closetabele2();
  MyConnection1->SetConnected(false);
  Close();
}

void Torder::listLines() {
  MyQuery7->Close();
  MyQuery7->ParamByName(u"data")->SetAsDateTime(StrToDate(zialeasa));
  MyQuery7->ParamByName(u"ridadr")->SetAsInteger(idcard);
  MyQuery7->Open();
}

// Adds price times quantity over the listed rows: 2 at 12.50 and 1 at 8.00 make 33. The walk moves
// the list's cursor and leaves it on the last row, which is then the line Button7Click would
// retire.
void Torder::zitotzi() {
  double sum = 0;
  MyQuery7->First();
  while (!MyQuery7->Eof()) {
    sum += MyQuery7->FieldByName(u"pret")->AsFloat() * MyQuery7->FieldByName(u"cant")->AsFloat();
    MyQuery7->Next();
  }
  MyQuery7->Last();
  Label9->SetCaption(rtl::FormatFloat(u"#,##0.00", sum));
}

void Torder::ziseria(const String& day) {
  // All four are enabled first, so that slots blocked for the previous day do not stay blocked.
  for (TButton* button : slotButtons) button->SetEnabled(true);
  GroupBox8->Show();
  qseria->Close();
  qseria->ParamByName(u"data")->SetAsDateTime(StrToDate(day));
  qseria->Open();
  while (!qseria->Eof()) {
    const String slot = qseria->FieldByName(u"seria")->AsString();
    for (TButton* button : slotButtons) {
      // A slot is matched by its button's caption, so the captions must equal the seria texts
      // exactly.
      if (button->Caption() == slot) button->SetEnabled(false);
    }
    qseria->Next();
  }
  qseria->Close();
}

// A null refusal means the write went through and no message is shown. The list is refreshed
// either way, since a refusal can mean that it was out of date.
void Torder::afterWrite(const rtl::Char* refusal) {
  if (refusal != nullptr) ShowMessage(refusal);
  MyQuery7->Refresh();
  zitotzi();
}

void Torder::tapTile(dac::TMyQuery* menu, bool standard) {
  // Without a slot a tap on a standard dish does nothing; the other menus need none.
  if (standard && !slotChosen_) return;
  MyQuery9->Close();
  MyQuery9->SQL().Clear();
  MyQuery9->SQL().Add(standard ? kInsertStandard : kInsertOther);
  // Label6 holds the same date text as zialeasa, so the line goes to the day the person sees.
  MyQuery9->ParamByName(u"data")->SetAsDateTime(StrToDate(Label6->Caption()));
  MyQuery9->ParamByName(u"ridadr")->SetAsInteger(idcard);
  MyQuery9->ParamByName(u"codart")->SetAsString(menu->FieldByName(u"codart")->AsString());
  MyQuery9->ParamByName(u"denu")->SetAsString(menu->FieldByName(u"denu")->AsString());
  MyQuery9->ParamByName(u"gest")->SetAsInteger(2);
  MyQuery9->ParamByName(u"pret")->SetAsFloat(menu->FieldByName(u"pret")->AsFloat());
  // Only the standard statement has a :seria parameter.
  if (standard) MyQuery9->ParamByName(u"seria")->SetAsString(Label18->Caption());
  MyQuery9->ExecSQL();
  // No affected row means that the date test in the insert failed, hence the closed-day message.
  afterWrite(MyQuery9->RowsAffected() == 0 ? kZiInchisa : nullptr);
}

// Grids 1 to 6 map to standardMenu[0] to [5] and need a slot; grids 7 to 12 map to otherMenus[0]
// to [5] and do not.
void Torder::DBCtrlGrid1Click(TObject*) { tapTile(standardMenu[0], true); }
void Torder::DBCtrlGrid2Click(TObject*) { tapTile(standardMenu[1], true); }
void Torder::DBCtrlGrid3Click(TObject*) { tapTile(standardMenu[2], true); }
void Torder::DBCtrlGrid4Click(TObject*) { tapTile(standardMenu[3], true); }
void Torder::DBCtrlGrid5Click(TObject*) { tapTile(standardMenu[4], true); }
void Torder::DBCtrlGrid6Click(TObject*) { tapTile(standardMenu[5], true); }
void Torder::DBCtrlGrid7Click(TObject*) { tapTile(otherMenus[0], false); }
void Torder::DBCtrlGrid8Click(TObject*) { tapTile(otherMenus[1], false); }
void Torder::DBCtrlGrid9Click(TObject*) { tapTile(otherMenus[2], false); }
void Torder::DBCtrlGrid10Click(TObject*) { tapTile(otherMenus[3], false); }
void Torder::DBCtrlGrid11Click(TObject*) { tapTile(otherMenus[4], false); }
void Torder::DBCtrlGrid12Click(TObject*) { tapTile(otherMenus[5], false); }

void Torder::Button7Click(TObject*) {
  MyQuery9->Close();
  MyQuery9->SQL().Clear();
  MyQuery9->SQL().Add(kRetire);
  // Kept in a variable because the same line is looked up again if the update changes nothing. An
  // empty list reads as 0.
  const Integer line = MyQuery7->FieldByName(u"row_id")->AsInteger();
  MyQuery9->ParamByName(u"rid")->SetAsInteger(line);
  MyQuery9->ParamByName(u"ridadr")->SetAsInteger(idcard);
  MyQuery9->ExecSQL();
  // An empty list retires nothing and has nothing to refuse.
  if (line == 0 || MyQuery9->RowsAffected() != 0) {
    afterWrite(nullptr);
    return;
  }
  // Another kiosk of the same person may have retired it since the list was read.
  MyQuery9->Close();
  MyQuery9->SQL().Clear();
  MyQuery9->SQL().Add(kLineLive);
  MyQuery9->ParamByName(u"rid")->SetAsInteger(line);
  MyQuery9->Open();
  // A line that is missing or no longer "N" was retired elsewhere. One that is still live was
  // refused because its day is closed. If both hold, the person is told that the line is gone.
  const bool gone = MyQuery9->Eof() || MyQuery9->FieldByName(u"sters")->AsString() != u"N";
  MyQuery9->Close();
  afterWrite(gone ? kLinieStearsa : kZiInchisa);
}

void Torder::chooseSlot(TObject* sender) {
  // The caption is data as well as display: tapTile writes it as the line's seria.
  Label18->SetCaption(static_cast<TButton*>(sender)->Caption());
  GroupBox8->Hide();
  slotChosen_ = true;
}

void Torder::Button8Click(TObject* sender) { chooseSlot(sender); }
void Torder::Button9Click(TObject* sender) { chooseSlot(sender); }
void Torder::Button10Click(TObject* sender) { chooseSlot(sender); }
void Torder::Button11Click(TObject* sender) { chooseSlot(sender); }

void Torder::DefineMethods(rtl::TMethodTable& table) {
  VELMORA_METHOD(table, Torder, FormActivate);
  VELMORA_METHOD(table, Torder, Button1Click);
  VELMORA_METHOD(table, Torder, Button2Click);
  VELMORA_METHOD(table, Torder, Button3Click);
  VELMORA_METHOD(table, Torder, Button4Click);
  VELMORA_METHOD(table, Torder, Button5Click);
  VELMORA_METHOD(table, Torder, Button6Click);
  VELMORA_METHOD(table, Torder, Button7Click);
  VELMORA_METHOD(table, Torder, Button8Click);
  VELMORA_METHOD(table, Torder, Button9Click);
  VELMORA_METHOD(table, Torder, Button10Click);
  VELMORA_METHOD(table, Torder, Button11Click);
  VELMORA_METHOD(table, Torder, RadioButton1Click);
  VELMORA_METHOD(table, Torder, RadioButton2Click);
  VELMORA_METHOD(table, Torder, RadioButton3Click);
  VELMORA_METHOD(table, Torder, RadioButton4Click);
  VELMORA_METHOD(table, Torder, Image1Click);
  VELMORA_METHOD(table, Torder, Image2Click);
  VELMORA_METHOD(table, Torder, Timer1Timer);
  VELMORA_METHOD(table, Torder, DBCtrlGrid1Click);
  VELMORA_METHOD(table, Torder, DBCtrlGrid2Click);
  VELMORA_METHOD(table, Torder, DBCtrlGrid3Click);
  VELMORA_METHOD(table, Torder, DBCtrlGrid4Click);
  VELMORA_METHOD(table, Torder, DBCtrlGrid5Click);
  VELMORA_METHOD(table, Torder, DBCtrlGrid6Click);
  VELMORA_METHOD(table, Torder, DBCtrlGrid7Click);
  VELMORA_METHOD(table, Torder, DBCtrlGrid8Click);
  VELMORA_METHOD(table, Torder, DBCtrlGrid9Click);
  VELMORA_METHOD(table, Torder, DBCtrlGrid10Click);
  VELMORA_METHOD(table, Torder, DBCtrlGrid11Click);
  VELMORA_METHOD(table, Torder, DBCtrlGrid12Click);
}

}  // namespace velmora::app
