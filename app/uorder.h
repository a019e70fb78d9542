#pragma once
// The ordering screen: an identified person picks dishes for the working days of the
// ordering week. A tap on a dish tile writes one order line for the chosen day; the side
// panel lists the person's lines of that day with their total, "-sterg-" retires the
// newest (or selected) one, and a chooser makes the person pick a lunch time slot first.
//
// Days up to para.datalastanulare are closed: their buttons are disabled, and the server
// itself refuses a line or a retirement for such a day, in the same statement that writes,
// so a day closed while the screen is open cannot be changed from it any more.

#include <array>

#include "dac/mysql/MyAccess.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::app {

using rtl::Integer;
using rtl::String;
using rtl::TObject;

// "Luni" to "Vineri" for Monday (1) to Friday (5); empty for the weekend.
String WeekdayCaption(Integer nrzi);
// 1 = Monday ... 7 = Sunday.
Integer IsoWeekday(rtl::TDateTime date);

// Shown when the server refused a line or a retirement because the day is closed.
inline constexpr const rtl::Char* kZiInchisa = u"Ziua aleasa este inchisa pentru comenzi !";
// Shown when the line to retire was retired already (by the same person at another kiosk).
inline constexpr const rtl::Char* kLinieStearsa = u"Linia aleasa a fost deja stearsa !";

class Torder : public ui::TForm {
  VELMORA_CLASS(Torder, ui::TForm)

 public:
  explicit Torder(rtl::TComponent* owner);

  // The chosen day, the ordering week's Monday and the last closed day, as short dates.
  String zialeasa;
  String dataluni;
  String datablocata;
  // Monday to Friday of the ordering week.
  std::array<String, 5> zile;
  // "RO" or "EN": the parameter l of every menu query.
  String limbameniu;
  // Weekday of the chosen day, 1 = Monday.
  Integer nrzi = 0;

  std::array<ui::TLabel*, 5> dayLabels{};
  std::array<ui::TButton*, 5> dayButtons{};
  ui::TRadioButton* RadioButton1 = nullptr;
  ui::TButton* Button1 = nullptr;
  ui::TLabel* Label6 = nullptr;
  ui::TLabel* Label7 = nullptr;
  ui::TLabel* Label9 = nullptr;
  ui::TLabel* Label18 = nullptr;
  std::array<ui::TGroupBox*, 4> menuGroups{};
  ui::TGroupBox* GroupBox8 = nullptr;
  std::array<ui::TButton*, 4> slotButtons{};
  ui::TTimer* Timer1 = nullptr;
  dac::TMyConnection* MyConnection1 = nullptr;
  // MyQuery1 to MyQuery6: the standard menu of the chosen day.
  std::array<dac::TMyQuery*, 6> standardMenu{};
  // mveg, msal, mporc, mpui, mpeste, mhalal: listed whatever their date.
  std::array<dac::TMyQuery*, 6> otherMenus{};
  dac::TMyQuery* MyQuery7 = nullptr;
  dac::TMyQuery* MyQuery8 = nullptr;
  dac::TMyQuery* MyQuery9 = nullptr;
  dac::TMyQuery* qseria = nullptr;

  void FormActivate(TObject* sender);
  void Button2Click(TObject* sender);
  void Button3Click(TObject* sender);
  void Button4Click(TObject* sender);
  void Button5Click(TObject* sender);
  void Button6Click(TObject* sender);
  void RadioButton1Click(TObject* sender);
  void RadioButton2Click(TObject* sender);
  void RadioButton3Click(TObject* sender);
  void RadioButton4Click(TObject* sender);
  // The English and the Romanian flag.
  void Image1Click(TObject* sender);
  void Image2Click(TObject* sender);
  void Timer1Timer(TObject* sender);
  // "Gata".
  void Button1Click(TObject* sender);
  // "-sterg-".
  void Button7Click(TObject* sender);
  // The time-slot buttons.
  void Button8Click(TObject* sender);
  void Button9Click(TObject* sender);
  void Button10Click(TObject* sender);
  void Button11Click(TObject* sender);
  // Taps on the tiles of DBCtrlGrid1 to DBCtrlGrid12.
  void DBCtrlGrid1Click(TObject* sender);
  void DBCtrlGrid2Click(TObject* sender);
  void DBCtrlGrid3Click(TObject* sender);
  void DBCtrlGrid4Click(TObject* sender);
  void DBCtrlGrid5Click(TObject* sender);
  void DBCtrlGrid6Click(TObject* sender);
  void DBCtrlGrid7Click(TObject* sender);
  void DBCtrlGrid8Click(TObject* sender);
  void DBCtrlGrid9Click(TObject* sender);
  void DBCtrlGrid10Click(TObject* sender);
  void DBCtrlGrid11Click(TObject* sender);
  void DBCtrlGrid12Click(TObject* sender);

  void opentabele1();
  void closetabele1();
  void opentabele2();
  void closetabele2();
  // The day total of the listed lines into Label9; leaves the list on its newest line.
  void zitotzi();
  // The time-slot chooser for a day (a short date): slots with more than 20 persons on
  // that day are disabled.
  void ziseria(const String& day);

  static void DefineMethods(rtl::TMethodTable& table);

 protected:
  void Loaded() override;

 private:
  // Runs the handler of a menu kind when its button is selected.
  void showMenuKind(int kind, bool withOtherMenus);
  void setLanguage(const String& language);
  // No slot chosen: standard-menu taps write nothing until one is.
  void clearSlot();
  void chooseDay(int day);
  // The person's lines of the chosen day into MyQuery7.
  void listLines();
  // One order line from the current row of a menu query.
  void tapTile(dac::TMyQuery* menu, bool standard);
  void chooseSlot(TObject* sender);
  // After a write: the refusal's message when the server wrote nothing (nullptr when it
  // wrote), the list and the total afresh either way.
  void afterWrite(const rtl::Char* refusal);

  // Set by a slot button; standard-menu taps wait for it in each visit.
  bool slotChosen_ = false;
};

extern Torder* order;

}  // namespace velmora::app
