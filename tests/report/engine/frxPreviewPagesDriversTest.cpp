/*
 * Runs prepared reports through Export and Print and checks, call by call, what the output side
 * was given. A tracing export filter and a recording printer append to text logs, and the expected
 * strings spell out the calls in order. Export tests begin with an old target file and look at it
 * and its folder afterwards. Print tests reach the recorder through a registered printer source
 * and tell pages apart by a tagged view, which reports through process-wide variables. Some tests
 * use the real PDF writer and read its files back with command-line tools.
 */
#include "report/engine/frxPreviewPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/InputDriver.h"
#include "report/core/frxIOTransports.h"
#include "report/core/frxVariables.h"
#include "report/engine/frxProgress.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"
#include "tests/report/engine/EngineFixture.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using velmora::testing::ReadFileBytes;
using velmora::testing::RunCommand;

// ---------------------------------------------------------------------------------------
// Export

// Writes one line per call into its file and keeps the calls in a log.
class TfrxTraceExportFilter : public TfrxCustomExportFilter {
  VELMORA_CLASS(TfrxTraceExportFilter, TfrxCustomExportFilter)

 public:
  // Dialog and progress window start switched off, so a test that wants the dialog step has to
  // turn it on again.
  explicit TfrxTraceExportFilter(TComponent* owner) : TfrxCustomExportFilter(owner) {
    SetShowDialog(false);
    SetShowProgress(false);
  }
  // The call is logged before startResult is looked at, so a refused start still leaves "Start "
  // in the log, but no stream is opened and nothing is written.
  bool Start() override {
    log += "Start ";
    if (!startResult) return false;
    out_ = IOTransport()->GetStream(FileName());
    write("start");
    return true;
  }
  void StartPage(TfrxReportPage*, Integer index) override { log += "StartPage(" + std::to_string(index) + ") "; }
  // The name is logged and written before failOn and terminateOn are compared. The object that
  // fails or stops the run is therefore the last object in the log, and the output already has
  // content that must not reach the target. Failing throws; terminating just sets the report's
  // flag and returns normally, leaving it to Export to notice.
  void ExportObject(TfrxComponent* obj) override {
    const std::string name = StringToUTF8(obj->Name());
    log += name + " ";
    write(name);
    if (name == failOn) throw Exception(u"Disk full while writing " + obj->Name());
    if (name == terminateOn) Report()->SetTerminated(true);
  }
  void FinishPage(TfrxReportPage*, Integer index) override { log += "FinishPage(" + std::to_string(index) + ") "; }
  void Finish() override { log += "Finish "; }
  // No blank follows this entry, so the expected string of a finished export ends exactly here.
  void AfterFinish() override { log += "AfterFinish"; }
  ui::TModalResult ShowModal() override {
    log += "ShowModal ";
    return dialogResult;
  }

  // Grows over successive exports; a test that exports twice clears it in between.
  std::string log;
  bool startResult = true;
  ui::TModalResult dialogResult = ui::mrOk;
  // Name of the object whose export throws. Left empty it matches no named object, and the same
  // holds for terminateOn.
  std::string failOn;
  std::string terminateOn;

 private:
  // Needs the stream that a successful Start stored, so it must not be called before that.
  void write(const std::string& line) {
    const std::string text = line + "\n";
    out_->WriteBuffer(text.data(), static_cast<Integer>(text.size()));
  }
  // Comes from the transport in Start; this class does not delete it.
  TStream* out_ = nullptr;
};

// Gives each test a folder of its own holding one target with known old content. "old export"
// still being there afterwards is the proof that a failed or cancelled run left the target alone.
class ExportDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // reuse the same path, which is why TearDown removes the whole folder.
    folder_ = std::filesystem::temp_directory_path() / ("velmora-export-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    target_ = (folder_ / "out.txt").string();
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // an export begins.
    std::ofstream(target_) << "old export\n";
    filter.SetFileName(UTF8ToString(target_));
    // The event handlers write into the filter's own log, which puts events and filter calls into
    // one sequence that a single comparison can check.
    filter.OnBeforeExport = [this](TObject*) { filter.log += "BeforeExport "; };
    filter.OnBeginExport = [this](TObject*) { filter.log += "BeginExport "; };
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Folder listing beside the target: a partial file would show here.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    return names;
  }

  PreparedReport fixture;
  TfrxTraceExportFilter filter{nullptr};
  std::filesystem::path folder_;
  std::string target_;
};

