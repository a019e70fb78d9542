// The report component's own members: a form description holding a report with its data
// components and their events, the pages, the designer and preview links, custom data in
// report XML, the hit searches and IIF inside another script.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/Pictures.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/UIBackend.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassDialogs.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxDBSet.h"
#include "report/core/frxDMPClass.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxUtils.h"
#include "report/core/frxXML.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/report/core/frxReportFormFixture.h"
#include "script/fsInterpreter.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;

// A form whose handlers the report and its datasets name in the form description.
class TReportForm : public ui::TForm {
  VELMORA_CLASS(TReportForm, ui::TForm)

 public:
  explicit TReportForm(TComponent* owner) : ui::TForm(owner) {}

  // Handlers without a result log their short name in calls, so a test can check both that an
  // event reached this form and in what order.
  void ReportGetCustomData(TfrxXMLItem*) { calls.push_back("GetCustomData"); }
  void ReportSaveCustomData(TfrxXMLItem*) { calls.push_back("SaveCustomData"); }
  // The value handlers answer with a prefix of their own followed by the name asked for. The
  // wording of a result therefore tells which of the two value events produced it: "report value
  // of Weekday" comes from this one, "new report value of Weekday" from the next.
  void ReportGetValue(const String& name, Variant& value) { value = u"report value of " + name; }
  void ReportNewGetValue(TObject*, const String& name, Variant& value) { value = u"new report value of " + name; }
  Variant ReportUserFunction(const String& name, Variant&) { return u"result of " + name; }
  // Sets eof to true whatever the dataset holds, so a dataset that reports its end after this
  // handler has run shows that the answer was passed back by reference.
  void DataCheckEOF(TfrxDataSet*, bool& eof) {
    calls.push_back("CheckEOF");
    eof = true;
  }
  void DataFirst(TObject*) { calls.push_back("First"); }
  void DataNext(TObject*) { calls.push_back("Next"); }
  void DataPrior(TObject*) { calls.push_back("Prior"); }
  void DataOpen(TObject*) { calls.push_back("Open"); }
  void DataClose(TObject*) { calls.push_back("Close"); }
  void DataGetValue(const String& name, Variant& value) { value = u"value of " + name; }
  void DataNewGetValue(TObject*, const String& name, Variant& value) { value = u"new value of " + name; }
  void DataGetBlobValue(TfrxDataSet*, const String&, TObject*) { calls.push_back("GetBlobValue"); }
  // Of the two fields the dataset lists, photo and denu, photo alone is a blob, which gives the
  // test one positive and one negative answer.
  bool DataIsBlobField(TfrxDataSet*, const String& name) { return name == u"photo"; }

  // Pairs each handler with its name, since a form description stores an event binding as text.
  // Writing turns a bound method into its name and reading turns the name back into a method of
  // the form being read. A new handler that a description is to name needs its own entry here.
  static void DefineMethods(TMethodTable& table) {
    VELMORA_METHOD(table, TReportForm, ReportGetCustomData);
    VELMORA_METHOD(table, TReportForm, ReportSaveCustomData);
    VELMORA_METHOD(table, TReportForm, ReportGetValue);
    VELMORA_METHOD(table, TReportForm, ReportNewGetValue);
    VELMORA_METHOD(table, TReportForm, ReportUserFunction);
    VELMORA_METHOD(table, TReportForm, DataCheckEOF);
    VELMORA_METHOD(table, TReportForm, DataFirst);
    VELMORA_METHOD(table, TReportForm, DataNext);
    VELMORA_METHOD(table, TReportForm, DataPrior);
    VELMORA_METHOD(table, TReportForm, DataOpen);
    VELMORA_METHOD(table, TReportForm, DataClose);
    VELMORA_METHOD(table, TReportForm, DataGetValue);
    VELMORA_METHOD(table, TReportForm, DataNewGetValue);
    VELMORA_METHOD(table, TReportForm, DataGetBlobValue);
    VELMORA_METHOD(table, TReportForm, DataIsBlobField);
  }

  // Kept per form instance, which lets the round-trip test tell calls that reached the copy from
  // calls that reached the original.
  std::vector<std::string> calls;
};

// Names the suite and fixes TReportForm as the form class that the shared fixture works with.
class frxReportTest : public test::ReportOnFormTest<TReportForm> {};

