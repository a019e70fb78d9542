/*
 * Checks the PDF export filter by running whole exports and inspecting the bytes they produce. The
 * first group exports mostly into a memory stream and looks at object order, cross-reference
 * offsets, dictionaries and page content, then hands several results to external PDF tools. The
 * second group exports through the filter's file transport into a folder of its own and checks
 * what is left on disk after success, failure, a stop, a full file or a kill. MakeFilter fixes the
 * identifier and the clock, so two exports of the same pages can be compared byte for byte.
 */
#include "report/pdf/frxExportPDF.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Streams.h"
#include "report/core/frxDsgnIntf.h"
#include "report/pdf/frxExportBaseDialog.h"
#include "report/pdf/frxmd5.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"

namespace velmora::report {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The golden file's bytes; with VELMORA_REGENERATE_GOLDEN set, the actual bytes replace it.
std::string golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(VELMORA_TEST_DATA_DIR) + "/" + name;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back below. While regenerating, the comparison in the caller therefore
  // matches the bytes just written.
  if (std::getenv("VELMORA_REGENERATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << actual;
  return velmora::testing::ReadFileBytes(path);
}

// The object numbers in the order their headers appear.
std::vector<int> objectOrder(const std::string& pdf) {
  std::vector<int> order;
  for (std::size_t at = pdf.find(" 0 obj\r\n"); at != std::string::npos; at = pdf.find(" 0 obj\r\n", at + 1)) {
    // The number is the text between the preceding line break and the match, so "\r\n12 0 obj\r\n"
    // yields 12.
    const std::size_t start = pdf.rfind("\r\n", at) + 2;
    order.push_back(std::stoi(pdf.substr(start, at - start)));
  }
  return order;
}

// Each cross-reference entry is 20 bytes and points at its object's header; startxref
// points at "xref". The entry count line.
std::string checkCrossReference(const std::string& pdf) {
  // Searching for the line break as well keeps "startxref" from matching; adding 2 steps over that
  // break to the "x" of "xref", which is the offset startxref has to name.
  const std::size_t xref = pdf.rfind("\r\nxref\r\n") + 2;
  const std::size_t start = pdf.rfind("startxref\r\n") + 11;
  EXPECT_EQ(std::stoul(pdf.substr(start)), xref);
  // Skips the six bytes of "xref\r\n" to reach the line holding the first object number and the
  // entry count.
  const std::size_t countLine = xref + 6;
  const std::size_t countEnd = pdf.find("\r\n", countLine);
  const std::string count = pdf.substr(countLine, countEnd - countLine);
  // For "0 6" this reads 6, which includes the free entry 0, so the loop below visits objects 1 to
  // 5. It relies on the section starting at object 0 with a one-digit first number.
  const int entries = std::stoi(count.substr(2));
  std::size_t entry = countEnd + 2;
  EXPECT_EQ(pdf.substr(entry, 20), "0000000000 65535 f\r\n");
  for (int n = 1; n < entries; ++n) {
    entry += 20;
    const std::string line = pdf.substr(entry, 20);
    // An entry is a ten-digit offset followed by these ten bytes, 20 in all; the fixed width is
    // what lets the loop step from entry to entry without searching.
    EXPECT_EQ(line.substr(10), " 00000 n\r\n");
    const std::size_t offset = std::stoul(line.substr(0, 10));
    // The compared length grows with the object number: the digits plus the six characters of " 0
    // obj".
    EXPECT_EQ(pdf.substr(offset, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << "object " << n;
  }
  return count;
}

TEST(frxExportPDF, PropertiesStartWithTheirDefaults) {
  StartReportPdf();
  TfrxPDFExport filter(nullptr);
  EXPECT_TRUE(filter.Compressed());
  EXPECT_FALSE(filter.EmbeddedFonts());
  EXPECT_TRUE(filter.EmbedFontsIfProtected());
  EXPECT_TRUE(filter.HTMLTags());
  EXPECT_FALSE(filter.PrintOptimized());
  EXPECT_FALSE(filter.PrintScaling());
  EXPECT_EQ(filter.Quality(), 95);
  EXPECT_EQ(filter.Author(), u"ZuroReviva");
  EXPECT_EQ(filter.Subject(), u"ZuroReviva PDF export");
  EXPECT_EQ(filter.ProtectionFlags(), (TfrxPDFEncBits{ePrint, eModify, eCopy, eAnnot}));
  // The four default permissions together add 60 to the value for none, -64 + 60 = -4. ePrint
  // alone adds 4, which gives the -60 expected in the encryption test.
  EXPECT_EQ(filter.EncBits(), -4);
  filter.SetProtectionFlags({});
  EXPECT_EQ(filter.EncBits(), -64);
  EXPECT_EQ(filter.FilterDesc(), u"PDF file (*.pdf)|*.pdf");
  EXPECT_EQ(filter.DefaultExt(), u".pdf");
  EXPECT_EQ(filter.GetDescription(), u"PDF file");
  EXPECT_EQ(&rtl::FindClass(u"TfrxPDFExport"), &TfrxPDFExport::StaticClass());
  // The filter just constructed is the last item, so construction itself enters it in the
  // collection; the comparison is by address.
  EXPECT_EQ(GetExportFilterCollection().Items(GetExportFilterCollection().Count() - 1), &filter);
}

TEST(frxExportPDF, OneEmptyPageIsTheGoldenFile) {
  auto filter = MakeFilter();
  const std::string pdf = ExportToMemory(*filter, {nullptr});
  EXPECT_EQ(pdf, golden("empty-page.pdf", pdf));
  // Object 1 is written after the page's content 2 and page 3, so its number is set aside before
  // the pages are written. File order and number order differ, and the cross-reference has to
  // follow the numbers.
  EXPECT_EQ(objectOrder(pdf), (std::vector<int>{2, 3, 1, 4, 5}));
  EXPECT_EQ(checkCrossReference(pdf), "0 6");
  EXPECT_EQ(Streams(pdf), (std::vector<std::string>{"q\r\nQ\r\n"}));
  EXPECT_NE(pdf.find("/Font << >>\r\n"), std::string::npos);
  // The identifier is the MD5 of the GUID's registry text.
  EXPECT_EQ(filter->FileID(), MD5String("{12345678-9ABC-DEF0-0102-030405060708}"));

  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  // 210 x 297 mm at 72 points per 25.4 mm gives 595.28 x 841.89.
  EXPECT_EQ(PdfInfo(path, "Page size"), "595.28 x 841.89 pts (A4)");
  EXPECT_EQ(PdfInfo(path, "PDF version"), "1.7");
}

TEST(frxExportPDF, CompressedContentInflatesToTheSamePage) {
  auto filter = MakeFilter(true);
  const std::string pdf = ExportToMemory(*filter, {nullptr, nullptr});
  // The bytes 78 01 are a zlib header, so the stream must hold zlib-wrapped data directly after
  // the stream keyword's line break, not bare deflate data.
  EXPECT_NE(pdf.find("/Filter/FlateDecode>>\r\nstream\r\n\x78\x01"), std::string::npos);
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  const auto content = RunCommand("qpdf --show-object=2 --filtered-stream-data '" + path + "'");
  EXPECT_EQ(content.output, "q\r\nQ\r\n");
  EXPECT_EQ(PdfInfo(path, "Pages"), "2");
}

TEST(frxExportPDF, StartWithoutTargetWritesNothing) {
  auto filter = MakeFilter();
  EXPECT_FALSE(filter->Start());
}

TEST(frxExportPDF, EncryptedDocumentsCarryTheEncryptionDictionary) {
  auto filter = MakeFilter();
  filter->SetUserPassword(u"secret");
  filter->SetProtectionFlags({ePrint});
  const std::string pdf = ExportToMemory(*filter, {nullptr});
  // Page 1 content 2, page 3, information 4, encryption 5, catalog 6.
  EXPECT_NE(pdf.find("5 0 obj\r\n<<\r\n/Filter /Standard\r\n/V 2\r\n/R 3\r\n/Length 128\r\n/P -60\r\n/O ("),
            std::string::npos);
  // The encryption dictionary takes number 5 and moves the catalog to 6. The trailer has to repeat
  // the file identifier twice and point at that dictionary.
  EXPECT_NE(pdf.find("/ID [<" + filter->FileID() + "><" + filter->FileID() + ">]\r\n/Encrypt 5 0 R\r\n>>"),
            std::string::npos);
  // Strings are encrypted too, so the date's plain prefix must not be found.
  EXPECT_EQ(pdf.find("/CreationDate (D:"), std::string::npos);
  // The same identifier, passwords and permissions give the same file.
  EXPECT_EQ(ExportToMemory(*filter, {nullptr}), pdf);
}

TEST(frxExportPDF, LetterPagesAndMirroredMargins) {
  auto filter = MakeFilter();
  auto page = MakePage(215.9, 279.4);
  page->SetLeftMargin(10);
  page->SetRightMargin(30);
  page->SetMirrorMargins(true);
  // With just the left frame line drawn, the start of its path shows where the printable area
  // begins on each page.
  page->Frame()->SetTyp({ftLeft});
  const std::string pdf = ExportToMemory(*filter, {nullptr, nullptr}, page.get());
  const auto contents = Streams(pdf);
  // Stops the test here if a page is missing, since both elements are indexed below.
  ASSERT_EQ(contents.size(), 2u);
  // The left side of the printable area: 10 mm on the even page, 30 mm on the odd one.
  EXPECT_NE(contents[0].find("28.85 0.00 m"), std::string::npos) << contents[0];
  // Page indexes start at 0, so the second page is the odd one and has its margins swapped. 30 mm
  // is 85.04 points and 10 mm is 28.35; both expected positions lie 0.50 further right.
  EXPECT_NE(contents[1].find("85.54 0.00 m"), std::string::npos) << contents[1];
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  EXPECT_EQ(PdfInfo(path, "Page size"), "612 x 792 pts (letter)");
}

TEST(frxExportPDF, InformationIsEscapedAndKeywordsStayAsSet) {
  auto filter = MakeFilter();
  filter->SetTitle(u"Raport (zi) a)b\\c");
  filter->SetKeywords(u"a");
  const std::string first = ExportToMemory(*filter, {nullptr});
  const std::string second = ExportToMemory(*filter, {nullptr});
  // The same filter runs twice, so any state an export left behind in its properties, such as text
  // added to the keywords, would show up as a difference.
  EXPECT_EQ(first, second);
  EXPECT_EQ(filter->Keywords(), u"a");
  EXPECT_NE(first.find("/DisplayDocTitle true"), std::string::npos);
  // The title is written as two-byte characters, high byte first, with a backslash put before the
  // low byte of ")" and of "\" itself. The length 11 is given explicitly because the literal
  // contains zero bytes that would otherwise end it.
  EXPECT_NE(first.find(std::string("\0\\)\0b\0\\\\\0c)", 11)), std::string::npos);
  const std::string path = WriteTemp(first);
  ExpectReadersAccept(path);
  EXPECT_EQ(PdfInfo(path, "Title"), "Raport (zi) a)b\\c");
  EXPECT_EQ(PdfInfo(path, "Author"), "ZuroReviva");
  EXPECT_EQ(PdfInfo(path, "CreationDate", "-isodates"), "2026-12-13T10:20:30+02");

  filter->SetTitle(u"");
  EXPECT_EQ(ExportToMemory(*filter, {nullptr}).find("/DisplayDocTitle"), std::string::npos);
}

TEST(frxExportPDF, DatesCarryTheZoneOffset) {
  struct Case {
    Integer minutes;
    const char* written;
  };
  // Minus 330 minutes is 5 hours 30 minutes west: the sign is written once and both parts are
  // magnitudes, so a plain signed division and remainder would print a second minus.
  for (const Case& c : {Case{120, "D:20261213102030+02'00'"}, Case{-330, "D:20261213102030-05'30'"},
                        Case{0, "D:20261213102030+00'00'"}}) {
    auto filter = MakeFilter();
    // The callback refers to the loop's case, which is fine because the filter is created and
    // destroyed within the same iteration.
    filter->Clock = [&] { return TfrxPDFClockReading{rtl::EncodeDateTime(2026, 12, 13, 10, 20, 30, 0), c.minutes}; };
    const std::string pdf = ExportToMemory(*filter, {nullptr});
    EXPECT_NE(pdf.find(std::string("/CreationDate (") + c.written + ")"), std::string::npos) << c.written;
    EXPECT_NE(pdf.find(std::string("/ModDate (") + c.written + ")"), std::string::npos) << c.written;
  }
}

TEST(frxExportPDF, ShowModalWithoutDialogCancelsAndSaysWhy) {
  auto filter = MakeFilter();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(filter->ShowModal(), ui::mrCancel);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "TfrxPDFExport: no export dialog can be shown; the export is cancelled\n");
  rtl::TMemoryStream out;
  filter->SetStream(&out);
  // A filter that already has a stream needs no dialog to choose a target, so the same call now
  // succeeds.
  EXPECT_EQ(filter->ShowModal(), ui::mrOk);
  // Detaches the stream so that the next ShowModal has to go through the dialog, and so that the
  // filter, which outlives it, keeps no pointer to it.
  filter->SetStream(nullptr);

  int shown = 0;
  // The dialog is registered for the base class and still serves the PDF filter, so the lookup
  // accepts ancestors. The cast inside holds because a PDF filter is the one being shown here.
  TfrxBaseDialogExportFilter::RegisterExportDialog(TfrxBaseDialogExportFilter::StaticClass(),
                                                   [&](TfrxBaseDialogExportFilter& f) {
                                                     ++shown;
                                                     static_cast<TfrxPDFExport&>(f).SetTitle(u"from dialog");
                                                     return ui::mrOk;
                                                   });
  EXPECT_EQ(filter->ShowModal(), ui::mrOk);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(filter->Title(), u"from dialog");
  // The registration is shared beyond this test and its callback refers to the local counter, so
  // it is replaced by an empty one before that counter goes away.
  TfrxBaseDialogExportFilter::RegisterExportDialog(TfrxBaseDialogExportFilter::StaticClass(), {});
}

// ---------------------------------------------------------------------------------------
// The file is replaced only by a finished export.

class frxExportPDFFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests running in parallel processes out of each
    // other's folders.
    folder_ = fs::temp_directory_path() / ("velmora-pdf-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    target_ = (folder_ / "report.pdf").string();
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
  std::string target_;
};

// A view whose drawing fails, as a broken picture's decoder would.
class TFailingView : public TfrxView {
 public:
  TFailingView() : TfrxView(nullptr) {}
  void Draw(TCanvas&, Extended, Extended, Extended, Extended) override {
    throw rtl::Exception(u"the picture cannot be drawn");
  }
};

PageContent failingView() {
  return [](TfrxPDFExport& filter) {
    // The view lives just for the duration of the callback, so it must be exported before the
    // callback returns.
    TFailingView view;
    view.SetName(u"Picture1");
    view.SetBounds(10, 10, 50, 50);
    filter.ExportObject(&view);
  };
}

TEST_F(frxExportPDFFile, AFinishedExportReplacesTheTarget) {
  std::ofstream(target_) << "old";
  auto filter = MakeFilter(true);
  EXPECT_TRUE(ExportToFile(*filter, target_, {nullptr, nullptr}));
  // The exact listing also proves that no temporary file remains beside the target.
  EXPECT_EQ(files(), std::vector<std::string>{"report.pdf"});
  ExpectReadersAccept(target_);
}

TEST_F(frxExportPDFFile, AFailedExportLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char* name;
    bool oldFile;
    std::vector<PageContent> pages;
  };
  // In the first case one page is already finished when the second fails, so output exists that
  // has to be discarded.
  const std::vector<Case> cases = {{"failed view, no old file", false, {nullptr, failingView()}},
                                   {"failed view, old file", true, {failingView()}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target_);
    if (c.oldFile) std::ofstream(target_) << "old";
    auto filter = MakeFilter(true);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ExportToFile(*filter, target_, c.pages));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(files(), c.oldFile ? std::vector<std::string>{"report.pdf"} : std::vector<std::string>{});
    if (c.oldFile) {
      EXPECT_EQ(velmora::testing::ReadFileBytes(target_), "old");
    }
  }
}

TEST_F(frxExportPDFFile, AStoppedExportLeavesNoFile) {
  TfrxReport report(nullptr);
  auto filter = MakeFilter(true);
  filter->SetReport(&report);
  filter->SetOpenAfterExport(true);
  // A stop raises nothing, so the helper returns true; the missing file is what shows that the
  // export was abandoned. The helper still walks the second page after the stop.
  EXPECT_TRUE(ExportToFile(*filter, target_, {[&](TfrxPDFExport&) { report.SetTerminated(true); }, nullptr}));
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(frxExportPDFFile, AWriteBeyondTheFileSizeLimitFailsCleanly) {
  // In a child, so the lowered limit and its signal stay there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Ignoring the signal turns a write past 4096 bytes into an error instead of the process's
    // death. The 200 pages exceed that easily: two objects per page need about 400 cross-reference
    // entries of 20 bytes, some 8000 bytes before any content.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto filter = MakeFilter(false);
    std::vector<PageContent> pages(200, nullptr);
    // Expectations failing in the child are invisible to the parent, so the outcome travels in the
    // exit code, where 0 means that the export reported failure as required.
    const bool ok = ExportToFile(*filter, target_, pages);
    ::_exit(ok ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the export reported success";
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(frxExportPDFFile, AKilledExportLeavesNothingOrAWholeFile) {
  const std::vector<PageContent> pages(300, [](TfrxPDFExport& filter) {
    TfrxShapeView shape(nullptr);
    shape.SetBounds(40, 40, 200, 100);
    shape.SetColor(graphics::clRed);
    filter.ExportObject(&shape);
  });
  // One complete export is timed to scale the kill delays, and its bytes serve as the reference
  // for every round.
  const auto started = std::chrono::steady_clock::now();
  {
    auto filter = MakeFilter(true);
    ASSERT_TRUE(ExportToFile(*filter, target_, pages));
  }
  const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  const std::string complete = velmora::testing::ReadFileBytes(target_);
  fs::remove(target_);

  std::mt19937 random(20261213);
  // Delays reach one and a half times the measured duration, so kills can land early, close to the
  // final replacement, or after the child has finished.
  std::uniform_int_distribution<long> at(0, duration.count() * 3 / 2);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto filter = MakeFilter(true);
      ExportToFile(*filter, target_, pages);
      ::_exit(0);
    }
    // A child that has already exited stays unreaped until the wait below, so its process id
    // cannot have passed to another process when the signal is sent.
    std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The target is not removed between rounds: once one child has completed it, later rounds
    // check that an interrupted replacement leaves the whole file in place.
    if (!fs::exists(target_)) continue;
    EXPECT_EQ(velmora::testing::ReadFileBytes(target_), complete) << "round " << round;
  }
  if (fs::exists(target_)) ExpectReadersAccept(target_);
}

}  // namespace
}  // namespace velmora::report
