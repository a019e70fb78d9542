// Style sheets: naming, colours, applying to the views that name a style, the report's copy,
// and style files that are written, checked by xmllint, read back, and refused whole when
// they cannot be read.
#include "report/core/frxClassStyles.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassMemo.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace graphics;
using velmora::testing::ReadFileBytes;
using velmora::testing::TempFile;
using velmora::testing::XmlLintAccepts;

// Each test gets a new instance, and with it a fresh report holding Page1 and, on it, View1. The
// report owns both, so view is a borrowed pointer that a test must not delete.
class StyleSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RegisterTestClasses();
    report = std::make_unique<TfrxReport>(nullptr);
    auto* page = new TfrxReportPage(report.get());
    page->SetName(u"Page1");
    view = new TfrxMemoView(page);
    view->SetName(u"View1");
  }

  // A style with a green 14-point Times font, a yellow fill and a dashed frame.
  TfrxStyleItem* addStyle(TfrxStyles& sheet, const String& name) {
    // The values differ from those of a plain memo (black Arial 10, no fill, no frame sides, a
    // solid line), so a check can tell an applied style from an untouched object. The item is
    // returned so that a caller can switch off an Apply flag in the same statement.
    TfrxStyleItem* style = sheet.Add();
    style->SetName(name);
    style->Font()->SetName(u"Times New Roman");
    style->Font()->SetSize(14);
    style->Font()->SetColor(clGreen);
    style->SetColor(clYellow);
    style->Frame()->SetTyp({ftLeft, ftTop});
    style->Frame()->SetStyle(fsDash);
    return style;
  }

  std::unique_ptr<TfrxReport> report;
  TfrxMemoView* view = nullptr;
};

// Style1 and Style3 leave a gap, and CreateUniqueName fills it with Style2 instead of going on to
// Style4.
TEST_F(StyleSheet, ANewStyleTakesTheFirstFreeNumberAndNamesAreUniqueIgnoringCase) {
  TfrxStyles& sheet = *report->Styles();
  sheet.Add()->SetName(u"Style1");
  sheet.Add()->SetName(u"Style3");
  TfrxStyleItem* added = sheet.Add();
  added->CreateUniqueName();
  EXPECT_EQ(added->Name(), u"Style2");

  // FAIL() leaves the test at once, so the checks below run only after a refusal; they show that a
  // refused name leaves the old one in place.
  try {
    added->SetName(u"STYLE3");
    FAIL() << "a duplicate name was accepted";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), u"Duplicate name");
  }
  EXPECT_EQ(added->Name(), u"Style2");
  added->SetName(u"style2");  // its own name in another case is no clash
  EXPECT_EQ(sheet.Find(u"STYLE2"), added);
  EXPECT_EQ(sheet.Find(u"Style4"), nullptr);
  // The list keeps the order of the sheet, not of the names: style2 was added last and comes last,
  // in its latest spelling. Each name ends in CR LF, the last one too.
  TStringList names;
  sheet.GetList(&names);
  EXPECT_EQ(names.Text(), u"Style1\r\nStyle3\r\nstyle2\r\n");
}

TEST_F(StyleSheet, ColourIsTheBrushBackgroundOrTheGradientsMiddleAndWritesOnlyABrush) {
  TfrxStyles sheet;
  TfrxStyleItem* style = sheet.Add();
  EXPECT_EQ(style->Font()->Name(), u"Arial");
  EXPECT_EQ(style->Font()->Size(), 10);
  EXPECT_EQ(style->Color(), clNone);
  style->SetColor(clYellow);
  EXPECT_EQ(style->Color(), clYellow);

  TfrxGradientFill gradient;
  // The middle is the mean of each channel: (0x00 + 0xFE) / 2 = 0x7F, which gives 0x7F7F7F.
  gradient.SetStartColor(0x000000);
  gradient.SetEndColor(0xFEFEFE);
  style->SetFill(&gradient);
  ASSERT_EQ(style->FillType(), ftGradient);
  EXPECT_EQ(style->Color(), 0x7F7F7F);
  // While the fill is a gradient, setting a colour changes nothing: both the middle and the start
  // colour stay as they were.
  style->SetColor(clRed);
  EXPECT_EQ(style->Color(), 0x7F7F7F);
  EXPECT_EQ(static_cast<TfrxGradientFill*>(style->Fill())->StartColor(), 0x000000);

  style->SetFillType(ftGlass);
  EXPECT_EQ(style->Color(), clNone);
}