TEST_F(ExportDriverTest, CallsTheFilterInOrderAndReplacesTheTargetWhenDone) {
  fixture.Run(2, 1);
  EXPECT_TRUE(fixture.Pages().Export(&filter));
  EXPECT_EQ(filter.log,
            "BeforeExport BeginExport Start "
            "StartPage(0) _pagebackground PageHeader1 Shape1 MasterData1 Line1 Picture1 PageFooter1 FinishPage(0) "
            "StartPage(1) _pagebackground PageHeader1 Shape1 MasterData1 Line1 Picture1 PageFooter1 FinishPage(1) "
            "Finish AfterFinish");
  // 22 characters are "start\n" (6) and "_pagebackground\n" (16): the old content is gone and the
  // new file begins with the first two writes.
  EXPECT_EQ(ReadFileBytes(target_).substr(0, 22), "start\n_pagebackground\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"out.txt"});
  // The filter must still name the real target after the run, whatever name the output was written
  // under meanwhile.
  EXPECT_EQ(filter.FileName(), UTF8ToString(target_));
}

TEST_F(ExportDriverTest, PageNumbersHeadersFootersVisibilityAndDataOnlySelectWhatIsSent) {
  fixture.Run(3, 1);
  // Page numbers count from 1 while StartPage gets an index from 0, so "2" has to appear as
  // StartPage(1).
  filter.SetPageNumbers(u"2");
  EXPECT_TRUE(fixture.Pages().Export(&filter));
  EXPECT_NE(filter.log.find("StartPage(1) "), std::string::npos);
  EXPECT_EQ(filter.log.find("StartPage(0)"), std::string::npos);
  EXPECT_EQ(filter.log.find("StartPage(2)"), std::string::npos);

  filter.log.clear();
  filter.SetPageNumbers(u"");
  filter.SetSuppressPageHeadersFooters(true);
  fixture.Pages().Export(&filter);
  const std::string& log = filter.log;
  const auto page1 = log.find("StartPage(1)");
  const auto page2 = log.find("StartPage(2)");
  // Equal first and last positions mean the header was not sent twice. Standing before
  // StartPage(1), it belongs to the first page.
  EXPECT_EQ(log.find("PageHeader1"), log.rfind("PageHeader1"));
  EXPECT_LT(log.find("PageHeader1"), page1);
  EXPECT_EQ(log.find("PageFooter1"), log.rfind("PageFooter1"));
  // The remaining footer comes after StartPage(2), so it is the one of the last page.
  EXPECT_GT(log.find("PageFooter1"), page2);

  PreparedReport hidden;
  // The picture may be shown and printed but not exported. Together with data only, which drops
  // headers, bands, shape and background, this leaves Line1 as the one object sent.
  hidden.picture->SetVisibility(TfrxVisibilityTypes{vsPreview, vsPrint});
  hidden.Run(1, 1);
  filter.log.clear();
  filter.SetSuppressPageHeadersFooters(false);
  filter.SetDataOnly(true);
  EXPECT_TRUE(hidden.Pages().Export(&filter));
  EXPECT_EQ(filter.log, "BeforeExport BeginExport Start StartPage(0) Line1 FinishPage(0) Finish AfterFinish");
}

TEST_F(ExportDriverTest, NothingWrittenWhenStartFailsOrTheDialogIsCancelled) {
  fixture.Run(2, 1);
  filter.startResult = false;
  EXPECT_FALSE(fixture.Pages().Export(&filter));
  // A refused start ends the run at once: no page is opened, and neither Finish nor AfterFinish is
  // called.
  EXPECT_EQ(filter.log, "BeforeExport BeginExport Start ");
  filter.startResult = true;
  filter.log.clear();
  filter.SetShowDialog(true);
  filter.dialogResult = ui::mrCancel;
  EXPECT_FALSE(fixture.Pages().Export(&filter));
  // The dialog comes after BeforeExport and ahead of BeginExport, so a cancel there means that
  // BeginExport is not fired and Start is not reached.
  EXPECT_EQ(filter.log, "BeforeExport ShowModal ");
  EXPECT_EQ(ReadFileBytes(target_), "old export\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"out.txt"});
}

TEST_F(ExportDriverTest, AFailingObjectFinishesThePageReportsAndKeepsTheOldTarget) {
  fixture.Run(2, 1);
  // With this mode the error text is expected on stderr, which is captured around the Export call.
  fixture.report->EngineOptions()->SetNewSilentMode(simMessageBoxes);
  filter.failOn = "Line1";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(fixture.Pages().Export(&filter));
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("The following error(s) have occured:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Disk full while writing Line1"), std::string::npos) << shown;
  // Line1 throws after logging itself. Picture1, PageFooter1 and the second page are skipped, yet
  // the closing calls still come, so a filter can release what it opened in Start and StartPage.
  EXPECT_EQ(filter.log,
            "BeforeExport BeginExport Start StartPage(0) _pagebackground PageHeader1 Shape1 MasterData1 Line1 "
            "FinishPage(0) Finish AfterFinish");
  // The failure is recorded once, not again by the closing calls.
  EXPECT_EQ(fixture.report->Errors().Count(), 1);
  EXPECT_EQ(ReadFileBytes(target_), "old export\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"out.txt"});
}

TEST_F(ExportDriverTest, TerminatedStopsAfterTheCurrentObjectWithoutAPartialFile) {
  fixture.Run(3, 1);
  // The flag is raised inside ExportObject. MasterData1 is thus still complete, and the stop takes
  // effect before Line1 is sent; the closing calls run as they do after an error.
  filter.terminateOn = "MasterData1";
  EXPECT_FALSE(fixture.Pages().Export(&filter));
  EXPECT_EQ(filter.log,
            "BeforeExport BeginExport Start StartPage(0) _pagebackground PageHeader1 Shape1 MasterData1 "
            "FinishPage(0) Finish AfterFinish");
  EXPECT_EQ(ReadFileBytes(target_), "old export\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"out.txt"});
}

// Page numbers beyond the report name no page: a range is cut to the report, and numbers
// that name no page at all write nothing and say so rather than exporting every page.
TEST_F(ExportDriverTest, PageNumbersBeyondTheReportExportNoPage) {
  struct Case {
    const char16_t* numbers;
    bool exported;
    std::string pages;
  };
  // With three pages, "2-3,7" loses the 7 and keeps indexes 1 and 2, while "7" and "4-9" select
  // nothing and make Export answer False.
  const Case cases[] = {
      {u"2-3,7", true, "StartPage(1) StartPage(2) "},
      {u"7", false, ""},
      {u"4-9", false, ""},
  };
  fixture.Run(3, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.numbers));
    filter.log.clear();
    // The first case replaces the target with a real export, so the old content is put back before
    // each run.
    std::ofstream(target_) << "old export\n";
    filter.SetPageNumbers(c.numbers);
    EXPECT_EQ(fixture.Pages().Export(&filter), c.exported);
    std::string pages;
    // Collects each "StartPage(n) " with its trailing blank. If the entry starts at 30 and its
    // blank is at 42, 42 + 1 - 30 takes 13 characters.
    for (std::size_t at = filter.log.find("StartPage"); at != std::string::npos; at = filter.log.find("StartPage", at + 1))
      pages += filter.log.substr(at, filter.log.find(' ', at) + 1 - at);
    EXPECT_EQ(pages, c.pages);
    // A successful export has replaced the target, so the checks below hold for refused selections
    // only.
    if (c.exported) continue;
    EXPECT_EQ(ReadFileBytes(target_), "old export\n");
    EXPECT_NE(StringToUTF8(fixture.report->Errors().Text()).find("No page of the report"), std::string::npos);
  }
}

// A cancelled export leaves the report's stop flag set; saving the prepared pages after it
// still writes them all, and a file read back holds every page.
TEST_F(ExportDriverTest, ASaveAfterACancelledExportWritesEveryPage) {
  fixture.Run(3, 1);
  filter.terminateOn = "MasterData1";
  ASSERT_FALSE(fixture.Pages().Export(&filter));
  // Makes sure the save really starts with the stop flag set; otherwise the test would prove
  // nothing about it.
  ASSERT_TRUE(fixture.report->Terminated());
  const std::string saved = (folder_ / "saved.fp3").string();
  ASSERT_NO_THROW(fixture.Pages().SaveToFile(UTF8ToString(saved)));
  EXPECT_FALSE(fixture.report->Terminated());
  // A second report reads the file, so the count of 3 cannot come from pages still held in memory.
  PreparedReport loaded;
  ASSERT_TRUE(loaded.Pages().LoadFromFile(UTF8ToString(saved)));
  EXPECT_EQ(loaded.Pages().Count(), 3);
  // grep -o puts each match on a line of its own, so wc counts page elements even when several
  // share one line of the file. The exit code is that of wc, so it is the number that shows
  // whether anything was found.
  const auto pages = RunCommand("grep -o '<page0' '" + saved + "' | wc -l");
  ASSERT_EQ(pages.exitCode, 0) << pages.output;
  EXPECT_EQ(pages.output, "3\n");
}

// A long export as the application runs it, through the PDF writer with its progress
// window, after a short one as the daily close makes two: every page is announced and
// moves the bar, the form behind stays disabled throughout and active again after; Cancel
// pressed in the window stops the export at the page it was pressed on and leaves no file.
TEST_F(ExportDriverTest, AThreeHundredPageExportShowsItsProgressAndCancelLeavesNoFile) {
  ui::TApplication app(nullptr);
  // Stands in for the form behind the export. It must be shown first, since the test checks that
  // it is active again once the progress window has gone.
  auto* owner = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  owner->Show();
  fixture.Run(300, 1);
  TfrxReport& report = *fixture.report;
  TfrxPDFExport pdf(nullptr);
  pdf.SetShowDialog(false);
  pdf.SetShowProgress(true);
  const std::string target = (folder_ / "days.pdf").string();
  pdf.SetFileName(UTF8ToString(target));
  // The short export covers one page and runs before the progress handlers are set, so it adds
  // nothing to events or steps.
  pdf.SetPageNumbers(u"1");
  ASSERT_TRUE(fixture.Pages().Export(&pdf));
  EXPECT_TRUE(owner->Enabled());
  EXPECT_EQ(ui::Screen().ActiveForm(), owner);
  // An empty selection means the whole report, which undoes the "1" of the short export.
  pdf.SetPageNumbers(String());
  std::vector<std::string> events;
  std::vector<Integer> steps;
  // Progress pages count from 1, so 0 matches none and the first long run is not cancelled.
  Integer cancelAt = 0;
  report.OnProgressStart = [&](TfrxReport*, TfrxProgressType type, Integer) {
    events.push_back("start " + std::to_string(type));
  };
  report.OnProgressStop = [&](TfrxReport*, TfrxProgressType type, Integer) {
    events.push_back("stop " + std::to_string(type));
  };
  // Runs inside the export, once for each page, while the progress window is up. A failed ASSERT
  // in here leaves just this handler; the export itself goes on.
  report.OnProgress = [&](TfrxReport*, TfrxProgressType type, Integer page) {
    EXPECT_EQ(type, ptExporting);
    steps.push_back(page);
    // Gives null if the active form is some other form, so this also checks that the progress
    // window has the focus.
    auto* window = dynamic_cast<TfrxProgress*>(ui::Screen().ActiveForm());
    ASSERT_NE(window, nullptr) << "page " << page;
    ASSERT_FALSE(owner->Enabled()) << "page " << page;
    // The window still shows the page before this one.
    if (page == 2) {
      EXPECT_EQ(window->Message(), u"Exporting page 1");
      EXPECT_TRUE(window->Bar().Visible());
      EXPECT_EQ(window->Bar().Max(), 300);
      EXPECT_EQ(window->Bar().Position(), 1);
    }
    // The handler is called before the bar moves, so at the last page it stands at 299, not 300.
    if (page == 300) {
      EXPECT_EQ(window->Bar().Position(), 299);
    }
    // Cancel is pressed through the window's input from within the handler, in the middle of the
    // export, as a user would do it.
    if (page == cancelAt) ui::TInputDriver(*window).Click(window->CancelB());
  };

  ASSERT_TRUE(fixture.Pages().Export(&pdf));
  // The size is checked first, with an ASSERT, because the next loop expects exactly the pages 1
  // to 300 in order.
  ASSERT_EQ(steps.size(), 300u);
  for (std::size_t i = 0; i < steps.size(); ++i) ASSERT_EQ(steps[i], static_cast<Integer>(i + 1));
  // The progress type is logged as its number. One start and one stop mean that the run is
  // announced as a whole, not page by page.
  EXPECT_EQ(events, (std::vector<std::string>{"start 1", "stop 1"}));
  EXPECT_EQ(report.ProgressWindow(), nullptr);
  EXPECT_TRUE(owner->Enabled());
  EXPECT_EQ(ui::Screen().ActiveForm(), owner);
  const auto pages = velmora::testing::RunCommand("qpdf --show-npages '" + target + "'");
  ASSERT_EQ(pages.exitCode, 0) << pages.output;
  EXPECT_EQ(pages.output, "300\n");

  // Without removing the finished PDF, the folder listing at the end could not tell whether the
  // cancelled run had left a file.
  std::filesystem::remove(target);
  steps.clear();
  events.clear();
  cancelAt = 150;
  EXPECT_FALSE(fixture.Pages().Export(&pdf));
  // Page 150 is the last one announced: the press takes effect before page 151 begins.
  EXPECT_EQ(steps.back(), 150);
  EXPECT_EQ(steps.size(), 150u);
  EXPECT_EQ(events, (std::vector<std::string>{"start 1", "stop 1"}));
  EXPECT_TRUE(report.Terminated());
  EXPECT_TRUE(owner->Enabled());
  EXPECT_EQ(listing(), std::vector<std::string>{"out.txt"});
}

// The real engine, text object and PDF writer: a page footer that counts the pages.
using PagedPdfExportTest = EngineReportTest;

TEST_F(PagedPdfExportTest, EveryExportedPageKnowsThePageCount) {
  StartReportPdf();
  auto* footer = AddBand<TfrxPageFooter>(u"PageFooter1", 180, 20);
  // The total is not known while the first pages are being laid out, so finding "of 3" on page 1
  // shows that it is filled in later.
  TfrxMemoView* pageNo = AddMemo(footer, u"Page [Page#] of [TotalPages#]");
  pageNo->SetWidth(300);
  pageNo->Font()->SetName(u"Liberation Sans");
  AddBand<TfrxMasterData>(u"MasterData1", 40, 20)->SetRowCount(20);
  Prepare();
  // The loop below and the expected "of 3" rest on the 20 rows giving exactly three pages, so
  // anything else ends the test here.
  ASSERT_EQ(Prepared().Count(), 3);
  velmora::testing::TempFile target("", ".pdf");
  TfrxPDFExport filter(nullptr);
  filter.SetShowDialog(false);
  filter.SetFileName(UTF8ToString(target.Path()));
  ASSERT_TRUE(Prepared().Export(&filter));
  for (int page = 1; page <= 3; ++page) {
    const std::string number = std::to_string(page);
    // Equal -f and -l limit the text to one page, so a footer cannot be found on the wrong one.
    // The lone dash sends the text to standard output, and 2>&1 adds the tool's errors to the
    // failure message.
    const auto text = RunCommand("pdftotext -f " + number + " -l " + number + " '" + target.Path() + "' - 2>&1");
    ASSERT_EQ(text.exitCode, 0) << text.output;
    EXPECT_NE(text.output.find("Page " + number + " of 3"), std::string::npos) << text.output;
  }
}

// ---------------------------------------------------------------------------------------
// Print

// What a recording printer saw; the printer list owns the printer, the test this record.
struct PrinterRecord {
  // A printed side appears as "[] ", blank or not. A "[" without its "]" is a page that was begun
  // but not ended.
  std::string log;
  // One entry per SetPrintParams call: paper size, P or L, bin, duplex and copies, as in "9P bin7
  // d1 x1; ".
  std::string params;
  // The printer's FileName at each BeginDoc.
  std::vector<String> files;
  // Counts down at the end of each page and stops the report on reaching 0; a value of 0 from the
  // start means no stop. A positive value needs report to be set.
  Integer terminateAfterPages = 0;
  TfrxReport* report = nullptr;
  // Per printed page: the texts drawn on it, joined, and the font heights they were drawn in.
  std::vector<std::string> pageTexts;
  std::vector<std::vector<Integer>> fontHeights;
  // False: the printer fails to open, as a printer gone from the system does.
  bool opens = true;
};

// Records every call; each page goes to a metafile of its own.
class TRecordingPrinter : public TfrxCustomPrinter {
 public:
  // Keeps a reference, so the record must outlive the printer made for it.
  explicit TRecordingPrinter(PrinterRecord& record) : TfrxCustomPrinter(u"Recorder", u""), record_(record) {}
  // Returning early leaves the printer uninitialized, which the print run has to turn into an
  // error message. Otherwise it is an A4 printer with 600 dots per inch, the figure behind the
  // offsets and font heights expected below.
  void Init() override {
    if (!record_.opens) return;
    SetDPI(TPoint{600, 600});
    FPaperWidth = 210;
    FPaperHeight = 297;
    FDefPaperWidth = 210;
    FDefPaperHeight = 297;
    FInitialized = true;
  }
  void Abort() override { record_.log += "Abort "; }
  void BeginDoc() override {
    record_.log += "BeginDoc ";
    record_.files.push_back(FileName());
  }
  void BeginPage() override {
    record_.log += "[";
    page_ = std::make_unique<graphics::TMetafileCanvas>(metafile_, 0);
  }
  // The canvas is destroyed before the metafile's records are read, and PageCanvas gives null
  // until the next BeginPage. A page without text still adds an empty entry, so the index into
  // pageTexts and fontHeights matches the printed page.
  void EndPage() override {
    page_.reset();
    std::string text;
    std::vector<Integer> heights;
    for (const graphics::TDrawRecord& drawn : metafile_.Records()) {
      if (drawn.Kind != graphics::TDrawKind::ExtTextOut) continue;
      text += StringToUTF8(drawn.Text);
      heights.push_back(drawn.Font.Height);
    }
    record_.pageTexts.push_back(text);
    record_.fontHeights.push_back(heights);
    record_.log += "] ";
    // With 3, the counter reaches 0 at the end of the third page. The stop is raised after "] " is
    // logged, so that page counts as drawn. The first test keeps the counter from going below 0.
    if (record_.terminateAfterPages > 0 && --record_.terminateAfterPages == 0) record_.report->SetTerminated(true);
  }
  void EndDoc() override { record_.log += "EndDoc"; }
  void BeginRAWDoc() override {}
  void EndRAWDoc() override {}
  void WriteRAWDoc(const AnsiString&) override {}
  // A known paper size overrides the given width and height and is turned for landscape, so A4
  // becomes 297 x 210. A size that is not found is not swapped.
  void SetViewParams(Integer paperSize, Extended width, Extended height, TPrinterOrientation orientation) override {
    Extended w = width;
    Extended h = height;
    if (FindPaperDimensions(paperSize, w, h) && orientation == poLandscape) std::swap(w, h);
    FPaper = paperSize;
    FPaperWidth = w;
    FPaperHeight = h;
    FOrientation = orientation;
  }
  void SetPrintParams(Integer paperSize, Extended width, Extended height, TPrinterOrientation orientation, Integer bin,
                      Integer duplex, Integer copies) override {
    SetViewParams(paperSize, width, height, orientation);
    record_.params += std::to_string(paperSize) + (orientation == poLandscape ? "L" : "P") + " bin" + std::to_string(bin) +
              " d" + std::to_string(duplex) + " x" + std::to_string(copies) + "; ";
  }
  bool PropertiesDlg() override { return false; }
  TCanvas* PageCanvas() override { return page_.get(); }

 private:
  PrinterRecord& record_;
  // Declared before page_, which draws into it. Members are destroyed in reverse order, so a page
  // left open by a failed drawing goes before its metafile.
  graphics::TMetafile metafile_;
  std::unique_ptr<graphics::TMetafileCanvas> page_;
};

// A view that logs its page mark (its Tag), the x offset it is drawn at and the print scale.
struct DrawTrace {
  std::vector<NativeInt> marks;
  std::vector<Extended> offsets;
  std::vector<Extended> scales;
};
// Where TfrxMarkView reports its drawing; null switches the recording off. It points into the
// running test, so TearDown has to reset it.
DrawTrace* drawTrace = nullptr;
// Read without a null check whenever drawTrace is set, so the two are set together.
TfrxPreviewPages* drawnPages = nullptr;
// The page mark whose drawing fails, 0 for none.
NativeInt failingMark = 0;

class TfrxMarkView : public TfrxView {
  VELMORA_CLASS(TfrxMarkView, TfrxView)

 public:
  explicit TfrxMarkView(TComponent* owner) : TfrxView(owner) {}
  // The failure is tested first, so a mark that fails leaves no entry in the trace. The scale is
  // read from the pages at drawing time, which is how a scale that lasts for one run can be seen
  // at all.
  void Draw(TCanvas&, Extended, Extended, Extended offsetX, Extended) override {
    if (failingMark != 0 && Tag() == failingMark) throw Exception(u"The picture cannot be drawn");
    if (drawTrace == nullptr) return;
    drawTrace->marks.push_back(Tag());
    drawTrace->offsets.push_back(offsetX);
    drawTrace->scales.push_back(drawnPages->PrintScale());
  }
};

std::string marks(const DrawTrace& trace) {
  std::string text;
  for (NativeInt mark : trace.marks) text += std::to_string(mark) + " ";
  return text;
}

// Puts a mark into the page header and makes the recorder the system's one printer. Marks then
// show which pages were drawn and in what order, and the printer log shows how many sides they
// took.
class PrintDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClasses({&TfrxMarkView::StaticClass()});
    mark = new TfrxMarkView(fixture.header);
    mark->SetName(u"Mark1");
    mark->SetBounds(300, 5, 10, 10);
    // Tags the mark with the page number counted from 1, which leaves 0 free to mean no failing
    // page.
    fixture.beforePage = [this](Integer page) { mark->SetTag(page + 1); };
    // The recorder stops the run through this pointer when terminateAfterPages runs out.
    printer.report = fixture.report.get();
    offer(printer);
    SetPrintDialogHook(nullptr);
    options().SetShowDialog(false);
    drawTrace = &trace;
    drawnPages = &fixture.Pages();
  }
  // The printer source and the trace pointer refer to members of this test, and both they and the
  // dialog hook outlive it, so they are reset here before the members go.
  void TearDown() override {
    drawTrace = nullptr;
    failingMark = 0;
    RegisterPrinterSource({});
    SetPrintDialogHook(nullptr);
  }
  TfrxPrintOptions& options() { return *fixture.report->PrintOptions(); }
  // A printing system with one recording printer, its default.
  static void offer(PrinterRecord& record) {
    RegisterPrinterSource({[&record] {
                             std::vector<std::unique_ptr<TfrxCustomPrinter>> printers;
                             printers.push_back(std::make_unique<TRecordingPrinter>(record));
                             return printers;
                           },
                           [] { return String(u"Recorder"); }});
  }

  PreparedReport fixture;
  TfrxMarkView* mark = nullptr;
  PrinterRecord printer;
  DrawTrace trace;
};

