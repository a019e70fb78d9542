// Values fixed after output. The test plays the engine and the prepared pages: it shows
// bands (the memo fills its text and hands it to the post-processor, keeping only the
// index), raises the engine's events, then rebuilds the pages the way drawing does.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxDBSet.h"
#include "report/core/frxVariables.h"
#include "report/core/frxXML.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/ArrayDataSet.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;
using db::test::TArrayDataSet;
using velmora::testing::RunCommand;
using velmora::testing::TempFile;

// The real report, telling which object events it dispatched and what the memo showed at
// that moment; the dispatch itself runs nothing in this system.
class TEventWatchingReport : public TfrxReport {
 public:
  using TfrxReport::TfrxReport;
  // The text is recorded before the base class runs, so each entry shows the memo as it stood when
  // the event was raised. Objects other than custom memos and empty event names leave no entry,
  // which lets a test compare the whole list.
  void DoNotifyEvent(TObject* obj, const String& eventName, bool runAlways) override {
    if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(obj); memo != nullptr && !eventName.empty())
      dispatched.push_back(eventName + u": " + test::LinesText(*memo));
    TfrxReport::DoNotifyEvent(obj, eventName, runAlways);
  }
  std::vector<String> dispatched;
};

// Sets up a report with a header band holding a total and a data band holding a name, over a small
// in-memory table. The tests call show() in place of the engine's printing and rebuild() in place
// of drawing.
class PostProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RegisterTestClasses();
    rows.FieldDefs().Add(u"denu", db::ftString, 20);
    rows.Open();
    // Three equal neighbours and then a different value: a run that can be merged, cleared or
    // hidden, and a row that ends it.
    for (const char16_t* name : {u"Pils", u"Pils", u"Pils", u"Cola"}) rows.AddRow({Variant(name)});
    // The name memo's expression refers to the dataset by this name, so the two must stay the
    // same.
    dataSet.SetName(u"frxDBDataset1");
    dataSet.SetDataSet(&rows);
    report.DataSets()->Add(&dataSet);
    auto* page = new test::TfrxTestPage(&report);
    page->SetName(u"Page1");
    header = new test::TfrxTestBand(page);
    header->SetName(u"GroupHeader1");
    band = new test::TfrxTestBand(page);
    band->SetName(u"MasterData1");
    total = new TfrxMemoView(header);
    total->SetName(u"Total1");
    total->SetBounds(0, 0, 100, 17);
    total->SetText(u"Sum: [Sum]");
    // Puts off the total's value until the group-finished event, so [Sum] is worked out from what
    // the variable holds then, not when the header is shown.
    total->Processing()->SetProcessAt(paGroupFinished);
    name = new TfrxMemoView(band);
    name->SetName(u"Name1");
    name->SetBounds(0, 0, 100, 17);
    name->SetText(u"[frxDBDataset1.\"denu\"]");
    // Sum exists before the script is prepared; the tests change just its value afterwards.
    report.Variables()->SetVariables(u"Sum", 0);
    ASSERT_TRUE(report.PrepareScript());
    report.DataSets()->Initialize();
    dataSet.First();
  }
  void TearDown() override { report.DataSets()->Finalize(); }

  // Shows the memo: fills it, and a copy holding only the stored index goes to the page.
  void show(TfrxCustomMemoView* memo, Extended top) {
    // The order matters: the text is filled, then stored, then copied, and AfterPrint comes last.
    // The copy has to be taken while the memo still holds what the post-processor left in it.
    memo->BeforePrint();
    memo->GetData();
    // A memo that needs no post-processing skips this step, and its copy carries the finished text
    // itself.
    if (memo->IsPostProcessAllowed()) memo->SaveContentToDictionary(&report, &post);
    auto copy = std::make_unique<TfrxMemoView>(nullptr);
    copy->SetName(memo->Name());
    copy->SetBounds(memo->Left(), top, memo->Width(), memo->Height());
    copy->SetText(memo->Text());
    copy->SetDuplicates(memo->Duplicates());
    pages.back().push_back(std::move(copy));
    memo->AfterPrint();
  }

  // Rebuilds every page from what it stores: fresh objects take their final values and
  // repeated ones are dropped.
  std::vector<std::vector<String>> rebuild() {
    std::vector<std::vector<String>> shown;
    // Pages are read but not changed, so a test can rebuild before and after an event and compare
    // the two results.
    rebuilt.clear();
    for (auto& page : pages) {
      shown.emplace_back();
      rebuilt.emplace_back();
      for (auto& stored : page) {
        auto object = std::make_unique<TfrxMemoView>(nullptr);
        object->SetName(stored->Name());
        object->SetBounds(stored->Left(), stored->Top(), stored->Width(), stored->Height());
        object->SetText(stored->Text());
        object->SetDuplicates(stored->Duplicates());
        // A true result marks a repeated object to be dropped. It goes into neither list, so the
        // positions in both count just the objects that remain.
        if (post.LoadValue(object.get())) continue;
        shown.back().push_back(test::LinesText(*object));
        rebuilt.back().push_back(std::move(object));
      }
      // Runs at the end of each page, before the first object of the next page is loaded.
      post.ResetSuppressed();
    }
    return shown;
  }

  // Declared ahead of the report, so the rows and the dataset are destroyed after the report that
  // refers to them.
  TArrayDataSet rows;
  TfrxDBDataset dataSet{nullptr};
  TEventWatchingReport report{nullptr};
  test::TfrxTestBand* header = nullptr;
  test::TfrxTestBand* band = nullptr;
  TfrxMemoView* total = nullptr;
  TfrxMemoView* name = nullptr;
  TfrxPostProcessor post;
  // Starts with one empty page, because show() writes to the last page. A test begins another page
  // by adding an element.
  std::vector<std::vector<std::unique_ptr<TfrxMemoView>>> pages{1};
  // Keeps the objects of the latest rebuild alive, so a test can check their size as well as their
  // text.
  std::vector<std::vector<std::unique_ptr<TfrxMemoView>>> rebuilt;
};