TEST_F(StyleSheet, ApplyingGivesEachViewItsStyleAndDropsStylesTheSheetLacks) {
  TfrxStyleItem* style = addStyle(*report->Styles(), u"Heading");
  style->SetApplyFrame(false);
  auto* orphan = new TfrxMemoView(view->Parent());
  orphan->SetName(u"View2");
  orphan->SetStyle(u"Gone");
  // The lookup ignores case, so this finds Heading, while the view keeps the spelling it was
  // given. The frame flag is off, so the view's own empty frame survives.
  view->SetStyle(u"heading");
  EXPECT_EQ(view->Font()->Name(), u"Times New Roman");
  EXPECT_EQ(view->Color(), clYellow);
  EXPECT_TRUE(view->Frame()->Typ().Empty());

  style->Font()->SetSize(20);
  // Apply looks up the name in each view again: View1 finds its style and takes size 20, View2
  // finds none and loses the name it had.
  report->Styles()->Apply();
  EXPECT_EQ(view->Style(), u"heading");
  EXPECT_EQ(view->Font()->Size(), 20);
  EXPECT_EQ(orphan->Style(), u"");
}

TEST_F(StyleSheet, TheReportCopiesASheetAndAppliesIt) {
  TfrxStyles sheet;
  addStyle(sheet, u"Body");
  // The report's sheet is still empty, so the view only remembers the name and stays in Arial.
  // SetStyles has to copy the styles and apply them as well for the font to change.
  view->SetStyle(u"Body");
  ASSERT_EQ(view->Font()->Name(), u"Arial");
  report->SetStyles(&sheet);
  ASSERT_EQ(report->Styles()->Count(), 1);
  // The report has items of its own and does not depend on the local sheet, which is destroyed
  // before the fixture's report.
  EXPECT_NE(report->Styles()->Items(0), sheet.Items(0));
  EXPECT_EQ(view->Font()->Name(), u"Times New Roman");
  report->SetStyles(nullptr);
  EXPECT_EQ(report->Styles()->Count(), 0);
}

TEST_F(StyleSheet, AStyleFileIsWellFormedAndLoadsIntoAReportAppliedAtOnce) {
  TfrxStyles sheet;
  sheet.SetName(u"Canteen <\"A&B\">");
  addStyle(sheet, u"Body");
  TfrxStyleItem* gradient = sheet.Add();
  gradient->SetName(u"Shaded");
  TfrxGradientFill fill;
  fill.SetEndColor(clNavy);
  gradient->SetFill(&fill);
  gradient->SetApplyFont(false);
  TempFile file("", ".xml");
  sheet.SaveToFile(UTF8ToString(file.Path()));
  const std::string text = ReadFileBytes(file.Path());
  EXPECT_TRUE(XmlLintAccepts(text)) << text;
  // The quotes, angle brackets and ampersand in the name would break the markup if written as they
  // are, so they appear as decimal character references.
  EXPECT_NE(text.find("<style Name=\"Canteen &#60;&#34;A&#38;B&#34;&#62;\">"), std::string::npos) << text;
  // The numbers follow from addStyle: clGreen is 0x008000 = 32768 and clYellow 0x00FFFF = 65535;
  // 14 points at 96 pixels per inch are 14 * 96 / 72 = 18.67, rounded to 19 and stored as a
  // negative height; the frame sides are bits, 1 for ftLeft plus 4 for ftTop. Properties that
  // addStyle leaves alone, such as the Apply flags, are absent.
  EXPECT_NE(text.find("  <item Name=\"Body\" Font.Color=\"32768\" Font.Height=\"-19\" Font.Name=\"Times New Roman\" "
                      "Frame.Style=\"fsDash\" Frame.Typ=\"5\" Fill.BackColor=\"65535\"/>"),
            std::string::npos)
      << text;
  // A colour is read from the fill, never written on its own.
  EXPECT_EQ(text.find(" Color="), std::string::npos) << text;

  // The view names the style before the report's sheet has it, so the gradient checked after the
  // load shows that LoadFromFile applies the sheet without a call to Apply.
  view->SetStyle(u"Shaded");
  report->Styles()->LoadFromFile(UTF8ToString(file.Path()));
  TfrxStyles& loaded = *report->Styles();
  EXPECT_EQ(loaded.Name(), u"Canteen <\"A&B\">");
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.Items(0)->Font()->Name(), u"Times New Roman");
  EXPECT_EQ(loaded.Items(0)->Color(), clYellow);
  EXPECT_EQ(loaded.Items(0)->Frame()->Style(), fsDash);
  EXPECT_FALSE(loaded.Items(1)->ApplyFont());
  ASSERT_EQ(loaded.Items(1)->FillType(), ftGradient);
  EXPECT_EQ(static_cast<TfrxGradientFill*>(loaded.Items(1)->Fill())->EndColor(), clNavy);
  EXPECT_EQ(view->FillType(), ftGradient);

  // Written again, the file is the same.
  TempFile again("", ".xml");
  loaded.SaveToFile(UTF8ToString(again.Path()));
  EXPECT_EQ(ReadFileBytes(again.Path()), text);
}