TEST_F(PrintDriverTest, EvenPagesInReverse) {
  fixture.Run(4, 1);
  options().SetPrintPages(ppEven);
  options().SetReverse(true);
  EXPECT_TRUE(fixture.Pages().Print());
  // Pages 2 and 4 pass the even filter, and reversing gives 4 before 2.
  EXPECT_EQ(marks(trace), "4 2 ");
  EXPECT_EQ(printer.log, "BeginDoc [] [] EndDoc");
}

TEST_F(PrintDriverTest, CollatedDuplexCopiesStartOnANewSheet) {
  fixture.design->SetDuplex(dmVertical);
  fixture.Run(3, 1);
  options().SetCopies(2);
  options().SetCollate(true);
  EXPECT_TRUE(fixture.Pages().Print());
  EXPECT_EQ(marks(trace), "1 2 3 1 2 3 ");
  // Three pages and one blank side per copy.
  EXPECT_EQ(printer.log, "BeginDoc [] [] [] [] [] [] [] [] EndDoc");
  // The run repeats the pages itself, so the printer is asked for one copy; asking it for two
  // would double them. The blank sides need no parameters of their own.
  EXPECT_EQ(printer.params, "9P bin7 d1 x1; ");
}

// The pages of each document the printer was given, in order.
std::vector<int> documentPages(const std::string& log) {
  std::vector<int> pages;
  // There is no step expression: at moves to the next "BeginDoc" at the end of the body and
  // becomes npos after the last. "BeginDoc [] [] EndDoc" gives {2}, an empty log an empty list.
  for (std::size_t at = log.find("BeginDoc"); at != std::string::npos;) {
    const std::size_t next = log.find("BeginDoc", at + 1);
    const std::string document = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
    pages.push_back(static_cast<int>(std::count(document.begin(), document.end(), '[')));
    at = next;
  }
  return pages;
}

