/*
 * Checks how a report is prepared, shown and exported, and how progress is reported, with stubs in
 * place of the real engine and prepared pages. The fixture installs factories for the stubs, so
 * PrepareReport ends up in the stub engine's Run, which calls whatever callback the test has set.
 * That callback alters the report or throws, and the test then checks that the designed state is
 * back and where the error went. The report creates its engine, pages and progress window itself,
 * so these stubs keep their records in static fields that have to be reset between uses. Later
 * tests cover messages, dataset lists and lookups by name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/ExtCtrls.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxDBSet.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxIOTransports.h"
#include "report/core/frxVariables.h"
#include "report/core/frxScriptServices.h"
#include "script/fsInterpreter.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report::test {
namespace {

// The engine stands in for a run: each test says what the run does to the report.
class TfrxStubRunEngine : public TfrxCustomEngine {
  VELMORA_CLASS(TfrxStubRunEngine, TfrxCustomEngine)

 public:
  explicit TfrxStubRunEngine(TfrxReport* report) : TfrxCustomEngine(report) {}
  // Static because the report makes the engine through a factory and a test has no engine object
  // to set up beforehand. An empty callback means a run that succeeds and changes nothing.
  static inline std::function<bool(TfrxReport&)> onRun;
  static inline Integer runs = 0;
  bool Run(bool, bool, TfrxPage*) override {
    // Counted before the callback, so a run that throws is counted too.
    ++runs;
    return onRun ? onRun(*Report()) : true;
  }
};

class TfrxStubRunPages : public TfrxCustomPreviewPages {
  VELMORA_CLASS(TfrxStubRunPages, TfrxCustomPreviewPages)

 public:
  explicit TfrxStubRunPages(TfrxReport* report) : TfrxCustomPreviewPages(report) {}
  // The fixed count comes back as the maximum of the progress window in the export and print
  // cases, as in "shown 5".
  Integer GetCount() override { return 5; }
  // Does nothing, so pictures recorded in one run are still there in the next and add up.
  void Clear() override {}
  // Holds the last filter passed in; it is there to be compared, to show that the report handed on
  // the same object.
  static inline TfrxCustomExportFilter* exported = nullptr;
  bool Export(TfrxCustomExportFilter* filter) override {
    exported = filter;
    return true;
  }
  static inline std::vector<TfrxPictureView*> pictures;
  void AddPicture(TfrxPictureView* picture) override { pictures.push_back(picture); }
};

class TfrxStubFilter : public TfrxCustomExportFilter {
  VELMORA_CLASS(TfrxStubFilter, TfrxCustomExportFilter)

 public:
  explicit TfrxStubFilter(TComponent* owner) : TfrxCustomExportFilter(owner) {}
};

// Builds a small designed report with known values and offers one routine that spoils them and
// another that checks they are back. Each test gets its own temporary folder.
class frxClassPrepare : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    // Both factories are installed before the report is created.
    SetEngineFactory([](TfrxReport* report) { return std::make_unique<TfrxStubRunEngine>(report); });
    SetPreviewPagesFactory([](TfrxReport* report) { return std::make_unique<TfrxStubRunPages>(report); });
    TfrxStubRunEngine::onRun = nullptr;
    TfrxStubRunEngine::runs = 0;
    // Refuses each request and counts it. The report has a password, so a read-back that asked the
    // user for it would show up in the count.
    previousPrompt_ = SetPasswordPrompt([this](String&) {
      ++prompts_;
      return false;
    });
    folder_ = CreateTempFolder(String(), u"prep");
    report_ = std::make_unique<TfrxReport>(nullptr);
    // Errors are collected in the report instead of being shown or thrown, unless a test picks
    // another mode.
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    auto* page = new TfrxTestPage(report_.get());
    page->SetName(u"Page1");
    auto* memo = new TfrxTestMemoView(page);
    memo->SetName(u"Memo1");
    memo->SetBounds(10, 10, 100, 20);
    memo->Memo().SetText(u"designed");
    // A date with a time part, 46000.5 being noon of its day, and below it a plain double. Both
    // the type and the value must survive saving and reading back.
    report_->Variables()->SetVariables(u"When", VarAsType(Variant(46000.5), varDate));
    report_->Variables()->SetVariables(u"Rate", Variant(0.25));
    report_->ReportOptions()->SetPassword(u"secret");
    report_->PrintOptions()->SetSplicingLine(3);
  }
  void TearDown() override {
    // The report goes first, while its factories are still installed and its folder still exists.
    report_.reset();
    // The prompt captures this fixture, so it must not stay installed once the fixture is gone.
    SetPasswordPrompt(previousPrompt_);
    SetEngineFactory(nullptr);
    SetPreviewPagesFactory(nullptr);
    TfrxStubRunEngine::onRun = nullptr;
    DeleteFolderTree(folder_);
  }
  // Looked up by name at every call, because a read-back replaces the objects and a pointer kept
  // from before the run would no longer be valid.
  TfrxTestMemoView* memo() { return dynamic_cast<TfrxTestMemoView*>(report_->FindObject(u"Memo1")); }

  // What every run below does before its own ending.
  static void changeEverything(TfrxReport& report) {
    auto* memo = dynamic_cast<TfrxTestMemoView*>(report.FindObject(u"Memo1"));
    memo->Memo().SetText(u"changed by the run");
    memo->SetLeft(500);
    // Texts replace a date and a number, so the variables change their type as well as their
    // value.
    report.Variables()->SetVariables(u"When", Variant(u"changed"));
    report.Variables()->SetVariables(u"Rate", Variant(u"changed"));
    // Unlike the other changes this one is meant to last, which is why expectDesignedState does
    // not look at it.
    report.PrintOptions()->SetDuplex(dmVertical);
    report.PrintOptions()->SetSplicingLine(9);
  }

  void expectDesignedState() {
    ASSERT_NE(memo(), nullptr);
    EXPECT_EQ(memo()->Memo().Text(), u"designed\r\n");
    EXPECT_EQ(memo()->Left(), 10);
    // The type is checked apart from the value, so that a plain number equal to the date would not
    // pass.
    EXPECT_EQ(VarType(report_->Variables()->Variables(u"When")), varDate);
    EXPECT_EQ(report_->Variables()->Variables(u"When"), VarAsType(Variant(46000.5), varDate));
    EXPECT_EQ(VarType(report_->Variables()->Variables(u"Rate")), varDouble);
    EXPECT_EQ(report_->PrintOptions()->SplicingLine(), 3);
    EXPECT_EQ(report_->ReportOptions()->Password(), u"secret");
    EXPECT_EQ(prompts_, 0);
  }

  std::unique_ptr<TfrxReport> report_;
  String folder_;
  Integer prompts_ = 0;
  TfrxPasswordPrompt previousPrompt_;
};

TEST_F(frxClassPrepare, TheDesignedStateIsBackAfterTheRun) {
  // The definition can be kept in memory or in a file during the run, and the outcome has to be
  // the same.
  for (bool fileCache : {false, true}) {
    SCOPED_TRACE(fileCache ? "file cache" : "memory");
    report_->EngineOptions()->SetUseFileCache(fileCache);
    report_->EngineOptions()->SetTempDir(folder_);
    Integer begins = 0;
    Integer ends = 0;
    // Set again in each pass because the handlers count into variables of that pass. One
    // preparation must raise each event once, although the definition is read back in between.
    report_->OnBeginDoc = [&](TObject*) { ++begins; };
    report_->OnEndDoc = [&](TObject*) { ++ends; };
    TfrxStubRunEngine::onRun = [](TfrxReport& report) {
      changeEverything(report);
      return true;
    };
    EXPECT_TRUE(report_->PrepareReport());
    EXPECT_EQ(report_->Errors().Count(), 0) << StringToUTF8(report_->Errors().Text());
    expectDesignedState();
    // Duplex keeps what the run left.
    EXPECT_EQ(report_->PrintOptions()->Duplex(), dmVertical);
    EXPECT_FALSE(report_->Reloading());
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    // The saved copy is gone.
    TSearchRec found;
    // FindFirst returns 0 when something matches, so a nonzero result means that no saved file was
    // left in the folder.
    EXPECT_NE(FindFirst(folder_ + u"/*rp*", faAnyFile, found), 0);
    FindClose(found);
    // Otherwise the second pass would start with the value left by the first and prove nothing
    // about its own run.
    report_->PrintOptions()->SetDuplex(dmNone);
  }
}

TEST_F(frxClassPrepare, AForeignExceptionPassesOnAfterTheDefinitionIsBack) {
  // The return type is spelled out because the body only throws; a lambda without it would return
  // void and not fit the callback.
  TfrxStubRunEngine::onRun = [](TfrxReport& report) -> bool {
    changeEverything(report);
    throw std::runtime_error("engine broke");
  };
  // A standard exception is not one of the framework's own, so it reaches the caller instead of
  // the error list. The definition must be restored on this path as well.
  EXPECT_THROW(report_->PrepareReport(), std::runtime_error);
  expectDesignedState();
}

TEST_F(frxClassPrepare, AnUnreadableSavedDefinitionKeepsTheTreeAndIsReported) {
  report_->EngineOptions()->SetUseFileCache(true);
  report_->EngineOptions()->SetTempDir(folder_);
  // Kept on purpose: the same pointer after the run shows that the old objects were left in place
  // and not rebuilt.
  TfrxComponent* before = memo();
  TfrxStubRunEngine::onRun = [this](TfrxReport&) {
    TSearchRec found;
    // The search covers directories too, so the entries for the folder itself and its parent have
    // to be skipped.
    for (bool more = FindFirst(folder_ + u"/*", faAnyFile, found) == 0; more; more = FindNext(found) == 0) {
      if (found.Name == u"." || found.Name == u"..") continue;
      // Creating the file again drops its old contents, and the stream closes at the end of each
      // step, so the spoilt text is on disk before the report reads it. The 11 bytes are an
      // opening tag that is never closed.
      TFileStream spoilt(folder_ + u"/" + found.Name, fmCreate);
      spoilt.WriteBuffer("<TfrxReport", 11);
    }
    FindClose(found);
    return true;
  };
  // The run itself returned true; the false result comes from the failed read-back.
  EXPECT_FALSE(report_->PrepareReport());
  EXPECT_EQ(memo(), before);
  ASSERT_EQ(report_->Errors().Count(), 1);
  EXPECT_TRUE(report_->Errors().Strings(0).starts_with(u"The saved report definition could not be read back: "))
      << StringToUTF8(report_->Errors().Text());
  EXPECT_EQ(report_->ReportOptions()->Password(), u"secret");
}

TEST_F(frxClassPrepare, ErrorsAreShownByTheSilentMode) {
  // Calls the base collection's Add to get an item that has only a name and no dataset object
  // behind it.
  auto* item = static_cast<TfrxDataSetItem*>(report_->DataSets()->TCollection::Add());
  item->SetDataSetName(u"x");
  const String line = u"Dataset \"x\" does not exist";

  report_->EngineOptions()->SetNewSilentMode(simSilent);
  EXPECT_FALSE(report_->PrepareReport());
  ASSERT_EQ(report_->Errors().Count(), 1);
  EXPECT_EQ(report_->Errors().Strings(0), line);
  // The missing dataset is found before the engine is started.
  EXPECT_EQ(TfrxStubRunEngine::runs, 0);

  // In this mode the collected lines are raised as one exception, under a heading and each ending
  // in a line break.
  report_->EngineOptions()->SetNewSilentMode(simReThrow);
  try {
    report_->PrepareReport();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), u"The following error(s) have occured:\r\n" + line + u"\r\n");
  }

  report_->EngineOptions()->SetNewSilentMode(simMessageBoxes);
  ::testing::internal::CaptureStderr();
  // Here the message box text arrives on standard error, which is captured around the call.
  EXPECT_FALSE(report_->PrepareReport());
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("The following error(s) have occured:"), std::string::npos) << shown;
  EXPECT_NE(shown.find(StringToUTF8(line)), std::string::npos) << shown;
}

TEST_F(frxClassPrepare, FrameworkErrorsOfTheRunGoToErrors) {
  // The counterpart of the foreign exception: a framework Exception is turned into an entry in
  // Errors and a false result, and the definition is restored all the same.
  TfrxStubRunEngine::onRun = [](TfrxReport& report) -> bool {
    changeEverything(report);
    throw Exception(u"Memo1: run failed");
  };
  EXPECT_FALSE(report_->PrepareReport());
  ASSERT_EQ(report_->Errors().Count(), 1);
  EXPECT_EQ(report_->Errors().Strings(0), u"Memo1: run failed");
  expectDesignedState();
}

TEST_F(frxClassPrepare, ExpressionsAfterTheRunReadTheReloadedObjects) {
  TfrxStubRunEngine::onRun = [](TfrxReport& report) {
    // Points the script's Self at a memo that the read-back is about to free.
    report.SetSelfValue(report.FindObject(u"Memo1"));
    changeEverything(report);
    return true;
  };
  EXPECT_TRUE(report_->PrepareReport());
  // The objects the run saw are gone; the script sees the ones read back.
  TfrxComponent* self = report_->SelfValue();
  // Either nothing or the newly read memo is accepted, since both avoid the freed object.
  EXPECT_TRUE(self == nullptr || self == memo());
  // The run set Rate to a text, so 0.25 can only come from the restored variables. Reading it
  // through Get and doubling it gives 0.5.
  EXPECT_EQ(report_->Calc(u"Rate"), Variant(0.25));
  EXPECT_EQ(report_->Calc(u"Get('Rate') * 2"), Variant(0.5));
}

// A derived report's script reaches the parent report's names through the parent report
// object, which every read-back after a run frees and makes anew. The script must go back
// to the outer name space it had before the first preparation, never keep the freed one.
TEST_F(frxClassPrepare, ADerivedReportsScriptKeepsItsOuterNamesAcrossPreparations) {
  // The saved base is read into another report below, so it is written without a password.
  report_->ReportOptions()->SetPassword(String());
  TMemoryStream base;
  report_->SaveToStream(&base);
  for (bool withOuter : {true, false}) {
    SCOPED_TRACE(withOuter ? "outer name space" : "none");
    TfrxReport child(nullptr);
    DeriveFromSaved(child, base);
    ASSERT_NE(child.ParentReportObject(), nullptr);
    TfsScriptPtr outer = CreateScript(true);
    // The name exists only in the outer script, so finding 7 proves that the lookup still gets
    // there.
    outer->AddVariable(u"Shift", u"Integer", Variant(7));
    if (withOuter) child.Script()->Parent = outer.get();
    // The second preparation matters because the first one's read-back has already replaced the
    // parent report object.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      ASSERT_TRUE(child.PrepareReport()) << StringToUTF8(child.Errors().Text());
      ASSERT_NE(child.ParentReportObject(), nullptr);
      if (withOuter) {
        EXPECT_EQ(child.Calc(u"Shift"), Variant(7));
      }
      // An unknown name is searched for through the whole chain of outer scripts before it fails,
      // so a link to a freed script would be followed here.
      EXPECT_THROW(child.Calc(u"Nowhere + 1"), Exception);
    }
    // With the parent report gone, the script must be linked straight to the outer name space
    // again, or to nothing in the other case.
    child.SetParentReport(String());
    ASSERT_TRUE(child.PrepareScript());
    if (withOuter) {
      EXPECT_EQ(child.Calc(u"Shift"), Variant(7));
    }
    EXPECT_THROW(child.Calc(u"Nowhere * 2"), Exception);
  }
}

// Every run starts with empty prepared pages, so a report kept between runs (DestroyForms
// off) hands its picture to them in every run, not only in the first.
TEST_F(frxClassPrepare, EveryRunOfAKeptReportStoresThePicture) {
  report_->ReportOptions()->SetPassword(String());
  report_->EngineOptions()->SetDestroyForms(false);
  auto* picture = new TfrxPictureView(report_->FindObject(u"Page1"));
  picture->SetName(u"Picture1");
  // Gives the picture some content, so that there is something to store.
  picture->Picture()->Bitmap().SetSize(4, 4);
  TfrxStubRunEngine::onRun = [](TfrxReport& report) {
    // What the engine does when the band with the picture is printed.
    TfrxPictureView fresh(nullptr);
    // Comparing with a default view makes the picture write out its content, and this is where it
    // is handed to the prepared pages.
    static_cast<TfrxPictureView*>(report.FindObject(u"Picture1"))->Diff(&fresh);
    return true;
  };
  TfrxStubRunPages::pictures.clear();
  for (int run = 1; run <= 2; ++run) {
    ASSERT_TRUE(report_->PrepareReport()) << StringToUTF8(report_->Errors().Text());
    // Expects one entry after the first run and two after the second. The pointer stays the same
    // because the report keeps its objects with DestroyForms off.
    EXPECT_EQ(TfrxStubRunPages::pictures, std::vector<TfrxPictureView*>(run, picture)) << "run " << run;
  }
}

TEST_F(frxClassPrepare, ShowingNeedsAPreview) {
  EXPECT_THROW(report_->ShowPreparedReport(), Exception);
  EXPECT_THROW(report_->ShowReport(), Exception);
  // The failed attempt must not leave the timer on, or a preparation would start later without a
  // preview.
  EXPECT_FALSE(report_->Timer()->Enabled());

  Integer shown = 0;
  // Stands in for the preview window and only counts, so ShowReport returns at once.
  SetPreviewWindowHook([&](TfrxReport* report) {
    EXPECT_EQ(report, report_.get());
    ++shown;
  });
  report_->ShowReport();
  EXPECT_EQ(shown, 1);
  // The preparation waits for the timer, inside the preview's message loop.
  EXPECT_TRUE(report_->Timer()->Enabled());
  EXPECT_EQ(TfrxStubRunEngine::runs, 0);
  // Fires the timer by hand. It must switch itself off, since one request to show means one run.
  report_->Timer()->OnTimer(report_->Timer());
  EXPECT_FALSE(report_->Timer()->Enabled());
  EXPECT_EQ(TfrxStubRunEngine::runs, 1);

  // With old-style progress the run takes place within ShowReport: the count goes up to 2 without
  // the timer being fired.
  report_->SetOldStyleProgress(true);
  report_->ShowReport();
  EXPECT_EQ(TfrxStubRunEngine::runs, 2);
  EXPECT_EQ(shown, 2);
  // The hook refers to a local counter, so it is removed before the test returns.
  SetPreviewWindowHook(nullptr);
}

TEST_F(frxClassPrepare, PagesDatasetsAndExportGoThroughTheReport) {
  TfrxStubFilter filter(nullptr);
  EXPECT_TRUE(report_->Export(&filter));
  EXPECT_EQ(TfrxStubRunPages::exported, &filter);
  // Preparing a single page goes through the engine as well, so it counts as a run.
  EXPECT_TRUE(report_->PreparePage(dynamic_cast<TfrxPage*>(report_->FindObject(u"Page1"))));
  EXPECT_EQ(TfrxStubRunEngine::runs, 1);

  // Owned by the page, so it is freed with the report; the second dataset is deliberately left off
  // the list.
  auto* listed = new TfrxUserDataSet(report_->FindObject(u"Page1"));
  listed->SetUserName(u"Listed");
  report_->DataSets()->Add(listed);
  TfrxUserDataSet other(nullptr);
  EXPECT_EQ(report_->GetAlias(listed), u"Listed");
  EXPECT_EQ(report_->GetAlias(&other), u"(dataset is not included in Report.DataSets)");
  EXPECT_EQ(report_->GetAlias(nullptr), u"");

  // The report made next gets no prepared pages, and exporting from it has to throw.
  SetPreviewPagesFactory(nullptr);
  TfrxReport noPages(nullptr);
  EXPECT_THROW(noPages.Export(&filter), Exception);
}

TEST_F(frxClassPrepare, SettingsStoreFollowsIniFile) {
  EXPECT_EQ(report_->IniFile(), u"\\Software\\Zari Razaziz");
  // The default setting starts with a backslash and gives a registry store, while a file path
  // gives an INI file. The temporary returned by GetIniFile lives until the end of the statement,
  // long enough for the cast.
  EXPECT_NE(dynamic_cast<TRegistryIniFile*>(report_->GetIniFile().get()), nullptr);
  report_->SetIniFile(folder_ + u"/report.ini");
  EXPECT_NE(dynamic_cast<TIniFile*>(report_->GetIniFile().get()), nullptr);
}

// A progress window that keeps what it is told; setting cancelled presses Cancel.
class RecordingProgress : public TfrxProgressWindow {
 public:
  static inline std::vector<String> log;
  static inline bool cancelled = false;
  // Puts the moment of destruction into the log, so a test sees that the window was freed and that
  // this came last.
  ~RecordingProgress() override { log.push_back(u"freed"); }
  void Execute(Integer maxValue, const String& message, bool showCancel, bool showProgress) override {
    log.push_back(Format(u"shown %d '%s' %s %s", {Variant(maxValue), Variant(message), Variant(BoolToStr(showCancel, true)),
                                                  Variant(BoolToStr(showProgress, true))}));
  }
  void SetMessage(const String& value) override { log.push_back(value); }
  void SetPosition(Integer value) override { log.push_back(u"at " + IntToStr(value)); }
  bool Terminated() const override { return cancelled; }
};

// Adds the recording window and event handlers to the prepared fixture, so that both ways of
// following progress can be compared.
class frxReportProgress : public frxClassPrepare {
 protected:
  void SetUp() override {
    frxClassPrepare::SetUp();
    RecordingProgress::log.clear();
    RecordingProgress::cancelled = false;
    SetProgressWindowFactory([] { return std::make_unique<RecordingProgress>(); });
    for (TfrxProgressEvent* event : {&report_->OnProgressStart, &report_->OnProgress, &report_->OnProgressStop}) {
      // The handler is recognised by its address. The name is copied into the lambda because this
      // local ends with the loop step.
      const String kind = event == &report_->OnProgressStart ? u"start" : event == &report_->OnProgress ? u"step" : u"stop";
      *event = [this, kind](TfrxReport* sender, TfrxProgressType type, Integer progress) {
        EXPECT_EQ(sender, report_.get());
        events_.push_back(Format(u"%s %d %d", {Variant(kind), Variant(Integer(type)), Variant(progress)}));
      };
    }
  }
  void TearDown() override {
    SetProgressWindowFactory(nullptr);
    frxClassPrepare::TearDown();
  }
  std::vector<String> events_;
};

TEST_F(frxReportProgress, StepsFireEventsAndShowTheWindowWhereTheyShould) {
  // An empty window list means that no progress window may appear in that case.
  struct Case {
    const char* what;
    TfrxProgressType type;
    bool oldStyle, showProgress, threadSafe, firstPass;
    std::vector<String> window;
  };
  // Exporting and printing use the page count 5 as the maximum and move to position 3. A run has a
  // window only in the old style, with a maximum of 0, no progress bar and no position. The first
  // pass differs from that just in its message.
  const Case cases[] = {
      {"export", ptExporting, false, true, false, false, {u"shown 5 '' True True", u"Exporting page 3", u"at 3", u"freed"}},
      {"print", ptPrinting, false, true, false, false, {u"shown 5 '' True True", u"Printing page 3", u"at 3", u"freed"}},
      {"run", ptRunning, false, true, false, false, {}},
      {"old-style run", ptRunning, true, true, false, false, {u"shown 0 '' True False", u"Preparing page 3", u"freed"}},
      {"first pass", ptRunning, true, true, false, true, {u"shown 0 '' True False", u"First pass: page 3", u"freed"}},
      {"no progress", ptExporting, true, false, false, false, {}},
      {"thread-safe", ptExporting, true, true, true, false, {}},
  };
  for (const auto& c : cases) {
    RecordingProgress::log.clear();
    events_.clear();
    report_->SetOldStyleProgress(c.oldStyle);
    report_->SetShowProgress(c.showProgress);
    report_->EngineOptions()->SetEnableThreadSafe(c.threadSafe);
    // The first-pass case needs double pass switched on and the engine not yet in its final pass;
    // the other cases are the reverse.
    report_->EngineOptions()->SetDoublePass(c.firstPass);
    report_->Engine()->SetFinalPass(!c.firstPass);
    report_->InternalOnProgressStart(c.type);
    report_->InternalOnProgress(c.type, 3);
    // Checked between the step and the stop, because the window exists only from start to stop.
    EXPECT_EQ(report_->ProgressWindow() != nullptr, !c.window.empty()) << c.what;
    report_->InternalOnProgressStop(c.type);
    EXPECT_EQ(report_->ProgressWindow(), nullptr) << c.what;
    EXPECT_EQ(RecordingProgress::log, c.window) << c.what;
    std::vector<String> expected;
    const Variant type(Integer(c.type));
    // Thread-safe mode silences the events as well as the window. Turning progress off hides the
    // window only, so the events still arrive, for instance "step", the type and 3.
    if (!c.threadSafe) {
      expected = {Format(u"start %d 0", {type}), Format(u"step %d 3", {type}), Format(u"stop %d 0", {type})};
    }
    EXPECT_EQ(events_, expected) << c.what;
    EXPECT_FALSE(report_->Terminated()) << c.what;
  }
}

TEST_F(frxReportProgress, CancelStopsTheReportAndMessagesReachAnOldStyleRun) {
  report_->InternalOnProgressStart(ptExporting);
  report_->InternalOnProgress(ptExporting, 1);
  EXPECT_FALSE(report_->Terminated());
  RecordingProgress::cancelled = true;
  // The cancel is noticed at a progress step: the step before it left the report running, and this
  // one ends it.
  report_->InternalOnProgress(ptExporting, 2);
  EXPECT_TRUE(report_->Terminated());
  report_->InternalOnProgressStop(ptExporting);

  report_->SetOldStyleProgress(true);
  report_->InternalOnProgressStart(ptRunning);
  // Drops the line about the window being opened, so that only messages are left to compare.
  RecordingProgress::log.clear();
  report_->SetProgressMessage(u"idle engine");
  // A message gets through only while the engine is running and progress is shown, so the ones
  // sent before and after this state are missing from the log.
  report_->Engine()->SetRunning(true);
  report_->SetProgressMessage(u"Reading data");
  report_->SetShowProgress(false);
  report_->SetProgressMessage(u"hidden");
  report_->Engine()->SetRunning(false);
  EXPECT_EQ(RecordingProgress::log, std::vector<String>{u"Reading data"});
  // Switched back on before the stop, so that the stop runs under the same setting as the start.
  report_->SetShowProgress(true);
  report_->InternalOnProgressStop(ptRunning);
}

// A preview window's status bar: the texts it was given, hints marked.
class StatusWindow : public TComponent, public TfrxPreviewWindowStatus {
 public:
  StatusWindow() : TComponent(nullptr) {}
  void SetMessageText(const String& value, bool isHint) override {
    texts.push_back(isHint ? u"hint: " + value : value);
  }
  std::vector<String> texts;
};

class WindowedPreview : public TfrxCustomPreview {
  VELMORA_CLASS(WindowedPreview, TfrxCustomPreview)

 public:
  // The form is handed in directly; null gives a preview without a window.
  WindowedPreview(TComponent* owner, TComponent* window) : TfrxCustomPreview(owner) { FPreviewForm = window; }
  bool Init(TfrxReport*, TfrxCustomPreviewPages*) override { return true; }
};

TEST_F(frxClassPrepare, ProgressMessagesReachAnOpenPreviewWindow) {
  StatusWindow window;
  WindowedPreview preview(nullptr, &window);
  report_->SetProgressMessage(u"no preview yet", false, false);
  report_->SetPreview(&preview);
  report_->SetProgressMessage(u"Page 2", false, false);
  report_->SetProgressMessage(u"Click to expand", true, false);
  // In thread-safe mode the message must not touch the window.
  report_->EngineOptions()->SetEnableThreadSafe(true);
  report_->SetProgressMessage(u"from a worker", false, false);
  report_->EngineOptions()->SetEnableThreadSafe(false);
  EXPECT_EQ(window.texts, (std::vector<String>{u"Page 2", u"hint: Click to expand"}));

  // A preview without a form: the message is dropped without an error, and the first window's
  // texts stay at two.
  WindowedPreview bare(nullptr, nullptr);
  report_->SetPreview(&bare);
  report_->SetProgressMessage(u"nowhere to go", false, false);
  report_->SetPreview(nullptr);
  EXPECT_EQ(window.texts.size(), 2u);
}

TEST_F(frxClassPrepare, DatasetListsAndTheMainDataset) {
  TfrxUserDataSet users(nullptr), unlisted(nullptr);
  users.SetUserName(u"Users");
  unlisted.SetUserName(u"Unlisted");
  TfrxDBDataset orders(nullptr);
  orders.SetUserName(u"Orders");
  report_->DataSets()->Add(&users);
  report_->DataSets()->Add(&orders);
  report_->EnabledDataSets()->Add(&orders);
  // Pairs each name with its object, so one comparison checks the names, the objects and their
  // order.
  auto names = [](const TStrings& list) {
    std::vector<std::pair<String, TObject*>> result;
    for (Integer i = 0; i < list.Count(); ++i) result.emplace_back(list.Strings(i), list.Objects(i));
    return result;
  };
  using Listed = std::vector<std::pair<String, TObject*>>;

  TStringList list;
  // Shows that the list is emptied before it is filled.
  list.Add(u"stale");
  report_->GetDataSetList(list);
  EXPECT_EQ(names(list), (Listed{{u"Users", &users}, {u"Orders", &orders}}));
  report_->GetDataSetList(list, true);
  EXPECT_EQ(names(list), (Listed{{u"Orders", &orders}})) << "user datasets left out";

  // Without the global list the active datasets are the ones enabled in this report, here only
  // Orders.
  report_->EngineOptions()->SetUseGlobalDataSetList(false);
  report_->GetActiveDataSetList(list);
  EXPECT_EQ(names(list), (Listed{{u"Orders", &orders}}));
  report_->EngineOptions()->SetUseGlobalDataSetList(true);
  unlisted.SetEnabled(false);
  report_->GetActiveDataSetList(list);
  // The global list may hold datasets from elsewhere in the process, so the test looks for single
  // names instead of comparing the whole list.
  EXPECT_GE(list.IndexOf(u"Users"), 0);
  EXPECT_GE(list.IndexOf(u"Orders"), 0);
  EXPECT_EQ(list.IndexOf(u"Unlisted"), -1) << "only enabled datasets";

  // The name is matched without regard to case, and reading it back gives the dataset's own
  // spelling.
  report_->SetDataSetName(u"ORDERS");
  EXPECT_EQ(report_->DataSet(), &orders);
  EXPECT_EQ(report_->DataSetName(), u"Orders");
  {
    // Lives only in this inner block; when it is destroyed the report has to let go of its pointer
    // by itself.
    TfrxUserDataSet shortLived(nullptr);
    shortLived.SetUserName(u"Brief");
    report_->SetDataSet(&shortLived);
    EXPECT_EQ(report_->DataSetName(), u"Brief");
  }
  EXPECT_EQ(report_->DataSet(), nullptr) << "a freed dataset is forgotten";
  report_->SetDataSet(&users);
  report_->SetDotMatrixReport(true);
  report_->DrillState().Add(u"GroupHeader1.1");
  report_->Clear();
  EXPECT_EQ(report_->DataSet(), nullptr);
  EXPECT_EQ(report_->DataSetName(), u"");
  EXPECT_FALSE(report_->DotMatrixReport());
}

// Records the bands the engine is asked to show.
class TfrxBandRecordingEngine : public TfrxCustomEngine {
  VELMORA_CLASS(TfrxBandRecordingEngine, TfrxCustomEngine)

 public:
  using TfrxCustomEngine::TfrxCustomEngine;
  using TfrxCustomEngine::ShowBand;
  // Returns the band without printing it, so the record holds exactly what ShowBandByName passed
  // on.
  TfrxBand* ShowBand(TfrxBand* band) override {
    shown.push_back(band->Name());
    return band;
  }
  std::vector<String> shown;
};

TEST_F(frxClassPrepare, ShowBandByNameShowsOnlyBands) {
  auto* page = new TfrxReportPage(report_.get());
  page->SetName(u"Page2");
  auto* band = new TfrxMasterData(page);
  band->SetName(u"MasterData1");
  TfrxBandRecordingEngine engine(report_.get());
  // Of these names only the first belongs to a band. A memo, a page, an unknown name and an empty
  // one must be passed over without an error.
  for (const String name : {u"MasterData1", u"Memo1", u"Page2", u"nosuch", u""}) engine.ShowBandByName(name);
  EXPECT_EQ(engine.shown, std::vector<String>{u"MasterData1"});
}

TEST_F(frxClassPrepare, DatasetClassesAreRegisteredByName) {
  StartReportCore();
  // GetClass gives null for a name that is not registered, so each class listed has to be known
  // once the report core has started.
  for (const String name : {u"TfrxDBDataset", u"TfrxUserDataSet", u"TfrxReport", u"TfrxReportPage"})
    EXPECT_NE(GetClass(name), nullptr) << StringToUTF8(name);
}

}  // namespace
}  // namespace velmora::report::test