// Loading replaces the sheet: a file that is no style document, or cannot be read whole,
// leaves it empty, and one cut short says so. A file that cannot be opened changes nothing.
TEST_F(StyleSheet, AFileThatIsNoStyleDocumentLeavesTheSheetEmpty) {
  // The raises flag is checked in one direction: true demands an exception, false leaves open
  // whether there is one. The empty sheet afterwards is demanded of every case.
  const struct {
    const char* name;
    const char* text;
    bool raises;
  } cases[] = {
      {"cut short", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<style Name=\"S\">\n<item Name=\"A\"/>\n<item Na", true},
      {"another root", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<variables><item Name=\"A\"/></variables>", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    report->Styles()->Clear();
    // The sheet starts with a style and a name, so that an empty result proves the load cleared
    // them. In the cut text the first item is complete, and it must not remain either.
    addStyle(*report->Styles(), u"Body");
    report->Styles()->SetName(u"Old");
    TMemoryStream stream;
    const std::string bytes = c.text;
    stream.Write(bytes.data(), static_cast<Integer>(bytes.size()));
    // Writing leaves the position at the end of the stream; without going back, the load would
    // find no bytes to read.
    stream.SetPosition(0);
    bool raised = false;
    try {
      report->Styles()->LoadFromStream(&stream);
    } catch (const Exception&) {
      raised = true;
    }
    if (c.raises) {
      EXPECT_TRUE(raised);
    }
    EXPECT_EQ(report->Styles()->Name(), u"");
    EXPECT_EQ(report->Styles()->Count(), 0);
  }
  // The loop leaves the sheet empty, so it is filled again to show that a failed open comes before
  // any clearing.
  addStyle(*report->Styles(), u"Body");
  report->Styles()->SetName(u"Old");
  EXPECT_THROW(report->Styles()->LoadFromFile(u"/nonexistent/styles.xml"), Exception);
  EXPECT_EQ(report->Styles()->Name(), u"Old");
  EXPECT_EQ(report->Styles()->Count(), 1);
}

// Two styles whose names differ only in case cannot both keep their names: the load reads
// every style and then raises "Duplicate name", alone and inside a report.
TEST_F(StyleSheet, NamesThatDifferOnlyInCaseAreReportedByTheLoad) {
  const std::string sheet =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<style Name=\"S\"><item Name=\"Body\" Font.Size=\"12\"/>"
      "<item Name=\"BODY\" Font.Size=\"16\"/></style>";
  TMemoryStream stream;
  stream.Write(sheet.data(), static_cast<Integer>(sheet.size()));
  stream.SetPosition(0);
  try {
    report->Styles()->LoadFromStream(&stream);
    ADD_FAILURE() << "no error raised";
  } catch (const Exception& error) {
    EXPECT_NE(error.Message().find(u"Duplicate name"), String::npos) << StringToUTF8(error.Message());
  }
  ASSERT_EQ(report->Styles()->Count(), 2);
  EXPECT_EQ(report->Styles()->Items(0)->Name(), u"Body");
  // Font.Size stands after the clashing name in the second item, so the 16 shows that reading went
  // on past the clash.
  EXPECT_EQ(report->Styles()->Items(1)->Font()->Size(), 16);

  // The sheet is cleared before saving so that the inserted element brings the only styles. Placed
  // just before the closing tag, it becomes a child of the report element.
  report->Styles()->Clear();
  std::string text = test::saveText(*report);
  const std::size_t end = text.find("</TfrxReport>");
  ASSERT_NE(end, std::string::npos) << text;
  text.insert(end, "<Styles Name=\"S\"><item Name=\"Body\"/><item Name=\"body\"/></Styles>");
  TfrxReport read(nullptr);
  read.EngineOptions()->SetNewSilentMode(simSilent);
  test::loadText(read, text);
  EXPECT_NE(read.Errors().Text().find(u"Duplicate name"), String::npos) << StringToUTF8(read.Errors().Text());
}

// A style that could not keep its name (a duplicate of another but for case, or an item
// with none) belongs to no text object: a memo without a style keeps its own font when the
// sheet is applied, loaded alone or read with the report.
TEST_F(StyleSheet, ANamelessStyleStylesNoTextObject) {
  // Either case leaves a style without a name in the sheet. Its 30-point Times font would show
  // plainly if a view picked it up.
  const struct {
    const char* name;
    const char* items;
  } cases[] = {
      {"duplicate", "<item Name=\"Body\"/><item Name=\"BODY\" Font.Name=\"Times New Roman\" Font.Size=\"30\"/>"},
      {"no name", "<item Font.Name=\"Times New Roman\" Font.Size=\"30\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    report->Styles()->Clear();
    view->SetStyle(String());
    const std::string sheet =
        std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<style Name=\"S\">") + c.items + "</style>";
    TMemoryStream stream;
    stream.Write(sheet.data(), static_cast<Integer>(sheet.size()));
    stream.SetPosition(0);
    try {
      report->Styles()->LoadFromStream(&stream);
    } catch (const Exception&) {
    }
    // If the nameless item could be found this way, a view that names no style would match it and
    // take its font.
    EXPECT_EQ(report->Styles()->Find(String()), nullptr);
    EXPECT_EQ(view->Font()->Name(), u"Arial");
    EXPECT_EQ(view->Font()->Size(), 10);

    report->Styles()->Clear();
    std::string text = test::saveText(*report);
    const std::size_t end = text.find("</TfrxReport>");
    ASSERT_NE(end, std::string::npos) << text;
    text.insert(end, std::string("<Styles Name=\"S\">") + c.items + "</Styles>");
    TfrxReport read(nullptr);
    read.EngineOptions()->SetNewSilentMode(simSilent);
    test::loadText(read, text);
    read.Styles()->Apply();
    auto* readView = dynamic_cast<TfrxMemoView*>(read.FindObject(u"View1"));
    ASSERT_NE(readView, nullptr);
    EXPECT_EQ(readView->Font()->Name(), u"Arial");
    EXPECT_EQ(readView->Font()->Size(), 10);
  }
}

// A form description that holds a report, as the administration screen's does.
class TStylesModule : public ui::TForm {
  VELMORA_CLASS(TStylesModule, ui::TForm)

 public:
  explicit TStylesModule(TComponent* owner) : ui::TForm(owner) {}
};

TEST_F(StyleSheet, TheSheetTravelsWithTheReportInFormDescriptions) {
  RegisterClass(TStylesModule::StaticClass());
  TStylesModule module(nullptr);
  module.SetName(u"ReportsModule");
  auto* stored = new TfrxReport(&module);
  // The name is what links the two modules: the report read into the second one is looked up by
  // it.
  stored->SetName(u"frxReport1");
  // ApplyFont is on unless it is changed, so it comes back false only if the flag was really
  // written and read.
  addStyle(*stored->Styles(), u"Body")->SetApplyFont(false);
  const std::string description = TWriter().WriteRootComponent(&module);
  EXPECT_NE(description.find("Style"), std::string::npos) << description;
  TStylesModule back(nullptr);
  TReader(description).ReadRootComponent(&back);
  auto* read = dynamic_cast<TfrxReport*>(back.FindComponent(u"frxReport1"));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->Styles()->Count(), 1);
  EXPECT_EQ(read->Styles()->Items(0)->Name(), u"Body");
  EXPECT_FALSE(read->Styles()->Items(0)->ApplyFont());
  EXPECT_EQ(read->Styles()->Items(0)->Frame()->Style(), fsDash);
}