// Collated copies are one document, in every print mode: a stop at any point leaves
// nothing printed, and no copy's document is begun over an earlier one.
TEST_F(PrintDriverTest, CollatedCopiesAreOneDocument) {
  fixture.Run(2, 1);
  options().SetCollate(true);
  for (const TfrxPrintMode mode : {pmDefault, pmJoin}) {
    int sheetsOfOneCopy = 0;
    // One copy has to come first, because its sheet count is the measure for the run with three.
    for (const Integer copies : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << ", copies " << copies);
      printer.log.clear();
      options().SetPrintMode(mode);
      options().SetCopies(copies);
      EXPECT_TRUE(fixture.Pages().Print());
      const std::vector<int> documents = documentPages(printer.log);
      ASSERT_EQ(documents.size(), 1u) << printer.log;
      if (copies == 1) sheetsOfOneCopy = documents[0];
      EXPECT_EQ(documents[0], copies * sheetsOfOneCopy) << printer.log;
      // "EndDoc" has 6 letters, so its first occurrence sitting 6 from the end means there is one
      // and nothing follows it.
      EXPECT_EQ(printer.log.find("EndDoc"), printer.log.size() - 6) << printer.log;
    }
  }
}

// A print the user stops says so and answers False: the document is aborted, also when its
// last page was drawn, with every collated copy in it.
TEST_F(PrintDriverTest, AStoppedPrintSaysWhatWasPrinted) {
  struct Case {
    Integer copies;
    bool collate;
    Integer stopAfterPages;
    std::string log;
    const char16_t* said;
  };
  // The second case stops after the last page has been drawn and still counts as cancelled. In the
  // third, the fourth page is the first page of the second copy, and the finished first copy is
  // dropped with it.
  const Case cases[] = {
      {1, false, 1, "BeginDoc [] Abort EndDoc", u"Printing was cancelled: nothing was printed."},
      {1, false, 3, "BeginDoc [] [] [] Abort EndDoc", u"Printing was cancelled: nothing was printed."},
      {3, true, 4, "BeginDoc [] [] [] [] Abort EndDoc", u"Printing was cancelled: nothing was printed."},
  };
  fixture.Run(3, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    printer.log.clear();
    // Set anew for each case because the printer counts it down to 0. The stop flag of the case
    // before must not end the next run early.
    printer.terminateAfterPages = c.stopAfterPages;
    options().SetCopies(c.copies);
    options().SetCollate(c.collate);
    rtl::TScriptedMessageBoxes boxes;
    EXPECT_FALSE(fixture.Pages().Print());
    EXPECT_EQ(printer.log, c.log);
    const std::vector<rtl::TMessageBoxRequest> shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, c.said);
  }
}