// The report as the form places it: a data page with a user dataset and a database
// dataset, every dataset event bound to the form, a dot-matrix page with a text object.
void fillForm(TReportForm& form) {
  // The form owns the report, and the report in turn owns its pages and what lies on them, so the
  // plain new calls below have no matching delete.
  auto* report = new TfrxReport(&form);
  report->SetName(u"frxReport1");
  report->OnGetCustomData = TfrxGetCustomDataEvent(&form, &TReportForm::ReportGetCustomData);
  report->OnSaveCustomData = TfrxGetCustomDataEvent(&form, &TReportForm::ReportSaveCustomData);
  report->OnGetValue = TfrxGetValueEvent(&form, &TReportForm::ReportGetValue);
  report->OnNewGetValue = TfrxNewGetValueEvent(&form, &TReportForm::ReportNewGetValue);
  report->OnUserFunction = TfrxUserFunctionEvent(&form, &TReportForm::ReportUserFunction);

  auto* data = new TfrxDataPage(report);
  data->SetName(u"Data");
  auto* users = new TfrxUserDataSet(data);
  users->SetName(u"UserDataSet1");
  // Two field names, one to a line. The second is the one that DataIsBlobField accepts.
  users->Fields()->SetText(u"denu\r\nphoto");
  users->OnCheckEOF = TfrxCheckEOFEvent(&form, &TReportForm::DataCheckEOF);
  users->OnFirst = TNotifyEvent(&form, &TReportForm::DataFirst);
  users->OnNext = TNotifyEvent(&form, &TReportForm::DataNext);
  users->OnPrior = TNotifyEvent(&form, &TReportForm::DataPrior);
  users->OnGetValue = TfrxGetValueEvent(&form, &TReportForm::DataGetValue);
  users->OnNewGetValue = TfrxNewGetValueEvent(&form, &TReportForm::DataNewGetValue);
  users->OnGetBlobValue = TfrxGetBlobValueEvent(&form, &TReportForm::DataGetBlobValue);
  users->OnIsBlobField = TfrxIsBlobFieldEvent(&form, &TReportForm::DataIsBlobField);
  auto* orders = new TfrxDBDataset(data);
  orders->SetName(u"DBDataset1");
  orders->SetCloseDataSource(true);
  orders->OnOpen = TNotifyEvent(&form, &TReportForm::DataOpen);
  orders->OnClose = TNotifyEvent(&form, &TReportForm::DataClose);
  // The order of these two calls is the order of the list: the user dataset takes index 0 and the
  // database dataset index 1. The test checks the same positions after reading.
  report->DataSets()->Add(users);
  report->DataSets()->Add(orders);

  auto* page = new TfrxReportPage(report);
  page->SetName(u"Page1");
  auto* band = new TfrxMasterData(page);
  band->SetName(u"MasterData1");
  band->SetBounds(0, 17, 700, 34);
  auto* memo = new TfrxDMPMemoView(band);
  memo->SetName(u"DMPMemo1");
  memo->SetBounds(9.6, 0, 192, 17);
  // The text mixes a letter outside ASCII, double quotes, an ampersand and angle brackets, so it
  // survives only if the writer encodes and escapes it and the reader undoes both.
  memo->Memo()->SetText(u"Ciorbă [UserDataSet1.\"denu\"] & <b>");
}

// Writes a filled form, reads the text into an empty one and writes that again. It then fires the
// events of the copy to show that the names were resolved to working handlers and not just carried
// along as text.
TEST_F(frxReportTest, AFormDescriptionWithEveryDataEventRoundTripsByteForByte) {
  TReportForm form(nullptr);
  form.SetName(u"ReportForm");
  fillForm(form);
  const std::string stored = TWriter().WriteRootComponent(&form);
  // Looks for the names in the text first, because comparing two writings is not enough: a
  // property that the writer left out would be missing from both, and they would still be equal.
  for (const char* expected :
       {"OnGetCustomData", "OnSaveCustomData", "ReportSaveCustomData", "ReportGetValue", "ReportNewGetValue",
        "OnUserFunction", "ReportUserFunction", "OnCheckEOF", "DataCheckEOF", "OnFirst",
        "OnNext", "OnPrior", "OnOpen", "DataOpen", "OnClose", "OnGetValue", "OnNewGetValue", "OnGetBlobValue",
        "OnIsBlobField", "DataIsBlobField", "TfrxDMPMemoView", "Ciorbă"})
    EXPECT_NE(stored.find(expected), std::string::npos) << expected << "\n" << stored;
  EXPECT_TRUE(velmora::testing::XmlLintAccepts(stored)) << stored;

  // The copy gets neither a name nor any components here, so whatever it holds afterwards came out
  // of the stored text.
  TReportForm copy(nullptr);
  TReader(stored).ReadRootComponent(&copy);
  EXPECT_EQ(TWriter().WriteRootComponent(&copy), stored);

  // The report is looked up among the form's components, while the objects on its pages are looked
  // up through the report.
  auto* report = dynamic_cast<TfrxReport*>(copy.FindComponent(u"frxReport1"));
  ASSERT_NE(report, nullptr);
  auto* users = dynamic_cast<TfrxUserDataSet*>(report->FindObject(u"UserDataSet1"));
  auto* orders = dynamic_cast<TfrxDBDataset*>(report->FindObject(u"DBDataset1"));
  auto* memo = dynamic_cast<TfrxDMPMemoView*>(report->FindObject(u"DMPMemo1"));
  ASSERT_NE(users, nullptr);
  ASSERT_NE(orders, nullptr);
  ASSERT_NE(memo, nullptr);
  // Reading the text back as a whole ends the line with a line break, although none was set in
  // fillForm.
  EXPECT_EQ(memo->Memo()->Text(), u"Ciorbă [UserDataSet1.\"denu\"] & <b>\r\n");
  ASSERT_EQ(report->DataSets()->Count(), 2);
  // The list entries must point at the datasets found inside the copy. An entry that stayed
  // unresolved, or led back to the original form, would fail here.
  EXPECT_EQ(report->DataSets()->Items(0)->DataSet(), users);
  EXPECT_EQ(report->DataSets()->Items(1)->DataSet(), orders);

  // The handlers read back are the copy's own.
  users->First();
  users->Next();
  users->Prior();
  // Asking for the end of the data fires OnCheckEOF, which is why CheckEOF follows Prior in the
  // expected list of calls.
  EXPECT_TRUE(users->Eof());
  // Both value events are bound, and the result is that of OnNewGetValue: "new value of denu", not
  // "value of denu".
  EXPECT_EQ(users->GetValue(u"denu"), Variant(u"new value of denu"));
  EXPECT_TRUE(users->IsBlobField(u"photo"));
  EXPECT_FALSE(users->IsBlobField(u"denu"));
  // The handler merely logs the call and never touches its target, so null will do as the
  // destination.
  users->AssignBlobTo(u"photo", nullptr);
  // The qualified names call the base class versions directly, past any override in TfrxDBDataset.
  // That fires OnOpen and OnClose without needing a database behind the dataset, for which
  // fillForm sets no source.
  orders->TfrxDataSet::Open();
  orders->TfrxDataSet::Close();
  EXPECT_EQ(copy.calls, (std::vector<std::string>{"First", "Next", "Prior", "CheckEOF", "GetBlobValue", "Open",
                                                  "Close"}));
  // Had a binding been resolved to the form that was written, its call would have been logged
  // here.
  EXPECT_TRUE(form.calls.empty());
  Variant value;
  // The report's own events are called directly, which tests the restored bindings without running
  // a report.
  report->OnGetValue(u"Weekday", value);
  EXPECT_EQ(value, Variant(u"report value of Weekday"));
  report->OnNewGetValue(report, u"Weekday", value);
  EXPECT_EQ(value, Variant(u"new report value of Weekday"));
  Variant params;
  EXPECT_EQ(report->OnUserFunction(u"PRICE", params), Variant(u"result of PRICE"));

  // Custom data: the save handler writes into the report XML, the load handler reads it.
  report->OnSaveCustomData = [](TfrxXMLItem* item) { item->SetProp(u"Mark", u"kept"); };
  String seen;
  // Captures by reference, so the mark is visible in seen after loading. Both lambdas replace the
  // handlers that the description had bound.
  report->OnGetCustomData = [&seen](TfrxXMLItem* item) { seen = item->Prop(u"Mark"); };
  TMemoryStream xml;
  report->SaveToStream(&xml);
  // Saving leaves the stream at its end, and loading reads from the current position, so it has to
  // be rewound in between.
  xml.SetPosition(0);
  report->LoadFromStream(&xml);
  EXPECT_EQ(seen, u"kept");
}

