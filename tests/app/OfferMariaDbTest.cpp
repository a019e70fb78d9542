// The administration screen's way into the offer editor, and the offer editor on the demo
// database.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/FormParts.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "tests/app/KioskFixture.h"

namespace velmora::app {
namespace {

using rtl::StringToUTF8;
using testing::KioskMariaDbTest;
using ui::TInputDriver;

// Takes the offer editor from the code prompt on the administration screen to the rows it stores:
// the article filters, offer lines added and retired, and a new catalogue article. The helpers
// find controls by name, set their text and click them; the tests then compare the form's queries
// and captions with what sql() reads from the tables. One test goes on to the ordering screen to
// see the added line offered there. The editor works on the date in dt1, so tests that need a
// certain day set it before they add or retire.
class OfferMariaDbTest : public KioskMariaDbTest {
 protected:
  // T may be a base class of the control, as click shows with TControl, so one helper serves
  // buttons, edits, labels and grids.
  template <class T>
  T* part(const char* name) {
    return FormPart<T>(*oferta_saptamanii, rtl::UTF8ToString(name));
  }
  // A click on a control of the editor through the message loop, so that an error reaches
  // the application's handler as it would in the program.
  void click(const char* control) {
    // The posted lambda keeps only the pointer to the name; that is enough because ProcessMessages
    // runs it before click returns.
    app_.Loop().Post([this, control] { TInputDriver(*oferta_saptamanii).Click(*part<ui::TControl>(control)); });
    app_.ProcessMessages();
  }
  // Replaces the whole text at once. The filter test relies on this alone to refresh the article
  // list.
  void type(const char* edit, const char* text) { part<ui::TEdit>(edit)->SetText(rtl::UTF8ToString(text)); }
  // Joins the codes in list order with a blank after each, such as "1028 1026 ", so a comparison
  // checks the order too. It leaves the query at its end, and a caller that needs a current
  // article must call First again.
  std::string catalogue() {
    std::string codes;
    dac::TMyQuery* query = oferta_saptamanii->MyQuery1;
    for (query->First(); !query->Eof(); query->Next())
      codes += StringToUTF8(query->FieldByName(u"codart")->AsString()) + " ";
    return codes;
  }
};

TEST_F(OfferMariaDbTest, OfertaSaptaminiiOpensTheEditorOnlyForTheAdministratorsCode) {
  struct Case {
    // No value means that the prompt is cancelled, which is a different case from confirming an
    // empty text.
    std::optional<rtl::String> answer;
    bool opens;
  };
  // "7190" begins with the accepted code and must still be refused, so the answer has to match as
  // a whole.
  const Case cases[] = {{u"719", true}, {u"7190", false}, {u"", false}, {std::nullopt, false}};
  rapoarte->Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? StringToUTF8(*c.answer) : "cancelled");
    // Must exist before the tap, because it answers the prompt in the user's place and records
    // what was asked.
    ui::TScriptedDialogs dialogs({c.answer});
    const bool opened = whileModal(*oferta_saptamanii, [&] {
      TInputDriver(*rapoarte).Tap(*FormPart<ui::TButton>(*rapoarte, u"Button7"));
    });
    EXPECT_EQ(opened, c.opens);
    const auto asked = dialogs.ShownInputs();
    // Fatal, because the next lines read the first entry.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Caption, u"qpmxfz20e=");
    EXPECT_EQ(asked[0].Text, u"qpmxfz20e=");
  }
  // The editor's close handler leaves nothing connected; "Exit" closes the screen.
  EXPECT_FALSE(oferta_saptamanii->MyConnection1->Connected());
  TInputDriver(*rapoarte).Tap(*FormPart<ui::TButton>(*rapoarte, u"Button3"));
  EXPECT_FALSE(rapoarte->Visible());
  EXPECT_FALSE(rapoarte->MyC->Connected());
}