// Only odd or only even page numbers of a selection without such pages print nothing, say
// so and answer False; a selection with such pages prints those.
TEST_F(PrintDriverTest, OddOrEvenOnlyOfAPageSelectionWithoutSuchNumbersPrintsNothing) {
  struct Case {
    Integer pages;
    const char16_t* numbers;
    TfrxPrintPages which;
    std::string marks;
    const char16_t* said;  // nullptr: printed
  };
  // Odd and even go by the page's number in the report, not its place in the selection: "2-3" with
  // odd prints page 3, the second one chosen.
  const Case cases[] = {
      {4, u"2", ppOdd, "", u"Nothing to print: no page chosen has an odd number."},
      {4, u"1,3", ppEven, "", u"Nothing to print: no page chosen has an even number."},
      {1, u"", ppEven, "", u"Nothing to print: no page chosen has an even number."},
      {4, u"2-3", ppOdd, "3 ", nullptr},
      {4, u"", ppEven, "2 4 ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.numbers));
    fixture.Run(c.pages, 1);
    trace = DrawTrace{};
    printer.log.clear();
    options().SetPageNumbers(c.numbers);
    options().SetPrintPages(c.which);
    rtl::TScriptedMessageBoxes boxes;
    EXPECT_EQ(fixture.Pages().Print(), c.said == nullptr);
    EXPECT_EQ(marks(trace), c.marks);
    const std::vector<rtl::TMessageBoxRequest> shown = boxes.Shown();
    if (c.said == nullptr) {
      EXPECT_TRUE(shown.empty());
      continue;
    }
    // The selection is found empty before a document is begun, so the printer sees nothing at all.
    EXPECT_EQ(printer.log, "");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, c.said);
  }
}