// Checks a report that has no designer and no preview, so each link to them must come back as
// null.
TEST_F(frxReportTest, PagesPreviewFormAndTheDesignerEntryPoints) {
  TfrxReport report(nullptr);
  EXPECT_EQ(report.PagesCount(), 0);
  // Pages are counted in the order they are created, and a data page counts like a printed one: it
  // has index 0 and the report page index 1.
  auto* data = new TfrxDataPage(&report);
  auto* page = new TfrxReportPage(&report);
  ASSERT_EQ(report.PagesCount(), 2);
  EXPECT_EQ(report.Pages(0), data);
  EXPECT_EQ(report.Pages(1), page);

  // There is no designer: the entry points change nothing.
  report.DesignReport();
  report.DesignReportInPanel(nullptr);
  EXPECT_FALSE(report.DesignPreviewPage());
  EXPECT_EQ(report.Designer(), nullptr);
  EXPECT_EQ(report.PreviewForm(), nullptr);

  // The folder depends on the designing state: that of the program in normal use, the current
  // directory with a closing slash while designing.
  EXPECT_EQ(report.GetApplicationFolder(), ProgramFolder());
  report.SetIsDesigning(true);
  EXPECT_EQ(report.GetApplicationFolder(), UTF8ToString(std::filesystem::current_path().string()) + u"/");

  // Only the serializer at work is the report's; a finished save leaves none behind.
  TMemoryStream xml;
  report.SaveToStream(&xml);
  EXPECT_EQ(report.XMLSerializer(), nullptr);
}

// An engine whose runs make no pages.
class TNoPagesEngine : public TfrxCustomEngine {
  VELMORA_CLASS(TNoPagesEngine, TfrxCustomEngine)

 public:
  using TfrxCustomEngine::TfrxCustomEngine;
  // Returning false is what makes PrepareReport fail in the test below, without any real page
  // building.
  bool Run(bool, bool, TfrxPage*) override { return false; }
};

// Follows one preview window through both stages: shown for a prepared report, then closed when a
// later run fails. The window is declared before the report and so outlives it.
TEST_F(frxReportTest, OnPreviewFiresOnceTheWindowExistsAndAFailedRunClosesIt) {
  ui::TForm window(nullptr);
  bool closed = false;
  // The action caHide keeps the close from ending in the form being freed, which must not happen
  // to an object on the stack.
  window.OnClose = [&closed](TObject*, ui::TCloseAction& action) {
    closed = true;
    action = caHide;
  };
  // The hook and the engine factory are shared by the whole program, so their former values are
  // saved and put back for the tests that follow.
  const TfrxPreviewWindowHook saved = PreviewWindowHook();
  // Stands in for the code that opens a real window: it simply hands the report a form that
  // already exists.
  SetPreviewWindowHook([&window](TfrxReport* report) { report->PreviewWindowCreated(&window); });
  const TfrxEngineFactory savedEngine = EngineFactory();
  // The factory is needed just while the report is constructed, because that is when the report
  // gets its engine. It is put back on the line after the constructor, yet the later PrepareReport
  // still uses TNoPagesEngine.
  SetEngineFactory([](TfrxReport* report) { return std::make_unique<TNoPagesEngine>(report); });
  TfrxReport report(nullptr);
  SetEngineFactory(savedEngine);
  TComponent* seen = nullptr;
  // Reads PreviewForm inside the event. If the event fired before the window was handed over, seen
  // would stay null and the comparison below would fail.
  report.OnPreview = [&](TObject*) { seen = report.PreviewForm(); };
  report.ShowPreparedReport();
  SetPreviewWindowHook(saved);
  EXPECT_EQ(seen, &window);
  EXPECT_EQ(report.PreviewForm(), &window);

  // A run that ends without pages takes the waiting window away.
  EXPECT_FALSE(report.PrepareReport());
  EXPECT_TRUE(closed);
}