TEST_F(PostProcessorTest, AGroupTotalIsFixedAtTheFooterAcrossPages) {
  total->OnAfterData = u"Total1OnAfterData";
  post.EnterGroup();
  show(total, 0);
  EXPECT_EQ(rebuild(), (std::vector<std::vector<String>>{{u""}})) << "waiting for its event";
  Integer sum = 0, row = 0;
  // The four rows add 10 each, so Sum goes 10, 20, 30, 40. The second page starts at the third
  // row, while the waiting total stays on the first.
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next(), ++row) {
    if (row == 2) pages.emplace_back();  // the group goes on on a second page
    sum += 10;
    report.Variables()->SetVariables(u"Sum", sum);
  }
  post.ProcessExpressions(&report, nullptr, paDataFinished);
  EXPECT_EQ(rebuild()[0], (std::vector<String>{u""})) << "another event leaves it waiting";
  EXPECT_TRUE(report.dispatched.empty());
  post.ProcessExpressions(&report, nullptr, paGroupFinished);
  EXPECT_EQ(rebuild()[0], (std::vector<String>{u"Sum: 40"}));
  EXPECT_EQ(report.dispatched, (std::vector<String>{u"Total1OnAfterData: Sum: 40"}))
      << "the after-data event comes once, when the total is final";
  EXPECT_EQ(post.GroupLevel(), 0);
  EXPECT_EQ(total->Text(), u"Sum: [Sum]\r\n") << "the design text is kept";
}

TEST_F(PostProcessorTest, AReportTotalOnAPageWithASummaryIsFinishedAtTheEnd) {
  total->Processing()->SetProcessAt(paReportFinished);
  // Shown while Sum is still 0; the 99 set afterwards can appear only if the expression is
  // calculated at the end.
  show(total, 0);
  report.Variables()->SetVariables(u"Sum", 99);
  // A summary band ends the page with its own event; the report-end event never comes.
  post.ProcessExpressions(&report, nullptr, paReportPageFinished);
  EXPECT_EQ(rebuild()[0], (std::vector<String>{u""}));
  // Finishes the values whose own event was never raised.
  post.ProcessRemaining(&report);
  EXPECT_EQ(rebuild()[0], (std::vector<String>{u"Sum: 99"}));
}

TEST_F(PostProcessorTest, DuplicatesOfEqualRowsAreMergedClearedOrHidden) {
  struct Case {
    TfrxDuplicateMerge mode;
    std::vector<String> shown;
    Extended firstHeight;
  };
  // The rows are 17 high and lie at 0, 17, 34 and 51. Merging the three equal ones gives a single
  // object of 3 * 17 = 51. Clearing keeps four objects and blanks two, while hiding drops those
  // two and leaves the first at 17.
  const Case cases[] = {{dmShow, {u"Pils", u"Pils", u"Pils", u"Cola"}, 17},
                        {dmMerge, {u"Pils", u"Cola"}, 51},
                        {dmClear, {u"Pils", u"", u"", u"Cola"}, 17},
                        {dmHide, {u"Pils", u"Cola"}, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // The post-processor and the pages are shared by the cases, so both are emptied together;
    // stored indexes make sense only with the values they were made from.
    post.Clear();
    pages.clear();
    pages.emplace_back();
    name->SetDuplicates(c.mode);
    Extended top = 0;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next(), top += 17) show(name, top);
    EXPECT_EQ(rebuild()[0], c.shown);
    EXPECT_EQ(rebuilt[0][0]->Height(), c.firstHeight);
  }
}