TEST_F(PrintDriverTest, EachPrintedPageFiresOnPrintPageWithItsCopyAndReportsItsProgress) {
  fixture.Run(2, 1);
  options().SetCopies(2);
  options().SetCollate(true);
  TfrxReport& report = *fixture.report;
  std::string log;
  report.OnPrintPage = [&](TfrxReportPage* page, Integer copy) {
    EXPECT_NE(page, nullptr);
    log += "copy " + std::to_string(copy) + "; ";
  };
  report.OnProgressStart = [&](TfrxReport*, TfrxProgressType type, Integer) {
    log += "start " + std::to_string(type) + "; ";
  };
  report.OnProgress = [&](TfrxReport*, TfrxProgressType type, Integer page) {
    log += "printed " + std::to_string(type) + ":" + std::to_string(page) + "; ";
  };
  report.OnProgressStop = [&](TfrxReport*, TfrxProgressType type, Integer) {
    log += "stop " + std::to_string(type);
  };
  EXPECT_TRUE(fixture.Pages().Print());
  // OnPrintPage fires before the progress of the same page. Copies count from 1, and the page
  // number starts again with each collated copy.
  EXPECT_EQ(log,
            "start 2; copy 1; printed 2:1; copy 1; printed 2:2; copy 2; printed 2:1; copy 2; printed 2:2; stop 2");
}

TEST_F(PrintDriverTest, PrintParametersAreSentOnlyWhenThePageNeedsOthers) {
  // Just the pages after the first take bin 15, so page 2 differs from page 1 and page 3 does not
  // differ from page 2.
  fixture.design->SetBinOtherPages(15);
  fixture.Run(3, 1);
  options().SetCollate(false);
  options().SetCopies(2);
  EXPECT_TRUE(fixture.Pages().Print());
  // Three pages give two entries, as page 3 needs nothing new. Uncollated copies are left to the
  // printer as x2, unlike collated ones, which the run repeats with x1.
  EXPECT_EQ(printer.params, "9P bin7 d0 x2; 9P bin15 d0 x2; ");
}

struct SplitCase {
  Extended pageWidth;
  int sheets;
};

TEST_F(PrintDriverTest, SplitPrintsALargePageOnAsManySheetsAsTheRuleGives) {
  options().SetPrintMode(pmSplit);
  options().SetPrintOnSheet(9);
  options().SetSplicingLine(0);
  // On A4, 420 mm is exactly two widths of 210. An excess of 5 mm does not add a sheet, while one
  // of 20 mm does.
  for (const SplitCase& c : {SplitCase{420, 2}, SplitCase{425, 2}, SplitCase{440, 3}}) {
    fixture.design->SetPaperWidth(c.pageWidth);
    fixture.design->SetPaperHeight(297);
    fixture.Run(1, 1);
    printer.log.clear();
    EXPECT_TRUE(fixture.Pages().Print());
    std::string expected = "BeginDoc ";
    for (int i = 0; i < c.sheets; ++i) expected += "[] ";
    EXPECT_EQ(printer.log, expected + "EndDoc") << c.pageWidth;
  }
}

TEST_F(PrintDriverTest, JoinPutsTwoA5PagesOnEachLandscapeA4Sheet) {
  fixture.design->SetPaperSize(11);
  fixture.Run(4, 1);
  options().SetPrintMode(pmJoin);
  options().SetPrintOnSheet(9);
  EXPECT_TRUE(fixture.Pages().Print());
  EXPECT_EQ(printer.log, "BeginDoc [] [] EndDoc");
  EXPECT_EQ(printer.params, "9L bin7 d0 x1; ");
  EXPECT_EQ(marks(trace), "1 2 3 4 ");
  ASSERT_EQ(trace.offsets.size(), 4u);
  // An A5 page is 148 mm wide, so the second page on a sheet starts 148 * 600 / 25.4, about 3496
  // dots, further right.
  EXPECT_NEAR(static_cast<double>(trace.offsets[1] - trace.offsets[0]), 148 * 600 / 25.4, 0.01);
  // The third page opens the second sheet and is back at the left position.
  EXPECT_NEAR(static_cast<double>(trace.offsets[2]), static_cast<double>(trace.offsets[0]), 0.01);
}

// Several pages a sheet: each page prints once per copy, whole copies one after another when
// collated, else each page's copies side by side, going on onto the next sheet.
TEST_F(PrintDriverTest, JoinPrintsEachPageOncePerCopy) {
  struct Case {
    Integer paperSize;  // A4: one page a sheet, A5: two
    Integer copies;
    bool collate;
    std::string marks;
    int sheets;
  };
  // On A5, three uncollated copies make 9 pages, 4.5 sheets rounded up to 5. Collated copies do
  // not share a sheet: three pages take two sheets per copy, so two copies take 4 and not 3.
  const Case cases[] = {
      {9, 1, false, "1 2 3 ", 3},
      {9, 2, false, "1 1 2 2 3 3 ", 6},
      {9, 2, true, "1 2 3 1 2 3 ", 6},
      {11, 1, true, "1 2 3 ", 2},
      {11, 2, false, "1 1 2 2 3 3 ", 3},
      {11, 3, false, "1 1 1 2 2 2 3 3 3 ", 5},
      {11, 2, true, "1 2 3 1 2 3 ", 4},
      {11, 3, true, "1 2 3 1 2 3 1 2 3 ", 6},
  };
  options().SetPrintMode(pmJoin);
  options().SetPrintOnSheet(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "paper " << c.paperSize << ", copies " << c.copies
                                      << (c.collate ? ", collated" : ""));
    fixture.design->SetPaperSize(c.paperSize);
    fixture.Run(3, 1);
    trace = DrawTrace{};
    printer.log.clear();
    options().SetCopies(c.copies);
    options().SetCollate(c.collate);
    EXPECT_TRUE(fixture.Pages().Print());
    EXPECT_EQ(marks(trace), c.marks);
    EXPECT_EQ(documentPages(printer.log), std::vector<int>{c.sheets}) << printer.log;
  }
}