// A preview control that records what the report tells it.
class TRecordingPreview : public TfrxCustomPreview {
  VELMORA_CLASS(TRecordingPreview, TfrxCustomPreview)

 public:
  // Sets the window in the inherited field, from which the report takes its PreviewForm once this
  // control is attached with SetPreview.
  TRecordingPreview(TComponent* owner, TComponent* window) : TfrxCustomPreview(owner) { FPreviewForm = window; }
  bool Init(TfrxReport*, TfrxCustomPreviewPages*) override { return true; }
  // Counts how often a report lets go of the control. The test expects exactly one call when the
  // report is destroyed.
  void UnInit(TfrxCustomPreviewPages*) override { ++letGo; }
  int letGo = 0;
};

// Covers both orders of destruction: the report going before its window, and the window going
// before the report.
TEST_F(frxReportTest, FreeingTheReportClosesItsOpenPreviewWindow) {
  ui::TForm window(nullptr);
  int closes = 0;
  window.OnClose = [&closes](TObject*, ui::TCloseAction& action) {
    ++closes;
    action = caHide;
  };
  TRecordingPreview preview(nullptr, &window);
  {
    // The inner block makes the destructor run before the checks below, while the window and the
    // preview control are still alive to be examined.
    TfrxReport report(nullptr);
    report.SetPreview(&preview);
    ASSERT_EQ(report.PreviewForm(), &window);
  }
  // Counting, instead of setting a flag, also catches a window that is closed twice during
  // destruction.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(preview.letGo, 1);
  // The control outlives the report, so its link back has to be cleared or it would point at a
  // destroyed object.
  EXPECT_EQ(preview.Report(), nullptr);

  // A window that went first is not reached again.
  auto* gone = new ui::TForm(nullptr);
  {
    TfrxReport report(nullptr);
    report.PreviewWindowCreated(gone);
    // The report still knows the window at this moment and must drop its pointer when the form is
    // freed. Otherwise its destructor, at the end of the block, would try to close a form that no
    // longer exists.
    TObject::Free(gone);
    EXPECT_EQ(report.PreviewForm(), nullptr);
  }
}

// Records the script handlers the report is asked to run.
class TNotifyingReport : public TfrxReport {
  VELMORA_CLASS(TNotifyingReport, TfrxReport)

 public:
  using TfrxReport::TfrxReport;
  // Records the pair instead of running a script, so the test needs no prepared script and can
  // check which object went with which handler name.
  void DoNotifyEvent(TObject* obj, const String& eventName, bool) override { events.emplace_back(obj, eventName); }
  std::vector<std::pair<TObject*, String>> events;
};

// Each print step has two receivers: the report's own C++ event and the script handler named on
// the object. The test checks that both are reached and that the object itself is handed on.
TEST_F(frxReportTest, BeforeAndAfterPrintHandTheObjectsScriptHandlerOn) {
  TNotifyingReport report(nullptr);
  auto* page = new TfrxReportPage(&report);
  auto* band = new TfrxMasterData(page);
  auto* memo = new TfrxMemoView(band);
  memo->OnBeforePrint = u"Memo1OnBeforePrint";
  memo->OnAfterPrint = u"Memo1OnAfterPrint";
  std::vector<std::string> fired;
  report.OnBeforePrint = [&](TfrxReportComponent*) { fired.push_back("before"); };
  report.OnAfterPrint = [&](TfrxReportComponent*) { fired.push_back("after"); };
  report.DoBeforePrint(memo);
  report.DoAfterPrint(memo);
  EXPECT_EQ(fired, (std::vector<std::string>{"before", "after"}));
  ASSERT_EQ(report.events.size(), 2u);
  EXPECT_EQ(report.events[0], (std::pair<TObject*, String>{memo, u"Memo1OnBeforePrint"}));
  EXPECT_EQ(report.events[1], (std::pair<TObject*, String>{memo, u"Memo1OnAfterPrint"}));
}

// Counts what the report asks of an open designer.
class TTestDesigner : public TfrxCustomDesigner {
  VELMORA_CLASS(TTestDesigner, TfrxCustomDesigner)

 public:
  using TfrxCustomDesigner::TfrxCustomDesigner;
  // Both overrides just count, so a test can compare the number before and after a change and see
  // whether the report asked for a refresh.
  void UpdateDataTree() override { ++dataTreeUpdates; }
  void UpdateInspector() override { ++inspectorUpdates; }
  Integer dataTreeUpdates = 0;
  Integer inspectorUpdates = 0;
};