TEST_F(StyleSheet, TheSheetTravelsWithTheReportInReportXml) {
  addStyle(*report->Styles(), u"Body")->SetApplyFill(false);
  TMemoryStream stream;
  report->SaveToStream(&stream);
  TfrxReport copy(nullptr);
  stream.SetPosition(0);
  copy.LoadFromStream(&stream);
  EXPECT_EQ(copy.Errors().Count(), 0);
  ASSERT_EQ(copy.Styles()->Count(), 1);
  EXPECT_EQ(copy.Styles()->Items(0)->Name(), u"Body");
  EXPECT_FALSE(copy.Styles()->Items(0)->ApplyFill());
  EXPECT_EQ(copy.Styles()->Items(0)->Font()->Size(), 14);
}

TEST_F(StyleSheet, ATextObjectTakesTheStylesFontFillAndFrameAsItsFlagsAllow) {
  const struct {
    const char* what;
    bool font, fill, frame;
  } cases[] = {{"all three", true, true, true},
               {"font only", true, false, false},
               {"fill only", false, true, false},
               {"frame only", false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a report of its own, so its sheet holds a single Body and no flag carries over
    // from the case before.
    TfrxReport owner(nullptr);
    auto* page = new TfrxReportPage(&owner);
    TfrxStyleItem* style = addStyle(*owner.Styles(), u"Body");
    style->SetApplyFont(c.font);
    style->SetApplyFill(c.fill);
    style->SetApplyFrame(c.frame);
    auto* memo = new TfrxMemoView(page);
    memo->SetStyle(u"body");
    EXPECT_EQ(memo->Style(), u"body");
    EXPECT_EQ(memo->Font()->Name(), c.font ? u"Times New Roman" : u"Arial");
    EXPECT_EQ(memo->Font()->Color(), c.font ? clGreen : clBlack);
    // A font taken from a style is the memo's own, so the memo stops following its parent's font;
    // with the font flag off it goes on following.
    EXPECT_EQ(memo->ParentFont(), !c.font);
    EXPECT_EQ(memo->Color(), c.fill ? clYellow : clNone);
    EXPECT_EQ(memo->Frame()->Typ(), c.frame ? (TfrxFrameTypes{ftLeft, ftTop}) : TfrxFrameTypes{});
    EXPECT_EQ(memo->Frame()->Style(), c.frame ? fsDash : fsSolid);
  }

  // Without a report only the name is kept; a style the sheet lacks changes nothing.
  TfrxMemoView loose(nullptr);
  loose.SetStyle(u"Body");
  EXPECT_EQ(loose.Style(), u"Body");
  EXPECT_EQ(loose.Font()->Name(), u"Arial");
  addStyle(*report->Styles(), u"Body");
  auto* memo = new TfrxMemoView(view->Parent());
  memo->SetStyle(u"Missing");
  EXPECT_EQ(memo->Font()->Name(), u"Arial");
  EXPECT_EQ(memo->Color(), clNone);
  // Applying the sheet reaches text objects too.
  memo->SetStyle(u"Body");
  // Item 0 is the Body added just above, as the fixture's sheet starts empty.
  report->Styles()->Items(0)->Font()->SetSize(20);
  report->Styles()->Apply();
  EXPECT_EQ(memo->Font()->Size(), 20);
}

}  // namespace
}  // namespace velmora::report
