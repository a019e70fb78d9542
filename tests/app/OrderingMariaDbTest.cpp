// The ordering screen on the demo database: the week and its closed days, the menus, the
// order lines a tap writes and retires, the time slots, the total and the timer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FormParts.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Numbers.h"
#include "platform/ui/DBCGrids.h"
#include "tests/app/KioskFixture.h"

namespace velmora::app {
namespace {

using rtl::StringToUTF8;
using testing::KioskMariaDbTest;
using ui::TInputDriver;

// Taps through the ordering screen as a person would and compares its lists, captions and total
// with the rows of pozorder. A visit runs in a fixed order: showOrdering opens the screen for a
// person, a slot button fills in the time, a tile tap inserts a line, Button7 retires one by
// setting sters to D, and Button1 ends the visit and disconnects. Tests change para or pozorder
// through sql() to play a day being closed or another kiosk at work. The same form serves
// successive visits, so several tests open it twice to check what carries over.
class OrderingMariaDbTest : public KioskMariaDbTest {
 protected:
  template <class T>
  T* part(const char* name) {
    return FormPart<T>(*order, rtl::UTF8ToString(name));
  }
  void tap(const char* control) { TInputDriver(*order).Tap(*part<ui::TControl>(control)); }
  // A tap in the middle of a tile of one of the tile grids.
  void tapTile(const char* grid, int tile) {
    auto* tiles = part<ui::TDBCtrlGrid>(grid);
    const graphics::TRect rect = tiles->TileRect(tile);
    // TileRect is in the grid's own coordinates while TapAt takes the form's, so the centre is
    // converted. A tile from 0 to 100 is tapped at 50.
    const graphics::TPoint at = tiles->ClientToForm({(rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2});
    TInputDriver(*order).TapAt(at.X, at.Y);
  }
  // Returns the lines oldest first and includes retired ones, so a comparison also catches a row
  // that was deleted or written twice.
  std::string lines() {
    return sql("SELECT data,ridadr,codart,denu,gest,pret,cant,seria,sters FROM pozorder ORDER BY row_id");
  }
  // rest holds the columns from codart to sters, separated by tabs. Two tabs in a row stand for an
  // empty one, as with a line that has no slot.
  std::string line(rtl::TDateTime date, int person, const std::string& rest) {
    return isoDay(date) + "\t" + std::to_string(person) + "\t" + rest;
  }
};

TEST_F(OrderingMariaDbTest, ATapWritesOneLineOnceASlotIsChosenAndSteregRetiresTheNewest) {
  showOrdering(1);
  // Fatal, because the taps below only make sense while the slot chooser is open.
  ASSERT_TRUE(order->GroupBox8->Visible());
  EXPECT_EQ(order->Label18->Caption(), u"Seria");
  // The first tile of the large block lies outside the chooser; before a slot is chosen a
  // tap there writes nothing.
  tapTile("DBCtrlGrid2", 0);
  EXPECT_EQ(lines(), "");

  tap("Button9");
  EXPECT_EQ(order->Label18->Caption(), u"11:30-11:50");
  EXPECT_FALSE(order->GroupBox8->Visible());
  tapTile("DBCtrlGrid2", 0);
  const std::string stew = line(monday(), 1, "1008\tTocana de vita\t2\t26.00\t1.000\t11:30-11:50\tN");
  EXPECT_EQ(lines(), stew);
  EXPECT_EQ(order->MyQuery7->RecordCount(), 1);
  EXPECT_EQ(order->Label9->Caption(), u"26.00");

  // In English the line keeps the English name; a vegetarian tile leaves the slot unset.
  TInputDriver(*order).Tap(*part<ui::TControl>("Image1"));
  tapTile("DBCtrlGrid2", 0);
  tap("RadioButton2");
  tapTile("DBCtrlGrid7", 0);
  const std::string english = line(monday(), 1, "1008\tBeef stew\t2\t26.00\t1.000\t11:30-11:50\tN");
  const std::string vegetable = line(monday(), 1, "1032\tVegetable stew\t2\t15.00\t1.000\t\tN");
  // The second tap on the same tile adds a row of its own and leaves the first line, with its
  // Romanian name, as it was.
  EXPECT_EQ(lines(), stew + "\n" + english + "\n" + vegetable);
  // 26.00 + 26.00 + 15.00 = 67.00; retiring the 15.00 line below brings it to 52.00.
  EXPECT_EQ(order->Label9->Caption(), u"67.00");

  // Right after a tap the list stands on the newest line.
  tap("Button7");
  // Retiring keeps the row and only marks it D, so all three are still in the table while the list
  // shows two.
  EXPECT_EQ(sql("SELECT codart,sters FROM pozorder ORDER BY row_id"), "1008\tN\n1008\tN\n1032\tD");
  EXPECT_EQ(order->MyQuery7->RecordCount(), 2);
  EXPECT_EQ(order->Label9->Caption(), u"52.00");

  // The next person's visit starts without the previous slot: a tap waits for a choice.
  tap("Button1");
  showOrdering(2);
  EXPECT_EQ(order->Label18->Caption(), u"Seria");
  EXPECT_TRUE(order->GroupBox8->Visible());
  tapTile("DBCtrlGrid2", 0);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM pozorder WHERE ridadr=2"), "0");
}

TEST_F(OrderingMariaDbTest, TheDayTotalIsFormattedWithThousandsAndTwoDecimals) {
  // Person 3 has 4 x 1000 + 1 x 567.50 = 4567.50. The line of person 4 on the same day must count
  // neither in the total nor in the list.
  sql("INSERT INTO pozorder (data,ridadr,codart,denu,pret,cant) VALUES ('" + isoDay(monday()) +
      "',3,'1008','a',1000,4), ('" + isoDay(monday()) + "',3,'1001','b',567.5,1), ('" + isoDay(monday()) +
      "',4,'1001','other person',9,1)");
  showOrdering(3);
  EXPECT_EQ(order->Label9->Caption(), u"4,567.50");
  EXPECT_EQ(order->MyQuery7->RecordCount(), 2);
}

TEST_F(OrderingMariaDbTest, SteregRetiresOnlyThePersonsOwnLine) {
  showOrdering(1);
  // A slot has to be chosen first, or the tile tap would write nothing and the check below would
  // stop the test.
  tap("Button8");
  tapTile("DBCtrlGrid1", 0);
  ASSERT_EQ(sql("SELECT COUNT(*) FROM pozorder WHERE ridadr=1 AND sters='N'"), "1");
  // A list left over from the previous person: its current line is not the new person's.
  idcard = 2;
  // Takes any message box the refused retirement may show; the test checks only that the row is
  // unchanged.
  rtl::TScriptedMessageBoxes boxes;
  tap("Button7");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM pozorder WHERE ridadr=1 AND sters='N'"), "1");
}

TEST_F(OrderingMariaDbTest, ASlotWithMoreThanTwentyPersonsIsDisabledForTheNext) {
  std::string values;
  // Persons 100 to 119 are exactly twenty, the highest number that still leaves the slot open.
  for (int person = 100; person < 120; ++person) {
    values += std::string(values.empty() ? "" : ",") + "('" + isoDay(monday()) + "'," + std::to_string(person) +
              ",'1001','x',1,'11:00-11:20')";
  }
  sql("INSERT INTO pozorder (data,ridadr,codart,denu,pret,seria) VALUES " + values);
  // The same person twice counts once; a retired line counts for nobody.
  sql("INSERT INTO pozorder (data,ridadr,codart,denu,pret,seria,sters) VALUES ('" + isoDay(monday()) +
      "',100,'1002','y',1,'11:00-11:20','N'), ('" + isoDay(monday()) + "',130,'1002','y',1,'11:00-11:20','D')");
  // One character for each slot button in order, E when enabled: "-EEE" means that only the first
  // slot is full.
  const auto enabled = [this] {
    std::string states;
    for (ui::TButton* button : order->slotButtons) states += button->Enabled() ? 'E' : '-';
    return states;
  };
  showOrdering(1);
  // There are 22 rows for the slot but only twenty persons: 100 appears twice and the line of 130
  // is retired.
  EXPECT_EQ(enabled(), "EEEE");
  tap("Button1");
  // Person 120 is the twenty-first, which takes the slot over the limit the next time the screen
  // is shown.
  sql("INSERT INTO pozorder (data,ridadr,codart,denu,pret,seria) VALUES ('" + isoDay(monday()) +
      "',120,'1001','x',1,'11:00-11:20')");
  order->Show();
  EXPECT_EQ(enabled(), "-EEE");
  EXPECT_TRUE(order->GroupBox8->Visible());
}

TEST_F(OrderingMariaDbTest, GataClosesEveryQueryAndDisconnects) {
  showOrdering(1);
  // Opens the other menus too, so the checks below see them closed after having been open.
  tap("RadioButton4");
  ASSERT_TRUE(order->MyConnection1->Connected());
  tap("Button1");
  EXPECT_FALSE(order->Visible());
  EXPECT_FALSE(order->MyConnection1->Connected());
  for (dac::TMyQuery* query : order->standardMenu) EXPECT_FALSE(query->Active()) << StringToUTF8(query->Name());
  for (dac::TMyQuery* query : order->otherMenus) EXPECT_FALSE(query->Active()) << StringToUTF8(query->Name());
  for (dac::TMyQuery* query : {order->MyQuery7, order->MyQuery8, order->qseria})
    EXPECT_FALSE(query->Active()) << StringToUTF8(query->Name());
}

TEST_F(OrderingMariaDbTest, TheTimerPressesGataAFullPeriodAfterEachActivation) {
  std::uint64_t now = 1000;
  // Set before the screen is shown, so that its timer counts from this clock. The lambda reads the
  // local variable, and at() moves time just by changing it.
  app_.Loop().SetClock([&] { return now; });
  // Sets the clock to ms after the start, lets the loop run what is due, and returns whether the
  // screen is still open.
  const auto at = [&](std::uint64_t ms) {
    now = 1000 + ms;
    app_.ProcessMessages();
    return order->Visible();
  };
  showOrdering(1);
  // The period is 180000 ms, three minutes: one millisecond earlier the screen is still open.
  EXPECT_TRUE(at(179999));
  EXPECT_FALSE(at(180000));
  EXPECT_FALSE(order->MyConnection1->Connected());
  // The next person, 100 s later: the period starts again from the new activation.
  at(280000);
  showOrdering(2);
  EXPECT_TRUE(at(280000 + 179999));
  EXPECT_FALSE(at(280000 + 180000));
  // A tick while the screen is hidden changes nothing.
  EXPECT_FALSE(at(280000 + 360000));
  // The clock refers to a local variable of this test, so it must be removed before that variable
  // goes away.
  app_.Loop().SetClock(nullptr);
}

TEST_F(OrderingMariaDbTest, DaysUpToTheLastClosedOneAreDisabledAndGrey) {
  // A fixed week keeps the expected dates independent of the day on which the test runs; the
  // assertion makes sure that it starts on a Monday.
  const rtl::TDateTime monday3 = rtl::EncodeDate(2025, 3, 3);
  ASSERT_EQ(IsoWeekday(monday3), 1);
  struct Case {
    const char* name;
    const char* lastClosed;
    // The day the screen must select by itself, the first one after lastClosed within or after the
    // shown week.
    rtl::TDateTime chosen;
    const char* dayName;
    // One character for each day from Monday to Friday, E when its button is enabled.
    const char* buttons;
  };
  // Closed up to Tuesday the 4th, the screen starts on Wednesday, monday3 + 2. Closed up to Friday
  // the 7th, all five buttons are disabled and the chosen day moves on to the next Monday, monday3
  // + 7, while the labels still show the old week.
  const Case cases[] = {
      {"closed up to Tuesday 4", "2025-03-04", monday3 + 2, "Miercuri", "--EEE"},
      {"closed before the week", "2025-02-28", monday3, "Luni", "EEEEE"},
      {"closed up to Friday", "2025-03-07", monday3 + 7, "Luni", "-----"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql(std::string("UPDATE para SET dataazi='2025-03-03', datalastanulare='") + c.lastClosed + "'");
    showOrdering(1);
    EXPECT_EQ(StringToUTF8(order->Label6->Caption()), day(c.chosen));
    EXPECT_EQ(StringToUTF8(order->Label7->Caption()), c.dayName);
    EXPECT_EQ(order->nrzi, IsoWeekday(c.chosen));
    std::string buttons;
    for (int k = 0; k < 5; ++k) {
      const bool open = order->dayButtons[k]->Enabled();
      buttons += open ? 'E' : '-';
      EXPECT_EQ(StringToUTF8(order->dayLabels[k]->Caption()), day(monday3 + k));
      EXPECT_EQ(order->dayLabels[k]->Font()->Color(), open ? graphics::clRed : graphics::clGray);
    }
    EXPECT_EQ(buttons, c.buttons);
    tap("Button1");
  }
}

TEST_F(OrderingMariaDbTest, ADayClosedWhileTheScreenIsOpenRefusesTapsAndRetirements) {
  showOrdering(1);
  tap("Button10");
  tapTile("DBCtrlGrid3", 0);
  const std::string before = lines();
  ASSERT_NE(before, "");
  rtl::TScriptedMessageBoxes boxes;
  // Closes the day behind the screen's back: its buttons were set when it opened, so the refusal
  // has to come from a fresh look at the table.
  sql("UPDATE para SET datalastanulare='" + isoDay(monday()) + "'");
  tap("Button7");
  EXPECT_EQ(lines(), before);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, kZiInchisa);
  // Closing the box activates the screen again, which moves on to the next open day.
  EXPECT_EQ(StringToUTF8(order->Label6->Caption()), day(monday() + 1));
  EXPECT_FALSE(order->dayButtons[0]->Enabled());

  sql("UPDATE para SET datalastanulare='" + isoDay(monday() + 1) + "'");
  // A slot is chosen again first, so that the tile tap is refused because of the closed day and
  // not for want of a slot.
  tap("Button10");
  tapTile("DBCtrlGrid3", 0);
  EXPECT_EQ(lines(), before);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[1].Text, kZiInchisa);
}

TEST_F(OrderingMariaDbTest, ARetirementOfALineRetiredElsewhereSaysTheLineIsGone) {
  showOrdering(1);
  tap("Button10");
  tapTile("DBCtrlGrid3", 0);
  // The same person at another kiosk retires it while this screen still lists it.
  sql("UPDATE pozorder SET sters='D' WHERE ridadr=1");
  const std::string before = lines();
  // The screen has not read the table again, so it still lists the line; this is the stale state
  // the next tap needs.
  ASSERT_EQ(order->MyQuery7->RecordCount(), 1);
  rtl::TScriptedMessageBoxes boxes;
  tap("Button7");
  EXPECT_EQ(lines(), before);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, kLinieStearsa);
  // After the message the list has been read again: the retired line is gone and the total falls
  // to 0.00.
  EXPECT_EQ(order->MyQuery7->RecordCount(), 0);
  EXPECT_EQ(order->Label9->Caption(), u"0.00");
}

TEST_F(OrderingMariaDbTest, EachVisitStartsOnTheStandardMenuWithItsTilesLoaded) {
  // Sums up the screen in one text: "1... standard open" means that only the first menu group is
  // visible, the standard kind is checked and its second query is open.
  const auto state = [this] {
    std::string text;
    for (int k = 0; k < 4; ++k) text += order->menuGroups[k]->Visible() ? static_cast<char>('1' + k) : '.';
    text += order->RadioButton1->Checked() ? " standard" : " other";
    text += order->standardMenu[1]->Active() ? " open" : " closed";
    return text;
  };
  // The first person leaves the screen on each kind in turn, and the second must find the standard
  // menu whichever it was.
  for (const char* kind : {"RadioButton2", "RadioButton3", "RadioButton4", "RadioButton1"}) {
    SCOPED_TRACE(kind);
    // Empties the table for each round, so that lines() afterwards holds only what the second
    // person ordered.
    sql("DELETE FROM pozorder");
    showOrdering(1);
    tap(kind);
    tap("Button1");
    showOrdering(2);
    EXPECT_EQ(state(), "1... standard open");
    tap("Button8");
    tapTile("DBCtrlGrid2", 0);
    EXPECT_EQ(lines(), line(monday(), 2, "1008\tTocana de vita\t2\t26.00\t1.000\t11:00-11:20\tN"));
    tap("Button1");
  }
}

TEST_F(OrderingMariaDbTest, MenuKindsDayButtonsAndFlagsOpenTheirQueriesAndGroups) {
  const auto state = [this] {
    std::string text;
    for (int k = 0; k < 4; ++k) text += order->menuGroups[k]->Visible() ? static_cast<char>('1' + k) : '.';
    text += order->standardMenu[0]->Active() ? " std" : " ---";
    text += order->otherMenus[0]->Active() ? " other" : " -----";
    return text;
  };
  showOrdering(1);
  EXPECT_EQ(state(), "1... std -----");
  struct Step {
    const char* control;
    const char* state;
  };
  // The steps build on each other, so their order matters. RadioButton3 comes back before "Luni"
  // to show that the kind is kept, and Button3 then returns to the standard menu. Once opened, the
  // other menus stay open.
  const Step steps[] = {
      {"RadioButton2", ".2.. std other"},
      {"RadioButton3", "..3. std other"},
      {"RadioButton4", "...4 std other"},
      {"RadioButton1", "1... std other"},
      {"RadioButton3", "..3. std other"},
      // "Luni" keeps another kind; the other days show the standard menu.
      {"Button2", "..3. std other"},
      {"Button3", "1... std other"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.control);
    tap(step.control);
    EXPECT_EQ(state(), step.state);
  }
  EXPECT_EQ(order->Label7->Caption(), u"Marti");
  EXPECT_EQ(StringToUTF8(order->Label6->Caption()), day(monday() + 1));
  // The query's own parameter must carry the new day; the captions alone would not show that the
  // menu was read for Tuesday.
  EXPECT_EQ(order->standardMenu[1]->ParamByName(u"data")->AsDateTime(), monday() + 1);

  // Both flags reopen all twelve menus in their language; an empty English name stays empty.
  const auto names = [](dac::TMyQuery* query) {
    std::string text;
    for (query->First(); !query->Eof(); query->Next())
      text += StringToUTF8(query->FieldByName(u"codart")->AsString() + u"=" + query->FieldByName(u"denu")->AsString()) + ";";
    return text;
  };
  tap("Image1");
  EXPECT_EQ(order->limbameniu, u"EN");
  EXPECT_EQ(names(order->otherMenus[0]), "1032=Vegetable stew;1033=Bean dip with onions;1034=;");
  // The first 20 characters reach through "1003=Tripe soup;" (16) to the next code, enough to show
  // the language and the order.
  EXPECT_EQ(names(order->standardMenu[0]).substr(0, 20), "1003=Tripe soup;1001");
  tap("Image2");
  EXPECT_EQ(names(order->otherMenus[0]), "1032=Ghiveci calugaresc;1033=Fasole batuta;1034=Zacusca cu paine;");
}

}  // namespace
}  // namespace velmora::app