// A new fill kind has other properties: an open designer's inspector is refreshed for a
// designed view, and for a band whether or not it is designed.
TEST_F(frxReportTest, ANewFillKindRefreshesAnOpenDesignersInspector) {
  struct Case {
    const char* name;
    bool band;
    bool designing;
    Integer refreshes;
  };
  // The case that sets bands apart is the last one. A view that is not being designed causes 0
  // refreshes, whereas a band in the same state causes 1.
  for (const Case& c : {Case{"designed view", false, true, 1}, Case{"view", false, false, 0},
                        Case{"designed band", true, true, 1}, Case{"band", true, false, 1}}) {
    SCOPED_TRACE(c.name);
    TfrxReport report(nullptr);
    auto* page = new TfrxReportPage(&report);
    auto* band = new TfrxMasterData(page);
    auto* memo = new TfrxMemoView(band);
    // The cast gives both branches of the conditional a common type, since a band pointer and a
    // memo pointer do not convert to each other.
    TfrxComponent* object = c.band ? static_cast<TfrxComponent*>(band) : memo;
    object->SetIsDesigning(c.designing);
    // The fill is set through the concrete pointers, as object is held by its base type
    // TfrxComponent.
    auto setFillType = [&](TfrxFillType kind) {
      if (c.band) band->SetFillType(kind);
      else memo->SetFillType(kind);
    };
    // Done before a designer exists, so this first change is not counted. It also sets the
    // starting kind: the next call repeats ftGradient and must count 0, and only the step to
    // ftGlass is a real change.
    setFillType(ftGradient);
    TTestDesigner designer(nullptr, &report);
    setFillType(ftGradient);
    EXPECT_EQ(designer.inspectorUpdates, 0) << "the same kind changes nothing";
    setFillType(ftGlass);
    EXPECT_EQ(designer.inspectorUpdates, c.refreshes);
  }
}

// Follows a designer from attaching to closing. The inner block ends its life before that of the
// report, so the last check can see that the link was removed.
TEST_F(frxReportTest, AnOpenDesignerHearsOfRemovedDatasetsAndHoldsTheSelection) {
  TfrxReport report(nullptr);
  auto* data = new TfrxDataPage(&report);
  auto* memo = new TfrxMemoView(new TfrxReportPage(&report));
  memo->SetIsSelected(true);
  EXPECT_FALSE(memo->IsSelected()) << "without a designer or a preview there is no list to point at";
  {
    TTestDesigner designer(nullptr, &report);
    EXPECT_EQ(report.Designer(), &designer);
    auto* dataSet = new TfrxUserDataSet(data);
    report.DataSets()->Add(dataSet);
    // Deletes the dataset directly, not through the report's list. The report hears of it through
    // the removal notice and passes it on as one update of the data tree.
    delete dataSet;
    EXPECT_EQ(designer.dataTreeUpdates, 1);
    auto* memo2 = new TfrxMemoView(data);
    // Asks for the same notice about a memo. The report is therefore told of this deletion too,
    // and the unchanged count shows that it looks at the type of the removed object.
    report.FreeNotification(memo2);
    delete memo2;
    EXPECT_EQ(designer.dataTreeUpdates, 1) << "only datasets concern the data tree";

    memo->SetIsSelected(true);
    // Selecting gives the object a pointer to the designer's list but does not add it there, so
    // the list is still empty on the next line.
    EXPECT_EQ(memo->SelectList(), &designer.SelectedObjects());
    EXPECT_EQ(designer.SelectedObjects().Count(), 0) << "the caller adds the object to the list";
    // Takes the selection back while the designer's list still exists, because the memo lives
    // longer than the designer.
    memo->SetIsSelected(false);

    designer.SetModified(true);
    EXPECT_TRUE(report.Modified());
    // The test designer does not override ReloadReport, so the call ends in the base class, which
    // throws.
    EXPECT_THROW(designer.ReloadReport(), EAbstractError);
  }
  EXPECT_EQ(report.Designer(), nullptr) << "a closed designer leaves the report";
}

TEST_F(frxReportTest, HitSearchesFindTheInnermostObjectThatMayTakeAChild) {
  TfrxReport report(nullptr);
  auto* page = new TfrxReportPage(&report);
  page->SetName(u"Page1");
  auto* band = new TfrxMasterData(page);
  band->SetName(u"MasterData1");
  // Children are placed relative to their band. With the band at y 100, Memo1 covers x 10 to 110
  // and y 110 to 130 on the page, and Memo2 covers x 300 to 400 at the same height.
  band->SetBounds(0, 100, 700, 50);
  auto* memo = new TfrxMemoView(band);
  memo->SetName(u"Memo1");
  memo->SetBounds(10, 10, 100, 20);
  auto* other = new TfrxMemoView(band);
  other->SetName(u"Memo2");
  other->SetBounds(300, 10, 100, 20);
  auto* overlay = new TfrxNullBand(page);
  // Lies over the other objects and was created last, yet no search returns it. The point (200,
  // 500) is inside it but outside the band, and the page is found.
  overlay->SetBounds(0, 0, 700, 1000);

  struct Case {
    Extended x, y;
    TfrxComponent* canContain;
    TfrxComponent* expected;
  };
  // The third value names an object that may not be the answer. At (20, 115) the search finds
  // Memo1, but with Memo1 ruled out it gives the band around it. At (200, 115) only the band is
  // hit, so ruling out the band leaves the page.
  for (const Case& c : std::vector<Case>{{20, 115, nullptr, memo},
                                         {320, 115, nullptr, other},
                                         {200, 115, nullptr, band},
                                         {20, 115, memo, band},
                                         {200, 500, nullptr, page},
                                         {200, 115, band, page}}) {
    SCOPED_TRACE(double(c.x) + double(c.y));
    EXPECT_EQ(page->GetContainedComponent(c.x, c.y, c.canContain), c.expected);
  }
  // A point outside the page finds nothing at all, not even the page.
  EXPECT_EQ(page->GetContainedComponent(2000, 2000), nullptr);

  TList found;
  page->GetContainedComponents(TfrxRect{0, 100, 350, 150}, TfrxView::StaticClass(), found);
  // The rectangle ends at x 350. Memo1 ends at 110 and is taken, while Memo2 runs from 300 to 400
  // and is cut by the edge.
  ASSERT_EQ(found.Count(), 1) << "only what lies wholly inside";
  EXPECT_EQ(found.Items(0), memo);
  found.Clear();
  // Now wide enough for both memos and for the band, which ends at x 700. The count of 2 is
  // therefore due to the rule about containers and not to the size of the rectangle.
  page->GetContainedComponents(TfrxRect{0, 100, 800, 150}, TfrxComponent::StaticClass(), found);
  EXPECT_EQ(found.Count(), 2) << "the band is a container below the first level: left out";
  EXPECT_EQ(found.IndexOf(band), -1);
  found.Clear();
  band->GetContainedComponents(TfrxRect{0, 100, 800, 150}, TfrxComponent::StaticClass(), found);
  EXPECT_EQ(found.Count(), 3) << "asked itself, the band is taken too";
}

