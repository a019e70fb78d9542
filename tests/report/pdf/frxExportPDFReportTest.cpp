// The PDF filter driven by the report's export over prepared pages, filled as the engine
// fills them: memos, check boxes and shapes on three pages, into a file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <unistd.h>

#include "report/core/frxClassEngine.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxPreviewPages.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace testing;
using velmora::testing::ReadFileBytes;

// A filter that stops the export, as the user's Cancel does, once it wrote the named object.
class TfrxStoppingPDFExport : public TfrxPDFExport {
 public:
  using TfrxPDFExport::TfrxPDFExport;
  void ExportObject(TfrxComponent* obj) override {
    TfrxPDFExport::ExportObject(obj);
    if (obj->Name() == stopAfter) Report()->SetTerminated(true);
  }
  String stopAfter;
};

// A report of one A4 design page: a page header with a title memo, a data band with a
// name memo, a right-aligned amount, a check box and a rounded rectangle, a page footer.
class PreparedPdfReport : public ::testing::Test {
 protected:
  void SetUp() override { Build(); }
  void TearDown() override { std::filesystem::remove_all(folder); }

  void Build() {
    StartReportEngine();
    StartReportPdf();
    SetEngineFactory([](TfrxReport* r) { return std::make_unique<TfrxCustomEngine>(r); });
    report = std::make_unique<TfrxReport>(nullptr);
    report->EngineOptions()->SetNewSilentMode(simSilent);
    design = new TfrxReportPage(report.get());
    design->SetName(u"Page1");
    design->SetPaperWidth(210);
    design->SetPaperHeight(297);
    for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetTopMargin, &TfrxReportPage::SetRightMargin,
                     &TfrxReportPage::SetBottomMargin})
      (design->*set)(10);
    auto* header = new TfrxPageHeader(design);
    header->SetName(u"PageHeader1");
    header->SetBounds(0, 0, 718, 40);
    title = memo(header, u"Title", 0, 5, 718, 30, u"Comenzi pe zile");
    title->SetHAlign(haCenter);
    title->Font()->SetStyle({graphics::fsBold});
    title->Font()->SetSize(14);
    data = new TfrxMasterData(design);
    data->SetName(u"MasterData1");
    data->SetBounds(0, 60, 718, 30);
    name = memo(data, u"Name", 0, 0, 300, 25, u"");
    amount = memo(data, u"Amount", 300, 0, 150, 25, u"");
    amount->SetHAlign(haRight);
    amount->Frame()->SetTyp({ftBottom});
    paid = new TfrxCheckBoxView(data);
    paid->SetName(u"Paid");
    paid->SetBounds(470, 2, 20, 20);
    paid->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    auto* shape = new TfrxShapeView(data);
    shape->SetName(u"Mark");
    shape->SetBounds(520, 2, 60, 20);
    shape->SetShape(skRoundRectangle);
    shape->SetColor(graphics::clYellow);
    auto* footer = new TfrxPageFooter(design);
    footer->SetName(u"PageFooter1");
    footer->SetBounds(0, 1000, 718, 30);
    memo(footer, u"PageNo", 0, 0, 718, 25, u"")->SetHAlign(haRight);
    folder = std::filesystem::temp_directory_path() / ("velmora-pdf-report-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    target = (folder / "comenzi.pdf").string();
  }

  TfrxMemoView* memo(TfrxComponent* parent, const String& memoName, Extended left, Extended top, Extended width,
                     Extended height, const String& text) {
    auto* view = new TfrxMemoView(parent);
    view->SetName(memoName);
    view->SetBounds(left, top, width, height);
    view->SetAllowExpressions(false);
    view->SetText(text);
    view->Font()->SetName(u"Liberation Sans");
    view->Font()->SetSize(10);
    return view;
  }

  // Three pages of `rows` rows each, put in place as the engine does.
  void Run(Integer rows = 3) {
    auto& pages = *static_cast<TfrxPreviewPages*>(report->PreviewPages());
    pages.Clear();
    pages.Initialize();
    report->Engine()->SetRunning(true);
    report->Engine()->SetFinalPass(true);
    pages.BeginPass();
    pages.AddSourcePage(design);
    static const char16_t* const people[] = {u"Ioana Bălan", u"Ștefan Țurcanu", u"Andrei Mureșan"};
    for (Integer p = 0; p < 3; ++p) {
      pages.AddPage(design);
      pages.AddObject(title->Parent());
      for (Integer r = 0; r < rows; ++r) {
        data->SetTop(60 + r * 40);
        name->SetText(people[r % 3]);
        amount->SetText(amountText(p * rows + r + 1));
        paid->SetChecked((p + r) % 2 == 0);
        pages.AddObject(data);
      }
      static_cast<TfrxMemoView*>(design->FindObject(u"PageNo"))->SetText(u"Pagina " + rtl::IntToStr(p + 1));
      pages.AddObject(design->FindObject(u"PageFooter1"));
    }
    report->Engine()->SetRunning(false);
    pages.Finish();
  }

  // The amount of the n-th row (from 1).
  static String amountText(Integer n) { return rtl::FormatFloat(u"0.00", 12.5L * n); }

  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
  }

  std::unique_ptr<TfrxReport> report;
  TfrxReportPage* design = nullptr;
  TfrxMasterData* data = nullptr;
  TfrxMemoView *title = nullptr, *name = nullptr, *amount = nullptr;
  TfrxCheckBoxView* paid = nullptr;
  std::filesystem::path folder;
  std::string target;
};