TEST_F(OfferMariaDbTest, FiltersListLiveArticlesByNameAndByCode) {
  // With one of the 42 demo articles retired, the unfiltered list must hold 41 and must not
  // contain 1005.
  sql("UPDATE art SET sters='D' WHERE codart='1005'");
  oferta_saptamanii->Show();
  // The editor proposes the day three days ahead: opened on a Monday, it stands on Thursday.
  const rtl::TDateTime date = rtl::Date() + 3;
  EXPECT_EQ(oferta_saptamanii->dt1->Date(), date);
  const rtl::String weekday = WeekdayCaption(IsoWeekday(date));
  // WeekdayCaption can give an empty text for a date; the label is then not compared, so the test
  // passes on whatever day it runs.
  if (!weekday.empty()) {
    EXPECT_EQ(part<ui::TLabel>("Label7")->Caption(), weekday);
  }
  EXPECT_EQ(oferta_saptamanii->MyQuery7->RecordCount(),
            std::stoi(sql("SELECT COUNT(*) FROM pozoferta WHERE sters='N' AND data='" + isoDay(date) + "'")));

  struct Case {
    const char* name;
    const char* code;
    std::string codes;
  };
  // The two filters narrow the list together: "salata" alone gives four articles, and adding "102"
  // leaves 1028 and 1026. "nimic" matches nothing and covers the empty list, where ">>" must be
  // disabled.
  const Case cases[] = {
      {"", "", ""},
      {"", "104", "1040 1041 1042 "},
      {"salata", "", "1035 1028 1026 1036 "},
      {"salata", "102", "1028 1026 "},
      {"nimic", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.code);
    type("Edit1", c.name);
    type("Edit2", c.code);
    if (std::string(c.name).empty() && std::string(c.code).empty()) {
      EXPECT_EQ(oferta_saptamanii->MyQuery1->RecordCount(), 41);
      EXPECT_EQ(catalogue().find("1005 "), std::string::npos);
    } else {
      EXPECT_EQ(catalogue(), c.codes);
    }
    // The panel shows the first article, English name included; ">>" needs one.
    dac::TMyQuery* query = oferta_saptamanii->MyQuery1;
    // catalogue() ran the query to its end, so the first article is made current before its fields
    // are compared with the panel.
    query->First();
    EXPECT_EQ(oferta_saptamanii->Label9->Caption(), query->FieldByName(u"codart")->AsString());
    EXPECT_EQ(oferta_saptamanii->Edit6->Text(), query->FieldByName(u"denu2")->AsString());
    EXPECT_EQ(oferta_saptamanii->Button2->Enabled(), !query->IsEmpty());
  }
  // The last case found no article, so the name box is empty and the price box shows 0.
  EXPECT_EQ(oferta_saptamanii->Edit4->Text(), u"");
  EXPECT_EQ(oferta_saptamanii->Edit3->Text(), u"0");
}