TEST_F(PrintDriverTest, ScaledPrintingSetsThePrintScaleForItsRunOnly) {
  fixture.Run(1, 1);
  options().SetPrintMode(pmScale);
  options().SetPrintOnSheet(11);
  EXPECT_TRUE(fixture.Pages().Print());
  ASSERT_EQ(trace.scales.size(), 1u);
  // Fitting an A4 page onto A5 goes by the widths, 148 / 210, about 0.705.
  EXPECT_NEAR(static_cast<double>(trace.scales[0]), 148.0 / 210.0, 1e-9);
  // The scale must be back at 1, or the next unscaled print would come out small.
  EXPECT_EQ(fixture.Pages().PrintScale(), 1);
}

TEST_F(PrintDriverTest, ScaledPrintingShrinksTheGlyphsWithThePage) {
  auto* title = new TfrxMemoView(fixture.header);
  title->SetName(u"Title");
  title->SetBounds(250, 5, 300, 30);
  title->Font()->SetName(u"Liberation Sans");
  title->SetText(u"Meniul zilei");
  fixture.Run(1, 1);
  // The first print is unscaled and gives the height that the scaled one is measured against.
  EXPECT_TRUE(fixture.Pages().Print());
  options().SetPrintMode(pmScale);
  options().SetPrintOnSheet(11);
  EXPECT_TRUE(fixture.Pages().Print());
  ASSERT_EQ(printer.fontHeights.size(), 2u);
  ASSERT_FALSE(printer.fontHeights[0].empty());
  ASSERT_FALSE(printer.fontHeights[1].empty());
  // A 10-point font at 600 dots per inch, then on an A5 sheet for an A4 page.
  const Integer full = printer.fontHeights[0][0];
  // 10 points are 10 * 600 / 72 = 83.3 dots. The minus sign follows the font convention in which a
  // negative height means character height without the leading.
  EXPECT_EQ(full, -83);
  // -83 * 148 / 210 is about -58.5; font heights are whole numbers, so a difference of up to 1 is
  // allowed.
  for (Integer height : printer.fontHeights[1]) EXPECT_NEAR(height, full * 148.0 / 210.0, 1.0);
}

// Each collated copy names itself through the global "CopyName" variables.
TEST_F(PrintDriverTest, EachCollatedCopyIsNamedAndKnowsThePageCount) {
  TfrxVariables& globals = frxGlobalVariables();
  globals.SetVariables(u"CopyName1", u"Original");
  globals.SetVariables(u"CopyName2", u"Duplicat");
  auto* caption = new TfrxMemoView(fixture.footer);
  caption->SetName(u"Caption");
  caption->SetBounds(10, 5, 400, 20);
  caption->Font()->SetName(u"Liberation Sans");
  caption->SetText(u"[CopyName#]/[TotalPages#]");
  fixture.Run(2, 1);
  options().SetCopies(2);
  options().SetCollate(true);
  // The result is kept and checked later so that the variables, which are shared by the whole
  // process, are gone before any check is made.
  const bool printed = fixture.Pages().Print();
  globals.DeleteVariable(u"CopyName1");
  globals.DeleteVariable(u"CopyName2");
  EXPECT_TRUE(printed);
  // Two pages in two copies give four entries. The copy's name changes between copies, while the
  // total stays at the report's 2 pages and does not count copies.
  EXPECT_EQ(printer.pageTexts, (std::vector<std::string>{"Original/2", "Original/2", "Duplicat/2", "Duplicat/2"}));
}

TEST_F(PrintDriverTest, TerminatedAbortsTheRun) {
  fixture.Run(3, 1);
  printer.terminateAfterPages = 1;
  fixture.Pages().Print();
  EXPECT_EQ(printer.log, "BeginDoc [] Abort EndDoc");
  // The stop set at the end of page 1 is seen before page 2 is drawn, so no second mark appears.
  EXPECT_EQ(marks(trace), "1 ");
}

// Page numbers beyond the report name no page: none is printed twice, and numbers that name
// no page at all print nothing and say so rather than printing every page.
TEST_F(PrintDriverTest, PageNumbersBeyondTheReportPrintNoPage) {
  struct Case {
    const char16_t* numbers;
    bool printed;
    std::string marks;
  };
  // With four pages, "3-9" is cut to 3 and 4, and the 7 in "2-4,7" is dropped instead of standing
  // for the last page.
  const Case cases[] = {
      {u"2-4,7", true, "2 3 4 "},
      {u"3-9", true, "3 4 "},
      {u"7", false, ""},
      {u"5-9", false, ""},
  };
  fixture.Run(4, 1);
  fixture.report->EngineOptions()->SetNewSilentMode(simMessageBoxes);
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.numbers));
    trace = DrawTrace{};
    printer.log.clear();
    options().SetPageNumbers(c.numbers);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fixture.Pages().Print(), c.printed);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(marks(trace), c.marks);
    if (c.printed) continue;
    EXPECT_EQ(printer.log, "");
    EXPECT_NE(said.find("No page of the report"), std::string::npos) << said;
  }
}

// A page whose drawing fails ends the print with the error: the job is aborted, not left
// open on the printer, and the next print starts a document of its own.
TEST_F(PrintDriverTest, APageThatFailsToDrawAbortsTheJob) {
  fixture.Run(3, 1);
  failingMark = 2;
  EXPECT_ANY_THROW(fixture.Pages().Print());
  // Page 2 is open when its mark throws, so "[" has no "]". Unlike a stop by the user, the log
  // ends with Abort and no EndDoc, and the exception reaches the caller.
  EXPECT_EQ(printer.log, "BeginDoc [] [Abort ");
  failingMark = 0;
  printer.log.clear();
  EXPECT_TRUE(fixture.Pages().Print());
  EXPECT_EQ(printer.log, "BeginDoc [] [] [] EndDoc");
}

// PrnOutFileName sends the runs it is set for to that file, and only those.
TEST_F(PrintDriverTest, PrintToFileHoldsForTheRunsThatNameTheFile) {
  fixture.Run(1, 1);
  options().SetPrnOutFileName(u"/tmp/first.prn");
  EXPECT_TRUE(fixture.Pages().Print());
  EXPECT_TRUE(fixture.Pages().Print());
  // The option belongs to the caller and survives the runs, so a second print goes to the same
  // file without setting it again.
  EXPECT_EQ(options().PrnOutFileName(), u"/tmp/first.prn");
  options().SetPrnOutFileName(String());
  EXPECT_TRUE(fixture.Pages().Print());
  EXPECT_EQ(printer.files, (std::vector<String>{u"/tmp/first.prn", u"/tmp/first.prn", u""}));
  // The printer itself must not keep the file name, or later jobs would go to the file too.
  EXPECT_EQ(GetPrinters().Printer()->FileName(), u"");
}