TEST_F(PreparedPdfReport, ExportsEveryPageAndTheReadersAgree) {
  Run();
  auto filter = MakeFilter();
  filter->SetShowProgress(false);
  filter->SetFileName(rtl::UTF8ToString(target));
  ASSERT_TRUE(report->Export(filter.get()));
  EXPECT_EQ(listing(), std::vector<std::string>{"comenzi.pdf"});
  ExpectReadersAccept(target);
  // Every row's check box, crossed on alternate rows, and its yellow rounded rectangle.
  const auto contents = Streams(ReadFileBytes(target));
  for (std::size_t page = 0; page < 3; ++page) {
    const std::string& content = contents[page];
    EXPECT_EQ(count(content, "[] 0 d\r\n0 0 0 RG\r\n1.50 w "), 3u) << page;
    EXPECT_EQ(count(content, "4.50 w 2 J "), page == 1 ? 1u : 2u) << page;
    EXPECT_EQ(count(content, "1 1 0 rg\r\n"), 3u) << page;
    EXPECT_EQ(count(content, " c\r\n"), 3u * 4 * 2) << page;
  }
  EXPECT_EQ(PdfInfo(target, "Pages"), "3");
  EXPECT_EQ(PdfInfo(target, "Page size"), "595.28 x 841.89 pts (A4)");
  EXPECT_EQ(PdfInfo(target, "PDF version"), "1.7");
  // The regular and the bold face.
  EXPECT_EQ(ExpectFontsEmbeddedSubsets(target), 2);
  for (int page = 1; page <= 3; ++page) {
    const auto text = RunCommand("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                 " '" + target + "' -");
    SCOPED_TRACE(page);
    const std::string last = rtl::StringToUTF8(amountText(page * 3)), pageNo = "Pagina " + std::to_string(page);
    for (const std::string& shown :
         std::vector<std::string>{"Comenzi pe zile", "Ioana Bălan", "Ștefan Țurcanu", "Andrei Mureșan", last, pageNo})
      EXPECT_NE(text.output.find(shown), std::string::npos) << shown << "\n" << text.output;
  }
  // Right-aligned amounts end on the column's right gap: (10 mm + 300 + 150 - 2) pixels.
  const auto bbox = RunCommand("pdftotext -bbox -f 1 -l 1 '" + target + "' -");
  const double gap = (10 * 3.7795275591 + 448) * 0.75;
  int amounts = 0;
  for (const std::string& line : Lines(bbox.output)) {
    const std::size_t at = line.find("xMax=\"");
    if (at == std::string::npos || line.find(">" + rtl::StringToUTF8(amountText(1)) + "<") == std::string::npos)
      continue;
    EXPECT_NEAR(std::stod(line.substr(at + 6)), gap, 0.5) << line;
    ++amounts;
  }
  EXPECT_EQ(amounts, 1);
}

// Stopped after the first row's name: False, and neither the target nor a temporary file.
TEST_F(PreparedPdfReport, AStoppedExportLeavesNoFile) {
  Run();
  StartReportPdf();
  TfrxStoppingPDFExport filter(nullptr);
  filter.SetShowDialog(false);
  filter.SetShowProgress(false);
  filter.stopAfter = u"Name";
  filter.SetFileName(rtl::UTF8ToString(target));
  EXPECT_FALSE(report->Export(&filter));
  EXPECT_EQ(listing(), std::vector<std::string>{});
  // The filter is free for the next export.
  filter.stopAfter.clear();
  EXPECT_TRUE(report->Export(&filter));
  ExpectReadersAccept(target);
  EXPECT_EQ(listing(), std::vector<std::string>{"comenzi.pdf"});
}

// The same report where the only face there is comes from a collection file the writer
// cannot read (an unknown collection version the font layer itself accepts). It runs in a
// child process that sees no other fonts.
class PreparedPdfReportWithBrokenFont : public PreparedPdfReport {
 protected:
  void SetUp() override {}

  // 0 when the export failed cleanly; otherwise the number of the first broken promise.
  int ExportWithBrokenFont() {
    const auto fonts = std::filesystem::temp_directory_path() / ("velmora-pdf-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(fonts);
    const std::string collection = (fonts / "broken.ttc").string();
    RunCommand("/usr/bin/python3 '" VELMORA_TEST_DATA_DIR "/fontoracle.py' collection '" + collection + "'");
    std::string bytes = ReadFileBytes(collection);
    bytes.replace(4, 4, std::string("\0\3\0\0", 4));
    std::ofstream(collection, std::ios::binary | std::ios::trunc) << bytes;
    const std::string conf = (fonts / "fonts.conf").string();
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << fonts.string() << "</dir><cachedir>"
                        << fonts.string() << "/cache</cachedir></fontconfig>\n";
    ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);

    Build();
    std::ofstream(target) << "previous export\n";
    Run();
    auto filter = MakeFilter();
    filter->SetShowProgress(false);
    filter->SetFileName(rtl::UTF8ToString(target));
    int broken = 0;
    if (report->Export(filter.get())) broken = 1;
    else if (report->Errors().Text().find(u"Unknown font collection version") == String::npos) broken = 2;
    else if (ReadFileBytes(target) != "previous export\n") broken = 3;
    else if (listing() != std::vector<std::string>{"comenzi.pdf"}) broken = 4;
    // Both locks are free for another thread.
    auto other = std::async(std::launch::async, [] {
      DrawTextLock layout(GlobalDrawText());
      const std::lock_guard<std::recursive_mutex> pdf(PDFExportLock());
    });
    std::cerr << "errors: " << rtl::StringToUTF8(report->Errors().Text()) << "\n";
    std::filesystem::remove_all(fonts);
    std::filesystem::remove_all(folder);
    // A lock still held would keep the future waiting for ever.
    if (other.wait_for(std::chrono::seconds(10)) != std::future_status::ready) std::_Exit(5);
    return broken;
  }
};

// A font error midway: False, the error in the report's list, the previous file kept, no
// temporary file, and the layout and PDF locks both released.
TEST_F(PreparedPdfReportWithBrokenFont, AFontErrorFailsTheExportAndFreesBothLocks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(ExportWithBrokenFont()), ::testing::ExitedWithCode(0), "errors: .*Unknown font collection");
}

}  // namespace
}  // namespace velmora::report