TEST_F(frxReportTest, IIFBranchesSeeTheNamesOfTheScriptTheyRunIn) {
  TfrxReport report(nullptr);
  // The report's script has to be prepared first, because it becomes the parent of the caller's
  // script below.
  ASSERT_TRUE(report.PrepareScript());
  // A script of the caller's, with a name the report does not know, below the report's.
  std::unique_ptr<script::TfsScript, FreeObject> caller(new script::TfsScript(nullptr));
  caller->Parent = report.Script();
  // Only this script knows Portions, so a correct result shows that the branches of IIF were
  // evaluated here and not in the report's script.
  caller->AddVariable(u"Portions", u"Integer", Variant(3));
  struct Case {
    const char16_t* expression;
    Variant expected;
  };
  // With Portions at 3, the first expression takes its true branch and gives 3 * 2 = 6. The second
  // takes its false branch, since 3 is not above 5, and gives 3 - 1 = 2. The third shows that a
  // branch may also return text.
  for (const Case& c : std::vector<Case>{{u"IIF(Portions > 1, Portions * 2, 0)", Variant(6)},
                                         {u"IIF(Portions > 5, 1, Portions - 1)", Variant(2)},
                                         {u"IIF(Portions = 3, 'three', 'other')", Variant(u"three")}}) {
    SCOPED_TRACE(StringToUTF8(c.expression));
    EXPECT_EQ(report.Calc(c.expression, caller.get()), c.expected);
  }
  // Calc could return the right value and still leave a message behind, so the error list is
  // checked as well.
  EXPECT_EQ(report.Errors().Count(), 0) << StringToUTF8(report.Errors().Text());
  // The report's own script does not know the name.
  EXPECT_THROW(report.Calc(u"IIF(1 = 1, Portions, 0)"), Exception);
}

// Form descriptions and report files name these classes; each is found by name once the
// report unit has started, descendants of the form-streamed bases included.
TEST_F(frxReportTest, StartUpRegistersEveryClassThatDescriptionsNameByName) {
  // Started inside the test, so that it also passes when it is run alone.
  StartReportCore();
  for (const char16_t* name :
       {u"TfrxChild", u"TfrxColumnFooter", u"TfrxColumnHeader", u"TfrxCustomMemoView", u"TfrxMasterData",
        u"TfrxDetailData", u"TfrxSubdetailData", u"TfrxDataBand4", u"TfrxDataBand5", u"TfrxDataBand6",
        u"TfrxDialogPage", u"TfrxFooter", u"TfrxFrame", u"TfrxGroupFooter", u"TfrxGroupHeader", u"TfrxHeader",
        u"TfrxHighlight", u"TfrxLineView", u"TfrxMemoView", u"TfrxOverlay", u"TfrxPageFooter", u"TfrxPageHeader",
        u"TfrxPictureView", u"TfrxReport", u"TfrxReportPage", u"TfrxReportSummary", u"TfrxReportTitle",
        u"TfrxShapeView", u"TfrxSubreport", u"TfrxSysMemoView", u"TfrxStyleItem", u"TfrxNullBand",
        u"TfrxCustomLineView", u"TfrxDataPage", u"TfrxComponent", u"TfrxDBComponents", u"TfrxCustomCrypter",
        u"TfrxCustomCompressor", u"TfrxCustomExportFilter"}) {
    // Does not stop at the first missing name: each one is reported with its own text, so a single
    // run lists them all.
    EXPECT_NE(GetClass(name), nullptr) << StringToUTF8(name);
  }
}

// The rest of the report unit's start-up: the cursors of the preview and designer, and PNG
// files under the older extension.
TEST_F(frxReportTest, StartUpSetsTheReportCursorsAndReadsOlderPngFiles) {
  StartReportCore();
  EXPECT_EQ(ui::Screen().CursorShape(crHand), u"grab");
  EXPECT_EQ(ui::Screen().CursorShape(crZoom), u"zoom-in");
  EXPECT_EQ(ui::Screen().CursorShape(crFormat), u"copy");
  // Pins the numbers of the three constants, which the checks of their shapes above would not
  // notice changing.
  EXPECT_EQ((std::vector<int>{crHand, crZoom, crFormat}), (std::vector<int>{150, 151, 152}));

  EXPECT_EQ(graphics::PictureFileFormatDescription(u"PNG_OLD"), u"Portable Network Graphics");
  // The process number in the name keeps test runs going on at the same time from writing to one
  // another's file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("velmora-logo-" + std::to_string(::getpid()) + ".png_old");
  {
    graphics::TPngImage png;
    png.SetSize(3, 2);
    // The stream is closed at the end of this block, so the file is complete before it is opened
    // again for reading.
    TFileStream stream(UTF8ToString(file.string()), fmCreate);
    png.SaveToStream(stream);
  }
  graphics::TPicture picture;
  // The graphic class is chosen by the file extension, so this works only if png_old has been
  // registered for the PNG class.
  picture.LoadFromFile(UTF8ToString(file.string()));
  // Removed before the checks, so a failed assertion does not leave the file behind.
  std::filesystem::remove(file);
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Graphic()->ClassName(), u"TPngImage");
  EXPECT_EQ(picture.Width(), 3);
}