// Without a printing system the process's list holds only the virtual printer.
TEST_F(PrintDriverTest, TheMachinesPrinterListWithoutPrintersRefusesToPrint) {
  fixture.Run(1, 1);
  fixture.report->EngineOptions()->SetNewSilentMode(simMessageBoxes);
  // Replaces the recorder offered by SetUp, which is why its log must stay empty.
  RegisterPrinterSource({});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(fixture.Pages().Print());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("No printers installed on your system"), std::string::npos);
  EXPECT_EQ(printer.log, "");
}

TEST_F(PrintDriverTest, FailuresAndTheDialogLeaveThePrintOptionsAsTheyWere) {
  fixture.Run(2, 1);
  fixture.report->EngineOptions()->SetNewSilentMode(simMessageBoxes);
  RegisterPrinterSource({});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(fixture.Pages().Print());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("No printers installed on your system"), std::string::npos);

  // The print events still come as a pair when the printer is not usable.
  std::string events;
  fixture.report->OnPrintReport = [&](TObject*) { events += "print "; };
  fixture.report->OnAfterPrintReport = [&](TObject*) { events += "after"; };
  // A printer that is in the list but does not open: a different failure from an empty list, with
  // a message of its own.
  PrinterRecord uninitialized;
  uninitialized.opens = false;
  offer(uninitialized);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(fixture.Pages().Print());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Printer selected is not valid"), std::string::npos);
  EXPECT_EQ(uninitialized.log, "");
  EXPECT_EQ(events, "print after");

  // Brings back the recorder that opens, and drops the source that refers to the local record
  // above.
  offer(printer);
  options().SetShowDialog(true);
  options().SetCopies(1);
  EXPECT_FALSE(fixture.Pages().Print());  // no dialog counts as cancelled
  // Stands in for the dialog: it changes the options for this run and hands the duplex choice back
  // through the reference.
  SetPrintDialogHook([](TfrxReport* report, TfrxDuplexMode& duplex) {
    report->PrintOptions()->SetCopies(3);
    report->PrintOptions()->SetPageNumbers(u"2");
    duplex = dmHorizontal;
    return true;
  });
  EXPECT_TRUE(fixture.Pages().Print());
  // The runs before this one failed before drawing, so the trace holds just page 2 three times.
  EXPECT_EQ(marks(trace), "2 2 2 ");
  EXPECT_EQ(printer.params, "9P bin7 d2 x1; ");
  // Copies, page numbers and duplex from the dialog held for that one run; afterwards the options
  // show what was set before it.
  EXPECT_EQ(options().Copies(), 1);
  EXPECT_EQ(options().PageNumbers(), u"");
  EXPECT_EQ(options().Duplex(), dmNone);
  EXPECT_TRUE(options().ShowDialog());
  SetPrintDialogHook([](TfrxReport*, TfrxDuplexMode&) { return false; });
  printer.log.clear();
  EXPECT_FALSE(fixture.Pages().Print());
  EXPECT_EQ(printer.log, "");
}

// A prepared-report file whose source page is of another class, or of none known, is read
// with a report page; one whose dictionary names an object its source page lacks leaves that
// object off the pages. Each file loads, is shown, printed and exported as PDF (ASan watches).
TEST_F(PrintDriverTest, AFileWithAForeignSourcePageOrALostObjectIsShownPrintedAndExported) {
  StartReportPdf();
  fixture.Run(2, 1);
  TMemoryStream saved;
  fixture.Pages().SaveToStream(&saved);
  // Each case starts from these bytes, so a replacement made for one case does not carry over into
  // the next.
  const std::string good = StreamBytes(saved);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> replacements;
    bool shapeShown;
  };
  // Opening and closing tags are renamed together, which keeps the XML well formed, so the load
  // meets an unexpected class and not a syntax error.
  const Case cases[] = {
      {"source page of another class",
       {{"<sourcepages><TfrxReportPage", "<sourcepages><TfrxDialogPage"},
        {"</TfrxReportPage></sourcepages>", "</TfrxDialogPage></sourcepages>"}},
       true},
      {"source page of an unknown class",
       {{"<sourcepages><TfrxReportPage", "<sourcepages><TfrxNoPage"},
        {"</TfrxReportPage></sourcepages>", "</TfrxNoPage></sourcepages>"}},
       true},
      {"dictionary entry of a lost object", {{"name=\"Page0.Shape1\"", "name=\"Page0.NoSuch\""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = good;
    for (const auto& [from, to] : c.replacements) {
      const auto at = text.find(from);
      // If the text to replace were absent, the case would load an unchanged file and pass without
      // testing anything.
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    }
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<Integer>(text.size()));
    // Writing leaves the position at the end, so it is moved back for the load to find the data.
    stream.SetPosition(0);
    fixture.Pages().LoadFromStream(&stream);
    // The load replaces the pages already there: two, not four, also in the later cases.
    ASSERT_EQ(fixture.Pages().GetCount(), 2);
    for (Integer page = 0; page < 2; ++page) {
      TfrxReportPage* shown = fixture.Pages().GetPage(page);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->FindObject(u"Shape1") != nullptr, c.shapeShown);
      EXPECT_NE(shown->FindObject(u"Mark1"), nullptr);
      EXPECT_FALSE(DrawnPixels(fixture.Pages(), page).empty());
    }

    // Both are cleared because the same test prints once per case.
    trace.marks.clear();
    printer.log.clear();
    EXPECT_TRUE(fixture.Pages().Print());
    EXPECT_EQ(marks(trace), "1 2 ");
    EXPECT_EQ(printer.log, "BeginDoc [] [] EndDoc");

    velmora::testing::TempFile target("", ".pdf");
    TfrxPDFExport filter(nullptr);
    filter.SetShowDialog(false);
    filter.SetFileName(UTF8ToString(target.Path()));
    ASSERT_TRUE(fixture.Pages().Export(&filter));
    const auto check = RunCommand("qpdf --check '" + target.Path() + "' 2>&1");
    // qpdf --check ends with a nonzero code for warnings as well as errors, so 0 means that it
    // reported neither.
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const auto info = RunCommand("pdfinfo '" + target.Path() + "' 2>&1");
    // pdfinfo pads its keys to the longest one it prints, which differs between versions.
    const auto pagesLine = info.output.find("Pages:");
    ASSERT_NE(pagesLine, std::string::npos) << info.output;
    // "Pages:" has 6 letters; std::stoi skips the blanks after it and stops at the end of the
    // number.
    EXPECT_EQ(std::stoi(info.output.substr(pagesLine + 6)), 2) << info.output;
  }
}

}  // namespace
}  // namespace velmora::report::test