TEST_F(PostProcessorTest, ANewRunStartsANewValueEvenWhenEqual) {
  name->SetDuplicates(dmHide);
  dataSet.First();
  show(name, 0);
  show(name, 17);
  // The reset names the band that holds the memo. The first two calls share one value; the third
  // stores a new one although the text is equal, hence two values and two visible rows.
  post.ResetDuplicates(u"MasterData1");
  show(name, 34);
  EXPECT_EQ(rebuild()[0], (std::vector<String>{u"Pils", u"Pils"}));
  const TfrxMacrosItem* item = post.FindItem(u"Name1");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Count(), 2);
}

TEST_F(PostProcessorTest, TheElementTravelsWithThePreparedReport) {
  total->SetText(u"[Label]");
  // The value is an expression, so a text needs its own quotes inside the string. In the later
  // value the doubled quotes around d stand for one quote each.
  report.Variables()->SetVariables(u"Label", u"'first'");
  name->SetDuplicates(dmClear);
  show(name, 0);
  show(total, 20);
  TfrxXMLDocument document;
  document.Root()->SetName(u"preparedreport");
  // Saved while the total waits: the value as it stood at output.
  post.SaveToXML(document.Root()->Add(u"postprocessing"));
  report.Variables()->SetVariables(u"Label", u"'a < b & \"c\" ''d'''");
  post.ProcessExpressions(&report, nullptr, paGroupFinished);
  TempFile file("", ".xml");
  post.SaveToXML(document.Root()->Add(u"postprocessing2"));
  document.SaveToFile(UTF8ToString(file.Path()));
  // An outside parser checks that the quotes, the ampersand and the less-than sign were escaped
  // into well-formed XML. Its messages are sent to standard output so that they reach the failure
  // text.
  const auto lint = RunCommand("xmllint --noout '" + file.Path() + "' 2>&1");
  EXPECT_EQ(lint.exitCode, 0) << lint.output;

  TfrxXMLDocument loaded;
  loaded.LoadFromFile(UTF8ToString(file.Path()));
  TfrxPostProcessor back;
  back.LoadFromXML(loaded.Root()->FindItem(u"postprocessing2"));
  ASSERT_NE(back.FindItem(u"Total1"), nullptr);
  EXPECT_EQ(back.FindItem(u"Total1")->GetItem(0), u"a < b & \"c\" 'd'") << "loaded values are final";
  EXPECT_EQ(back.FindItem(u"Name1")->GetItem(0), u"Pils");
  EXPECT_EQ(loaded.Root()->FindItem(u"postprocessing2")->Count(), 0) << "the element is cleared";
  TfrxPostProcessor early;
  early.LoadFromXML(loaded.Root()->FindItem(u"postprocessing"));
  EXPECT_EQ(early.FindItem(u"Total1")->GetItem(0), u"first") << "loaded, it counts as final";
}

TEST(PostProcessorItems, ValuesAreFinalOnlyAfterTheirEvent) {
  TfrxPostProcessor post;
  // Add returns the index of the value within its memo: an equal value gets the same index again,
  // and a different one gets the next.
  EXPECT_EQ(post.Add(u"Band1", u"Memo1", false, true, nullptr, paPageFinished, u"x"), 0);
  EXPECT_EQ(post.Add(u"Band1", u"Memo1", false, true, nullptr, paPageFinished, u"x"), 0) << "equal: shared";
  EXPECT_EQ(post.Add(u"Band1", u"Memo1", true, true, nullptr, paPageFinished, u"y"), 1);
  TfrxMacrosItem* item = post.FindItem(u"Memo1");
  // Still empty although a value was stored, because its page-finished event has not been raised.
  EXPECT_EQ(item->GetItem(0), u"");
  EXPECT_EQ(item->FItems.Strings(1), u"") << "a blank value is stored empty";
  EXPECT_EQ(post.GetMacroList(u"Memo1"), &item->FItems);
  EXPECT_EQ(post.GetMacroList(u"Other"), nullptr);
  EXPECT_EQ(post.Add(u"", u"Memo2", false, false, nullptr, paDefault, u"z"), 0);
  EXPECT_EQ(post.FindItem(u"Memo2")->GetItem(0), u"z") << "at once: final";
  // Leaving without having entered must keep the levels at 0 and not take them below it.
  post.LeaveGroup();
  post.LeaveData();
  EXPECT_EQ(post.GroupLevel(), 0);
  EXPECT_EQ(post.DataLevel(), 0);
  EXPECT_EQ(post.GetValue(0, 0), u"");
}

}  // namespace
}  // namespace velmora::report