// A window system that counts the windows it makes.
class TCountingBackend : public ui::TUIBackend {
 public:
  class TPeer : public ui::TControlPeer {
   public:
    // The window ignores changes. The tests care only whether a control has one.
    void Changed(ui::TPeerChange) override {}
  };
  std::unique_ptr<ui::TControlPeer> CreatePeer(ui::TControl&) override {
    ++made;
    return std::make_unique<TPeer>();
  }
  void ActivateForm(ui::TCustomForm&) override {}
  // The dialog calls answer at once with a neutral result, so nothing in a test can wait for a
  // user.
  int MessageBox(const TMessageBoxRequest&) override { return 0; }
  bool InputQuery(const String&, const String&, String&) override { return false; }
  bool ExecuteDialog(ui::TCommonDialog&) override { return false; }
  void Attach(TMessageLoop&) override {}
  void Detach(TMessageLoop&) override {}
  // Static because the application creates the backend through the registered factory, which
  // leaves the test without an instance to ask.
  static inline int made = 0;
};

// The hidden parent form makes its own window at once where windows are shown, and makes or
// takes away the windows of a control named in its two messages.
TEST_F(frxReportTest, TheHiddenParentFormMakesAndDropsTheWindowsOfAControlOnRequest) {
  EXPECT_NE(frxParentForm(), nullptr);
  // Both numbers lie just above 0x0400, which is 1024: 1024 + 1 creates and 1024 + 2 destroys.
  EXPECT_EQ(TParentForm::WM_CREATEHANDLE, 1025u);
  EXPECT_EQ(TParentForm::WM_DESTROYHANDLE, 1026u);
  {
    // Headless there is no window to make.
    ui::TApplication application(nullptr);
    application.Initialize();
    TParentForm* form = ui::TCustomForm::CreateNew<TParentForm>(nullptr);
    auto* panel = new ui::TPanel(form);
    panel->SetParent(form);
    // The message carries the number of the control and not its address. The form can thus look
    // the control up and notice when it no longer exists.
    EXPECT_EQ(form->WndProc(TParentForm::WM_CREATEHANDLE, static_cast<NativeInt>(panel->ObjectId())), 0);
    EXPECT_EQ(form->Peer(), nullptr);
    EXPECT_EQ(panel->Peer(), nullptr);
    TObject::Free(form);
  }
  // The factory is program-wide state. It is kept here and registered again at the end of the
  // test.
  const ui::TUIBackendFactory previousBackend = ui::RegisteredUIBackend();
  ui::RegisterUIBackend([] { return std::unique_ptr<ui::TUIBackend>(new TCountingBackend()); });
  {
    ui::TApplication application(nullptr);
    application.Initialize();
    // Reset before the form is made, so that windows from an earlier use of the backend do not
    // count.
    TCountingBackend::made = 0;
    TParentForm* form = ui::TCustomForm::CreateNew<TParentForm>(nullptr);
    EXPECT_NE(form->Peer(), nullptr) << "its own window is made at once";
    EXPECT_FALSE(form->Visible());
    auto* panel = new ui::TPanel(form);
    panel->SetParent(form);
    // The form owns the button, but the panel is its parent. Windows follow the parent, which is
    // why the button loses and regains its window together with the panel.
    auto* button = new ui::TButton(form);
    button->SetParent(panel);
    ASSERT_NE(button->Peer(), nullptr);
    const auto message = [&](Cardinal msg, TObject* control) {
      return form->WndProc(msg, static_cast<NativeInt>(control->ObjectId()));
    };

    // Removes the windows of the panel and the button, while the form that received the message
    // keeps its own.
    EXPECT_EQ(message(TParentForm::WM_DESTROYHANDLE, panel), 0);
    EXPECT_EQ(panel->Peer(), nullptr);
    EXPECT_EQ(button->Peer(), nullptr) << "the windows inside go with it";
    EXPECT_NE(form->Peer(), nullptr);
    // This is 1027, one past the destroy message. The panel has no window at this point, so
    // creating one by mistake would show.
    EXPECT_EQ(message(0x0400 + 3, panel), 0);
    EXPECT_EQ(panel->Peer(), nullptr) << "another message does nothing to the control";
    const int before = TCountingBackend::made;
    EXPECT_EQ(message(TParentForm::WM_CREATEHANDLE, panel), 0);
    EXPECT_NE(panel->Peer(), nullptr);
    EXPECT_NE(button->Peer(), nullptr);
    // The two new windows are those of the panel and of the button inside it. The repeated message
    // below must not add to the count.
    EXPECT_EQ(TCountingBackend::made, before + 2);
    EXPECT_EQ(message(TParentForm::WM_CREATEHANDLE, panel), 0);
    EXPECT_EQ(TCountingBackend::made, before + 2) << "a control that has its window keeps it";

    // A control freed meanwhile, or a number that names no control, is passed over.
    const auto buttonId = static_cast<NativeInt>(button->ObjectId());
    // The number was read before this line, since the button can no longer be asked for it
    // afterwards. It is then a number that once named a control and now names nothing.
    TObject::Free(button);
    EXPECT_EQ(form->WndProc(TParentForm::WM_DESTROYHANDLE, buttonId), 0);
    EXPECT_EQ(form->WndProc(TParentForm::WM_CREATEHANDLE, buttonId), 0);
    EXPECT_EQ(form->WndProc(TParentForm::WM_CREATEHANDLE, 0), 0);
    // The application has an object number too but is not a control, so the lookup must also check
    // the type of what it finds.
    EXPECT_EQ(message(TParentForm::WM_DESTROYHANDLE, &application), 0);
    EXPECT_NE(form->Peer(), nullptr);
    // Freed inside the block, while the application that supplied the backend is still alive.
    TObject::Free(form);
  }
  ui::RegisterUIBackend(previousBackend);
}