TEST_F(OfferMariaDbTest, AddedOfferLinesReachTheOrderingScreenAndRetireAgain) {
  oferta_saptamanii->Show();
  // Wednesday of this week, whatever today is.
  const rtl::TDateTime wednesday = monday() + 2;
  oferta_saptamanii->dt1->SetDate(wednesday);
  // Called explicitly, so that the test does not depend on SetDate raising the change event.
  oferta_saptamanii->dt1Change(oferta_saptamanii->dt1);
  EXPECT_EQ(part<ui::TLabel>("Label7")->Caption(), u"Miercuri");
  type("Edit2", "1041");
  // The grid's click takes the clicked article over, as the filter does.
  auto* grid = part<ui::TDBGrid>("DBGrid2");
  // The point lies 20 pixels inside the grid and half a row below the title, which is the middle
  // of the first data row.
  TInputDriver(*oferta_saptamanii).ClickAt(grid->Left() + 20, grid->Top() + grid->TitleHeight() + grid->RowHeight() / 2);
  EXPECT_EQ(oferta_saptamanii->Edit4->Text(), u"Pastrav la gratar");
  // The price and the menu differ from the catalogue's 29.00 and PES, so the stored line shows
  // whether it took the panel's values.
  type("Edit3", "31.5");
  type("Edit5", "F1");
  click("Button2");
  // In row_id order the demo's Monday line comes first, unchanged, and the new Wednesday line
  // second, with 31.5 stored as 31.50.
  EXPECT_EQ(sql("SELECT data,codart,denu,denu2,pret,grupa,sters FROM pozoferta WHERE codart='1041' ORDER BY row_id"),
            isoDay(monday()) + "\t1041\tPastrav la gratar\tGrilled trout\t29.00\tPES\tN\n" + isoDay(wednesday) +
                "\t1041\tPastrav la gratar\tGrilled trout\t31.50\tF1\tN");
  // The catalogue keeps its price and menu.
  EXPECT_EQ(sql("SELECT pret,grupa FROM art WHERE codart='1041'"), "29.00\tPES");
  EXPECT_TRUE(oferta_saptamanii->Edit1->Focused());
  oferta_saptamanii->MyQuery7->Last();
  EXPECT_EQ(oferta_saptamanii->MyQuery7->FieldByName(u"codart")->AsString(), u"1041");

  // The ordering screen offers it on Wednesday, at the top of the first row.
  click("Button1");
  EXPECT_FALSE(oferta_saptamanii->MyConnection1->Connected());
  showOrdering(1);
  // dayButtons starts with Monday at index 0, so 2 is the Wednesday of the added line.
  TInputDriver(*order).Tap(*order->dayButtons[2]);
  EXPECT_EQ(order->standardMenu[0]->FieldByName(u"codart")->AsString(), u"1041");
  TInputDriver(*order).Tap(*order->Button1);

  oferta_saptamanii->Show();
  oferta_saptamanii->dt1->SetDate(wednesday);
  oferta_saptamanii->dt1Change(oferta_saptamanii->dt1);
  // "-sterg-" retires the selected line.
  oferta_saptamanii->MyQuery7->Last();
  click("Button7");
  EXPECT_EQ(sql("SELECT sters FROM pozoferta WHERE codart='1041' AND data='" + isoDay(wednesday) + "'"), "D");
  EXPECT_EQ(oferta_saptamanii->MyQuery7->RecordCount(),
            std::stoi(sql("SELECT COUNT(*) FROM pozoferta WHERE sters='N' AND data='" + isoDay(wednesday) + "'")));
}

TEST_F(OfferMariaDbTest, PlusArtProposesTheNextCodeAndAFailedAddIsShownWithItsPanelKept) {
  oferta_saptamanii->Show();
  EXPECT_FALSE(oferta_saptamanii->GroupBox3->Visible());
  click("Button3");
  EXPECT_TRUE(oferta_saptamanii->GroupBox3->Visible());
  // The highest code in the catalogue is 1042, so the proposed one is 1042 + 1 = 1043.
  EXPECT_EQ(oferta_saptamanii->Label16->Caption(), u"1042");
  EXPECT_EQ(oferta_saptamanii->Edit11->Text(), u"1043");

  // A code already in use: the server refuses, the error is shown and the panel stays.
  type("Edit11", "1042");
  type("Edit7", "Supa de linte");
  type("Edit8", "Lentil soup");
  type("Edit9", "8.5");
  type("Edit10", "F1");
  {
    // Takes the error box in place of a user. The block ends before the second attempt, which is
    // expected to succeed.
    rtl::TScriptedMessageBoxes boxes;
    click("Button5");
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(StringToUTF8(shown[0].Text).find("Duplicate entry '1042'"), std::string::npos)
        << StringToUTF8(shown[0].Text);
  }
  EXPECT_TRUE(oferta_saptamanii->GroupBox3->Visible());
  // Still the 42 demo articles, so the refused insert left no row behind.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM art"), "42");

  // Only the code is typed again. The row stored next shows that the other boxes kept their texts
  // after the refusal.
  type("Edit11", "1043");
  click("Button5");
  EXPECT_FALSE(oferta_saptamanii->GroupBox3->Visible());
  // gest and sters are not typed in this test; the new article gets 2 and N, and 8.5 is stored as
  // 8.50.
  EXPECT_EQ(sql("SELECT codart,denu,denu2,pret,gest,grupa,sters FROM art WHERE codart='1043'"),
            "1043\tSupa de linte\tLentil soup\t8.50\t2\tF1\tN");
  // "Ultimul codart=" follows the article just added.
  EXPECT_EQ(oferta_saptamanii->Label16->Caption(), u"1043");
  click("Button3");
  EXPECT_EQ(oferta_saptamanii->Edit11->Text(), u"1044");
  click("Button4");
  EXPECT_FALSE(oferta_saptamanii->GroupBox3->Visible());
}

}  // namespace
}  // namespace velmora::app