// With no script to change it, the last element of a mouse-up handler's arguments is the
// report's Modified, and it comes back as the event's Refresh.
TEST_F(frxReportTest, MouseUpHandsTheReportsModifiedToTheViewsHandler) {
  TfrxReport report(nullptr);
  auto* page = new TfrxReportPage(&report);
  auto* memo = new TfrxMemoView(page);
  // Names a handler although no script has been prepared. The arguments are still built and read
  // back, just with nothing in between to change them.
  memo->OnMouseUp = u"MemoUp";
  for (bool modified : {true, false}) {
    SCOPED_TRACE(modified);
    report.SetModified(modified);
    TfrxInteractiveEventsParams params;
    // Starts as the opposite of the expected value, so the check passes only if DoMouseUp really
    // writes Refresh. Running both values also rules out a fixed result.
    params.Refresh = !modified;
    report.DoMouseUp(memo, 1, 2, mbLeft, TShiftState(), params);
    EXPECT_EQ(params.Refresh, modified);
  }
}

// A report that stands in for a script: it records each handler it is asked to run with its
// arguments and changes the element the caller reads back.
class TParamEventReport : public TfrxReport {
 public:
  TParamEventReport() : TfrxReport(nullptr) {}
  void DoParamEvent(const String& eventName, Variant& params, bool) override {
    // The argument array starts at 0, so its highest index plus one is the number of arguments. A
    // highest index of 3 is logged as "MemoClick/4".
    calls.push_back(StringToUTF8(eventName) + "/" + std::to_string(VarArrayHighBound(params, 1) + 1));
    // Writes true into the last element, the one these mouse events read back as Modified or
    // Refresh.
    VarArrayPut(params, Variant(true), {VarArrayHighBound(params, 1)});
  }
  std::vector<std::string> calls;
};

TEST_F(frxReportTest, PreviewMouseEventsHandTheirArgumentsToTheViewsScriptHandlers) {
  TParamEventReport report;
  auto* page = new TfrxReportPage(&report);
  auto* memo = new TfrxMemoView(page);
  memo->OnPreviewClick = u"MemoClick";
  memo->OnPreviewDblClick = u"MemoDblClick";
  memo->OnMouseEnter = u"MemoEnter";
  memo->OnMouseLeave = u"MemoLeave";
  memo->OnMouseUp = u"MemoUp";
  TfrxInteractiveEventsParams params;
  bool seenModified = false;
  // Copies the flag as the report's event finds it, which shows that the script handler ran before
  // this event.
  report.OnClickObject = [&](TfrxView*, TMouseButton, TShiftState, bool& modified) { seenModified = modified; };

  bool modified = false;
  // The flag starts as false and the handler sets element 3 of its four arguments, so true can
  // only have come back through the array. The last argument chooses between the single and the
  // double click handler.
  report.DoPreviewClick(memo, mbLeft, TShiftState(), modified, params, false);
  EXPECT_TRUE(modified) << "element 3 comes back as Modified";
  EXPECT_TRUE(seenModified) << "the report's event sees what the handler left";
  report.DoPreviewClick(memo, mbLeft, TShiftState(), modified, params, true);
  report.DoMouseEnter(memo, nullptr, params);
  EXPECT_TRUE(params.Refresh);
  // Cleared between the events, so that each one has to set the flag itself and cannot pass on the
  // result of the one before.
  params.Refresh = false;
  report.DoMouseLeave(memo, 1, 2, nullptr, params);
  EXPECT_TRUE(params.Refresh);
  params.Refresh = false;
  report.DoMouseUp(memo, 1, 2, mbLeft, TShiftState(), params);
  EXPECT_TRUE(params.Refresh);
  // The numbers after the slash fix how many arguments each handler receives. A change here would
  // break report scripts that declare their handlers with these parameters.
  EXPECT_EQ(report.calls, (std::vector<std::string>{"MemoClick/4", "MemoDblClick/4", "MemoEnter/2", "MemoLeave/2",
                                                     "MemoUp/6"}));

  // A view that names no handler runs none.
  auto* quiet = new TfrxMemoView(page);
  // The log is emptied first, so anything found in it at the end can only have come from the view
  // without handlers.
  report.calls.clear();
  report.DoPreviewClick(quiet, mbLeft, TShiftState(), modified, params, false);
  report.DoMouseEnter(quiet, nullptr, params);
  report.DoMouseLeave(quiet, 1, 2, nullptr, params);
  report.DoMouseUp(quiet, 1, 2, mbLeft, TShiftState(), params);
  EXPECT_TRUE(report.calls.empty());
}

}  // namespace
}  // namespace velmora::report
