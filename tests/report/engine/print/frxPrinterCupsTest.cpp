// The real printer over a private print scheduler: the printer list, each queue's papers,
// trays and sides, and the who-ordered-what report printed, checked by PDF readers and by
// the job's attributes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "dac/core/MemDS.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/InputDriver.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxDBSet.h"
#include "report/core/frxPrinter.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxPrintDialog.h"
#include "report/engine/frxPreviewPages.h"
#include "tests/dac/core/RecordStoreFixture.h"
#include "tests/report/engine/LetterProfiles.h"
#include "tests/support/CupsServer.h"
#include "tests/support/ScopedEnv.h"

namespace velmora::report {
namespace {

using namespace rtl;
using velmora::testing::CommandResult;
using velmora::testing::RunCommand;
using velmora::testing::TempFolder;
using velmora::testing::CupsServerSuite;
using velmora::testing::TestCupsServer;
using dac::testing::FieldSpec;
using dac::testing::TFetchedStore;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

// The value of one attribute in ipptool's verbose listing.
std::string ippValue(const std::string& listing, const std::string& name) {
  for (const std::string& line : lines(listing)) {
    const auto at = line.find(" " + name + " (");
    const auto equals = line.find(" = ", at == std::string::npos ? 0 : at);
    if (at != std::string::npos && equals != std::string::npos) return line.substr(equals + 3);
  }
  return {};
}

std::vector<std::string> names(const TStrings& list) {
  std::vector<std::string> result;
  for (Integer i = 0; i < list.Count(); ++i) result.push_back(StringToUTF8(list.Strings(i)));
  return result;
}

std::vector<Integer> numbers(const TStrings& list) {
  std::vector<Integer> result;
  for (Integer i = 0; i < list.Count(); ++i) result.push_back(static_cast<Integer>(IntFromObject(list.Objects(i))));
  return result;
}

// The who-ordered-what report over orders in memory: persons × dishes rows, one dish each,
// at 10 + dish lei, so that the total is persons × (10 + 11 + ... ).
class OrdersReport {
 public:
  explicit OrdersReport(int persons, int dishes = 4) {
    std::vector<std::vector<Variant>> orders;
    for (int person = 0; person < persons; ++person) {
      for (int dish = 1; dish <= dishes; ++dish) {
        orders.push_back({Variant(u"2026-12-14"), Variant(person + 1), Variant(u"Persoana " + IntToStr(person + 1)),
                          Variant(u"S" + IntToStr(person % 3)), Variant(u"Fel " + IntToStr(dish)),
                          Variant(10 + dish), Variant(1), Variant(10 + dish)});
        total_ += 10 + dish;
      }
    }
    add(ds3_, mem3_, u"frxDBDataset3",
        {{u"data", dac::dtWStr, 10}, {u"ridadr", dac::dtInt32}, {u"nume", dac::dtWStr, 40}, {u"seria", dac::dtWStr, 10},
         {u"denu", dac::dtWStr, 40}, {u"pret", dac::dtInt32}, {u"scant", dac::dtInt32}, {u"sval", dac::dtInt32}},
        std::move(orders));
    add(ds2_, mem2_, u"frxDBDataset2", {{u"COUNT(DISTINCT ridadr)", dac::dtInt32}}, {{Variant(persons)}});
    add(ds1_, mem1_, u"frxDBDataset1", {{u"nume", dac::dtWStr, 40}}, {});
    report_.EngineOptions()->SetNewSilentMode(simSilent);
    for (TfrxDBDataset* dataSet : {&ds1_, &ds2_, &ds3_}) report_.DataSets()->Add(dataSet);
    EXPECT_TRUE(report_.LoadFromFile(UTF8ToString(std::string(VELMORA_TEST_DATA_DIR) + "/cinecetarsk.fr3"), true));
    report_.ReportOptions()->SetName(u"Cine ce a comandat");
    report_.PrintOptions()->SetShowDialog(false);
    EXPECT_TRUE(report_.PrepareReport()) << StringToUTF8(report_.Errors().Text());
  }

  TfrxReport& Report() { return report_; }
  Integer PageCount() { return report_.PreviewPages()->GetCount(); }
  int Total() const { return total_; }

 private:
  void add(TfrxDBDataset& dataSet, std::unique_ptr<dac::TMemDataSet>& memory, const String& name,
           std::vector<FieldSpec> fields, std::vector<std::vector<Variant>> rows) {
    auto store = std::make_unique<TFetchedStore>(std::move(fields));
    store->rows = std::move(rows);
    memory = std::make_unique<dac::TMemDataSet>(nullptr);
    memory->SetData(std::move(store));
    memory->Open();
    dataSet.SetName(name);
    dataSet.SetUserName(name);
    dataSet.SetDataSet(memory.get());
  }

  std::unique_ptr<dac::TMemDataSet> mem1_, mem2_, mem3_;
  TfrxDBDataset ds1_{nullptr}, ds2_{nullptr}, ds3_{nullptr};
  TfrxReport report_{nullptr};
  int total_ = 0;
};

// 3 A4 pages.
constexpr int kPersons = 18;

class frxPrinterCups : public CupsServerSuite<> {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_CUPS(*server_);
    StartReportEngine();
    RegisterSchedulerPrinters();
  }
  void TearDown() override { RegisterPrinterSource({}); }

  TfrxPrinter& Select(const String& name) {
    GetPrinters().SetPrinterIndex(GetPrinters().IndexOf(name));
    auto* printer = dynamic_cast<TfrxPrinter*>(GetPrinters().Printer());
    EXPECT_NE(printer, nullptr);
    EXPECT_TRUE(printer->Initialized());
    return *printer;
  }

  static std::vector<std::string> Pdfs(std::size_t count) { return server_->Pdfs(count); }
  static std::size_t JobCount() { return lines(server_->Run("lpstat -W all -o").output).size(); }
  // The attributes of the newest job, as ipptool lists them.
  static std::string LastJobAttributes() {
    int newest = 0;
    for (const std::string& line : lines(server_->Run("lpstat -W all -o").output)) {
      const std::string id = line.substr(0, line.find(' '));
      newest = std::max(newest, std::atoi(id.substr(id.rfind('-') + 1).c_str()));
    }
    return RunCommand("ipptool -tv ipp://" + server_->Server() + "/jobs/" + std::to_string(newest) +
                      " get-job-attributes.test 2>&1")
        .output;
  }

};

// Every reader accepts the file: qpdf, pdffonts (embedded fonts), mutool and ghostscript.
void ExpectReadable(const std::string& pdf) {
  SCOPED_TRACE(pdf);
  const CommandResult qpdf = RunCommand("qpdf --check '" + pdf + "' 2>&1");
  EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;
  const auto fonts = lines(RunCommand("pdffonts '" + pdf + "' 2>&1").output);
  ASSERT_GT(fonts.size(), 2u);
  for (std::size_t i = 2; i < fonts.size(); ++i) {
    EXPECT_NE(fonts[i].find(" yes yes "), std::string::npos) << "not an embedded subset: " << fonts[i];
  }
  TempFolder images;
  EXPECT_EQ(RunCommand("mutool draw -q -r 30 -o '" + images / "p%d.png" + "' '" + pdf + "' 2>&1").exitCode, 0);
  const CommandResult gs = RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + pdf + "' 2>&1");
  EXPECT_EQ(gs.exitCode, 0) << gs.output;
}

TEST_F(frxPrinterCups, ThePrinterListIsTheSchedulersWithItsDefaultSelected) {
  TfrxPrinters& printers = GetPrinters();
  EXPECT_TRUE(printers.HasPhysicalPrinters());
  auto expected = lines(server_->Run("lpstat -e").output);
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return AnsiCompareText(UTF8ToString(a), UTF8ToString(b)) < 0;
  });
  EXPECT_EQ(names(printers.Printers()), expected);
  ASSERT_NE(printers.Printer(), nullptr);
  EXPECT_EQ("system default destination: " + StringToUTF8(printers.Printer()->Name()) + "\n",
            server_->Run("lpstat -d").output);
}

TEST_F(frxPrinterCups, PapersTraysDuplexAndResolutionFollowTheQueue) {
  struct Case {
    const char16_t* queue;
    std::vector<Integer> papers;  // the first ones, in number order after "Custom"
    std::vector<Integer> bins;
    Integer defPaper;
  };
  const Case cases[] = {
      {u"VelmoraLetter", {256, 1, 5}, {7, 256, 257}, 1},
      {u"VelmoraPDF", {256, 1, 3, 4, 5, 7, 8, 9, 11}, {7}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.queue));
    TfrxPrinter& printer = Select(c.queue);
    const std::string queue = StringToUTF8(c.queue);
    const std::string listing =
        RunCommand("ipptool -tv ipp://" + server_->Server() + "/printers/" + queue + " get-printer-attributes.test")
            .output;
    const std::string options = server_->Run("lpoptions -p " + queue + " -l").output;
    auto papers = numbers(printer.Papers());
    ASSERT_GE(papers.size(), c.papers.size());
    std::sort(papers.begin() + 1, papers.end());
    EXPECT_EQ(std::vector<Integer>(papers.begin(), papers.begin() + c.papers.size()), c.papers);
    EXPECT_EQ(numbers(printer.Bins()), c.bins);
    EXPECT_EQ(printer.DefPaper(), c.defPaper);
    EXPECT_EQ(printer.Papers().Strings(0), u"Custom");
    EXPECT_EQ(printer.Bins().Strings(0), u"Default");
    // The trays are the queue's media sources, as many as lpoptions lists input slots.
    std::string sources;
    for (Integer i = 1; i < printer.Bins().Count(); ++i) {
      sources += (i > 1 ? "," : "") + StringToUTF8(printer.Bins().Strings(i));
    }
    EXPECT_EQ(sources, ippValue(listing, "media-source-supported"));
    std::size_t slots = 0;
    for (const std::string& line : lines(options)) {
      if (line.rfind("InputSlot/", 0) != 0) continue;
      std::istringstream choices(line.substr(line.find(": ") + 2));
      for (std::string choice; choices >> choice;) ++slots;
    }
    EXPECT_EQ(static_cast<std::size_t>(printer.Bins().Count() - 1), slots);
    EXPECT_EQ(std::to_string(printer.DPI().X) + "dpi", ippValue(listing, "printer-resolution-default"));
    EXPECT_EQ(printer.DefDuplex(), ippValue(listing, "sides-default") == "one-sided" ? 1 : 0);
    EXPECT_EQ(printer.Duplex(), -1);
    EXPECT_EQ(printer.Bin(), -1);
  }
  // A4 is no paper of the Letter queue: a view of it falls back to Letter's margins and
  // keeps the asked size as custom.
  TfrxPrinter& letter = Select(u"VelmoraLetter");
  letter.SetViewParams(9, 210, 297, poPortrait);
  EXPECT_EQ(letter.Paper(), 256);
  EXPECT_EQ(letter.PaperWidth(), 210);
  EXPECT_EQ(letter.PaperHeight(), 297);
  letter.SetViewParams(5, 0, 0, poLandscape);
  EXPECT_EQ(letter.Paper(), 5);
  EXPECT_EQ(letter.PaperWidth(), 356);
  EXPECT_EQ(letter.PaperHeight(), 216);
  // The queue has no driver dialog: a message says so and nothing changes.
  TScriptedMessageBoxes boxes;
  EXPECT_FALSE(letter.PropertiesDlg());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].Text.find(u"not available"), String::npos);
  EXPECT_EQ(letter.Paper(), 5);
}

TEST_F(frxPrinterCups, TheOrdersReportPrintsAsThreeA4PagesWithTwoCopies) {
  Select(u"VelmoraPDF");
  OrdersReport orders(kPersons);
  ASSERT_EQ(orders.PageCount(), 3);
  const std::size_t before = Pdfs(0).size();
  orders.Report().PrintOptions()->SetPrinter(u"VelmoraPDF");
  orders.Report().PrintOptions()->SetCopies(2);
  orders.Report().PrintOptions()->SetCollate(false);
  ASSERT_TRUE(orders.Report().Print());
  const auto pdfs = Pdfs(before + 1);
  ASSERT_EQ(pdfs.size(), before + 1);
  const std::string pdf = pdfs.back();
  ExpectReadable(pdf);
  const std::string info = RunCommand("pdfinfo '" + pdf + "'").output;
  EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  const std::string text = RunCommand("pdftotext -layout '" + pdf + "' -").output;
  const auto total = text.find("Total suma =");
  ASSERT_NE(total, std::string::npos) << text;
  EXPECT_NE(text.find(std::to_string(orders.Total()), total), std::string::npos) << text.substr(total, 200);

  const std::string job = LastJobAttributes();
  EXPECT_EQ(ippValue(job, "copies"), "2") << job;
  EXPECT_EQ(ippValue(job, "job-name"), "Cine ce a comandat") << job;
  EXPECT_EQ(ippValue(job, "multiple-document-handling"), "separate-documents-uncollated-copies") << job;
  EXPECT_EQ(ippValue(job, "media"), "iso_a4_210x297mm") << job;
}

TEST_F(frxPrinterCups, CollatedCopiesArePrintedOneAfterTheOther) {
  Select(u"VelmoraPDF");
  OrdersReport orders(kPersons);
  const std::size_t before = Pdfs(0).size();
  orders.Report().PrintOptions()->SetPrinter(u"VelmoraPDF");
  orders.Report().PrintOptions()->SetCopies(2);
  orders.Report().PrintOptions()->SetCollate(true);
  ASSERT_TRUE(orders.Report().Print());
  const auto pdfs = Pdfs(before + 1);
  ASSERT_EQ(pdfs.size(), before + 1);
  const std::string info = RunCommand("pdfinfo '" + pdfs.back() + "'").output;
  EXPECT_NE(info.find("Pages:           6\n"), std::string::npos) << info;
  const std::string text = RunCommand("pdftotext -layout '" + pdfs.back() + "' -").output;
  const auto first = text.find("Total suma =");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("Total suma =", first + 1), std::string::npos);
  EXPECT_EQ(ippValue(LastJobAttributes(), "copies"), "1");
}

// The queue's most copies (its copies-supported range) bound the print dialog: a number
// beyond it is refused there, with the number, and the dialog stays; cancelled then,
// nothing is drawn or sent.
TEST_F(frxPrinterCups, CopiesBeyondTheQueuesMostAreRefusedInThePrintDialog) {
  TfrxPrinter& printer = Select(u"VelmoraPDF");
  const std::string supported =
      ippValue(RunCommand("ipptool -tv ipp://" + server_->Server() + "/printers/VelmoraPDF get-printer-attributes.test")
                   .output,
               "copies-supported");
  ASSERT_NE(supported.find('-'), std::string::npos) << supported;
  const int most = std::atoi(supported.substr(supported.find('-') + 1).c_str());
  EXPECT_EQ(printer.MaxCopies(), most);
  ui::TApplication app{nullptr};
  RegisterPrintDialog();
  OrdersReport orders(kPersons);
  TfrxReport& report = orders.Report();
  report.PrintOptions()->SetPrinter(u"VelmoraPDF");
  report.PrintOptions()->SetShowDialog(true);
  const std::size_t jobs = JobCount();
  const String typed = IntToStr(most + 1);
  TScriptedMessageBoxes boxes;
  bool stayedOpen = false;
  app.Loop().Post([&] {
    auto* dialog = dynamic_cast<TfrxPrintDialog*>(ui::Screen().ActiveForm());
    ASSERT_NE(dialog, nullptr);
    dialog->CopiesE->SetText(typed);
    ui::TInputDriver(*dialog).Click(*dialog->OkB);
    // Runs once the dialog has answered the OK; a dialog that closed on it is gone by then.
    app.Loop().Post([dialog, id = dialog->ObjectId(), &stayedOpen] {
      if (TObject::FindLiveObject(id) == nullptr) return;
      stayedOpen = dialog->Visible();
      ui::TInputDriver(*dialog).Click(*dialog->CancelB);
    });
  });
  EXPECT_FALSE(report.Print());
  SetPrintDialogHook(nullptr);
  EXPECT_TRUE(stayedOpen);
  const std::vector<TMessageBoxRequest> shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, u"Bad copies value " + typed + u".");
  EXPECT_EQ(report.PrintOptions()->Copies(), 1);
  EXPECT_EQ(server_->Run("lpstat -o").output, "");
  EXPECT_EQ(JobCount(), jobs);
}

TEST_F(frxPrinterCups, OnTheLetterQueueA4GoesAsACustomSizeWithSidesAndTray) {
  Select(u"VelmoraLetter");
  OrdersReport orders(kPersons);
  const std::size_t before = Pdfs(0).size();
  TfrxReport& report = orders.Report();
  report.PrintOptions()->SetPrinter(u"VelmoraLetter");
  report.PrintOptions()->SetDuplex(dmVertical);
  auto* page = dynamic_cast<TfrxReportPage*>(report.FindObject(u"Page1"));
  ASSERT_NE(page, nullptr);
  // The second tray of the queue.
  for (TfrxReportPage* prepared : {page}) {
    prepared->SetBin(257);
    prepared->SetBinOtherPages(257);
  }
  ASSERT_TRUE(report.PrepareReport());
  ASSERT_TRUE(report.Print());
  const auto pdfs = Pdfs(before + 1);
  ASSERT_EQ(pdfs.size(), before + 1);
  ExpectReadable(pdfs.back());
  const std::string job = LastJobAttributes();
  EXPECT_EQ(ippValue(job, "media"), "custom_210x297mm_210x297mm") << job;
  EXPECT_EQ(ippValue(job, "sides"), "two-sided-long-edge") << job;
  EXPECT_EQ(ippValue(job, "media-source"), "bottom") << job;
}

// Page numbers beyond the three pages: "2-3,7" prints pages 2 and 3 once each, and "7"
// or "4-9" print nothing and say so, rather than the last page again or every page.
TEST_F(frxPrinterCups, PageNumbersBeyondTheReportPrintNoPage) {
  Select(u"VelmoraPDF");
  OrdersReport orders(kPersons);
  ASSERT_EQ(orders.PageCount(), 3);
  TfrxReport& report = orders.Report();
  report.PrintOptions()->SetPrinter(u"VelmoraPDF");
  const std::size_t before = Pdfs(0).size();
  report.PrintOptions()->SetPageNumbers(u"2-3,7");
  ASSERT_TRUE(report.Print());
  const auto pdfs = Pdfs(before + 1);
  ASSERT_EQ(pdfs.size(), before + 1);
  const std::string info = RunCommand("pdfinfo '" + pdfs.back() + "'").output;
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  const std::string text = RunCommand("pdftotext -layout '" + pdfs.back() + "' -").output;
  const auto total = text.find("Total suma =");
  ASSERT_NE(total, std::string::npos) << text;
  EXPECT_EQ(text.find("Total suma =", total + 1), std::string::npos) << "the last page came twice";

  const std::size_t jobs = JobCount();
  for (const char16_t* numbers : {u"7", u"4-9"}) {
    SCOPED_TRACE(StringToUTF8(numbers));
    report.PrintOptions()->SetPageNumbers(numbers);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(report.Print());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("No page of the report"), std::string::npos) << said;
  }
  EXPECT_EQ(server_->Run("lpstat -o").output, "");
  EXPECT_EQ(JobCount(), jobs);
}

// The desktop sets the C library's locale from LANG. Under ro_RO, which writes decimal
// commas, a page of 100.5 by 150.5 mm goes to the queue as that size, and prints on it.
TEST_F(frxPrinterCups, ACustomPaperSizeUnderARomanianLocaleKeepsItsSize) {
  Select(u"VelmoraPDF");
  OrdersReport orders(2);
  TfrxReport& report = orders.Report();
  report.PrintOptions()->SetPrinter(u"VelmoraPDF");
  auto* page = dynamic_cast<TfrxReportPage*>(report.FindObject(u"Page1"));
  ASSERT_NE(page, nullptr);
  page->SetPaperSize(256);
  page->SetPaperWidth(100.5);
  page->SetPaperHeight(150.5);
  page->SetLeftMargin(5);
  page->SetRightMargin(5);
  ASSERT_TRUE(report.PrepareReport());
  const std::size_t before = Pdfs(0).size();
  TempFolder locales;
  const std::string made = RunCommand("localedef -i ro_RO -f UTF-8 '" + locales / "ro_RO.UTF-8" + "' 2>&1").output;
  bool printed = false;
  {
    const velmora::test::ScopedEnv path("LOCPATH", locales / "");
    ASSERT_NE(std::setlocale(LC_ALL, "ro_RO.UTF-8"), nullptr) << made;
    printed = report.Print();
    std::setlocale(LC_ALL, "C");
  }
  ASSERT_TRUE(printed);
  const auto pdfs = Pdfs(before + 1);
  ASSERT_EQ(pdfs.size(), before + 1);
  const std::string job = LastJobAttributes();
  EXPECT_EQ(ippValue(job, "media"), "custom_100.5x150.5mm_100.5x150.5mm") << job;
  // 100.5 by 150.5 mm in points, to the whole millimetre the printer keeps.
  const std::string info = RunCommand("pdfinfo '" + pdfs.back() + "'").output;
  const auto size = info.find("Page size:");
  ASSERT_NE(size, std::string::npos) << info;
  double width = 0, height = 0;
  ASSERT_EQ(std::sscanf(info.c_str() + size, "Page size: %lf x %lf", &width, &height), 2) << info;
  EXPECT_NEAR(width, 100.5 / 25.4 * 72, 3) << info;
  EXPECT_NEAR(height, 150.5 / 25.4 * 72, 3) << info;
}

// A raw queue, as a driverless printer is set up, tells neither a resolution nor papers:
// it gets a default resolution, is offered, and the orders report's job goes through it.
// (The raw data reaches the test backend as it is; that backend reads only its first page.)
TEST_F(frxPrinterCups, ARawQueueWithoutAResolutionPrints) {
  const std::string device = server_->Run("lpstat -v VelmoraPDF").output;
  const auto colon = device.find(": ");
  ASSERT_NE(colon, std::string::npos) << device;
  const std::string uri = device.substr(colon + 2, device.find('\n') - colon - 2);
  ASSERT_EQ(server_->Run("lpadmin -p VelmoraRaw -E -v '" + uri + "' -m raw 2>&1").exitCode, 0);
  const std::string listing =
      RunCommand("ipptool -tv ipp://" + server_->Server() + "/printers/VelmoraRaw get-printer-attributes.test 2>&1")
          .output;
  EXPECT_EQ(ippValue(listing, "printer-resolution-default"), "") << "the raw queue tells a resolution";
  RegisterSchedulerPrinters();
  TfrxPrinter& printer = Select(u"VelmoraRaw");
  EXPECT_GT(printer.DPI().X, 0);
  EXPECT_EQ(printer.DPI().X, printer.DPI().Y);
  OrdersReport orders(kPersons);
  TfrxReport& report = orders.Report();
  report.PrintOptions()->SetPrinter(u"VelmoraRaw");
  const std::size_t before = Pdfs(0).size();
  const bool printed = report.Print();
  const auto pdfs = Pdfs(before + 1);
  // Read while the queue stands: removing it takes its jobs from the list. The job may still
  // be finishing after its file appeared.
  std::string job = LastJobAttributes();
  for (int wait = 0; wait < 50 && ippValue(job, "job-state") != "completed"; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    job = LastJobAttributes();
  }
  server_->Run("lpadmin -x VelmoraRaw");
  RegisterSchedulerPrinters();
  ASSERT_TRUE(printed);
  ASSERT_EQ(pdfs.size(), before + 1);
  EXPECT_EQ(ippValue(job, "job-state"), "completed") << job;
  EXPECT_EQ(ippValue(job, "document-format-supplied"), "application/pdf") << job;
}

TEST_F(frxPrinterCups, PrintToFileWritesThePdfAndMakesNoJob) {
  Select(u"VelmoraPDF");
  OrdersReport orders(kPersons);
  TempFolder folder;
  const std::size_t jobs = JobCount();
  orders.Report().PrintOptions()->SetPrinter(u"VelmoraPDF");
  orders.Report().PrintOptions()->SetPrnOutFileName(UTF8ToString(folder / "orders.pdf"));
  ASSERT_TRUE(orders.Report().Print());
  GetPrinters().Printer()->SetFileName(String());
  ExpectReadable(folder / "orders.pdf");
  const std::string info = RunCommand("pdfinfo '" + folder / "orders.pdf" + "'").output;
  EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           Cine ce a comandat"), std::string::npos) << info;
  EXPECT_EQ(JobCount(), jobs);
}

// The report builds without message boxes and prints without the print dialog.
void MakeUnattended(TfrxReport& report) {
  report.EngineOptions()->SetNewSilentMode(simSilent);
  report.PrintOptions()->SetShowDialog(false);
}

// A page of the report whose title band is 700 wide and that tall at the 10 mm margins.
TfrxReportTitle& TitleBand(TfrxReport& report, const String& pageName, Extended height = 400) {
  auto* page = new TfrxReportPage(&report);
  page->SetName(pageName);
  for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetTopMargin}) (page->*set)(10);
  auto* band = new TfrxReportTitle(page);
  band->SetName(u"Title" + pageName);
  band->SetBounds(0, 0, 700, height);
  return *band;
}

// A 200 x 100 picture view showing the file, row `row` of views 110 pixels apart down the band.
TfrxPictureView& PictureRow(TfrxReportTitle& band, std::size_t row, const std::string& file) {
  auto* view = new TfrxPictureView(&band);
  view->SetName(u"Picture" + IntToStr(static_cast<Integer>(row)));
  view->SetBounds(0, 110 * static_cast<Extended>(row), 200, 100);
  view->Picture()->LoadFromFile(UTF8ToString(file));
  return *view;
}

// Pictures of each format printed on the real printer (to a file): an icon ImageMagick
// made, a placeable WMF and an EMF (metafiles.py's scene: a red rectangle from (10, 10)
// to (80, 47) and a green ellipse round (143, 53) in 200 x 100 pixels) in views 110
// pixels apart. The printed page shows each where its view is, and the metafiles come as
// vector drawing: the icon is the page's one image.
TEST_F(frxPrinterCups, IconAndMetafilePicturesPrintWhereTheirViewsAre) {
  Select(u"VelmoraPDF");
  TempFolder folder;
  const CommandResult made = RunCommand("cd '" + folder.Path() + "' && python3 '" + std::string(VELMORA_SOURCE_DIR) +
                                        "/tests/platform/graphics/data/metafiles.py' scene && convert -size 48x48 xc:none "
                                        "-fill '#0000C0' -draw 'rectangle 8,8 40,40' -define icon:auto-resize=48,32 picture.ico");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  TfrxReport report(nullptr);
  MakeUnattended(report);
  TfrxReportTitle& band = TitleBand(report, u"Page1", 330);
  const char* files[] = {"picture.ico", "scene.wmf", "scene.emf"};
  for (std::size_t row = 0; row < 3; ++row) {
    ASSERT_NE(PictureRow(band, row, folder / files[row]).Picture()->Graphic(), nullptr) << files[row];
  }
  ASSERT_TRUE(report.PrepareReport()) << StringToUTF8(report.Errors().Text());
  report.PrintOptions()->SetPrinter(u"VelmoraPDF");
  report.PrintOptions()->SetPrnOutFileName(UTF8ToString(folder / "pictures.pdf"));
  ASSERT_TRUE(report.Print());
  GetPrinters().Printer()->SetFileName(String());
  const std::string pdf = folder / "pictures.pdf";
  EXPECT_EQ(RunCommand("qpdf --check '" + pdf + "' 2>&1").exitCode, 0);
  const auto images = lines(RunCommand("pdfimages -list '" + pdf + "'").output);
  EXPECT_EQ(images.size(), 3u) << "two heading lines and the icon";
  // The page at 96 dots per inch, one pixel a report pixel, as a binary PPM: its width,
  // height and depth, then the pixels. The page's 10 mm margins put the band's top-left at
  // (37.8, 37.8).
  const std::string ppm = RunCommand("pdftoppm -r 96 -f 1 -l 1 '" + pdf + "'").output;
  std::istringstream header(ppm);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  header >> magic >> width >> height >> depth;
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  ASSERT_EQ(magic, "P6");
  ASSERT_GE(height, 400);
  ASSERT_EQ(ppm.size(), start + std::size_t(width) * std::size_t(height) * 3);
  const auto near = [&](double x, double y, std::array<int, 3> want) {
    const std::size_t i = start + (std::size_t(std::lround(37.8 + y)) * width + std::size_t(std::lround(37.8 + x))) * 3;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(std::uint8_t(ppm[i + c])) - want[c]) > 40) return false;
    }
    return true;
  };
  // The icon's 32 x 32 image stretched to 100 x 100: blue inside, the paper at a corner.
  EXPECT_TRUE(near(50, 50, {0, 0, 192}));
  EXPECT_TRUE(near(3, 3, {255, 255, 255}));
  for (int row = 1; row <= 2; ++row) {
    SCOPED_TRACE(files[row]);
    const double top = 110 * row;
    EXPECT_TRUE(near(30, top + 25, {220, 30, 30}));
    EXPECT_TRUE(near(143, top + 53, {30, 160, 40}));
    EXPECT_TRUE(near(5, top + 95, {255, 255, 255}));
  }
}

// A page of a printed PDF in colour as pdftoppm draws it at 96 dots per inch, one pixel a
// report pixel.
class PrintedPage {
 public:
  PrintedPage(const std::string& pdf, int page) {
    const std::string number = std::to_string(page);
    ppm_ = RunCommand("pdftoppm -r 96 -f " + number + " -l " + number + " '" + pdf + "'").output;
    std::istringstream header(ppm_);
    std::string magic;
    int depth = 0;
    header >> magic >> width_ >> height_ >> depth;
    start_ = static_cast<std::size_t>(header.tellg()) + 1;
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(ppm_.size(), start_ + std::size_t(width_) * std::size_t(height_) * 3);
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Red, green and blue of the pixel.
  std::array<int, 3> At(int x, int y) const {
    const std::size_t i = start_ + (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3;
    return {std::uint8_t(ppm_[i]), std::uint8_t(ppm_[i + 1]), std::uint8_t(ppm_[i + 2])};
  }

 private:
  std::string ppm_;
  int width_ = 0, height_ = 0;
  std::size_t start_ = 0;
};

// Transparent pictures printed through the queue: a lime 20 x 20 picture with a navy
// square in its middle, lime its transparent colour, as a BMP and a PNG, plain and in high
// quality (the printer stretches a 32-bit copy of each), drawn 100 x 100. The paper shows
// round the navy square and nothing of the lime is printed.
TEST_F(frxPrinterCups, ATransparentPicturesKeyColourIsNotPrinted) {
  Select(u"VelmoraPDF");
  TempFolder folder;
  const CommandResult made = RunCommand("cd '" + folder.Path() + "' && convert -size 20x20 xc:lime -fill navy -draw "
                                        "'rectangle 5,5 14,14' -type TrueColor BMP3:key.bmp && convert key.bmp key.png");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  TfrxReport report(nullptr);
  MakeUnattended(report);
  TfrxReportTitle& band = TitleBand(report, u"Page1");
  const struct {
    const char* file;
    bool highQuality;
  } pictures[] = {{"key.bmp", false}, {"key.bmp", true}, {"key.png", false}, {"key.png", true}};
  for (std::size_t i = 0; i < std::size(pictures); ++i) {
    auto* view = new TfrxPictureView(&band);
    view->SetName(u"Picture" + IntToStr(static_cast<Integer>(i)));
    view->SetBounds(120 * static_cast<Extended>(i), 0, 100, 100);
    view->Picture()->LoadFromFile(UTF8ToString(folder / pictures[i].file));
    ASSERT_NE(view->Picture()->Graphic(), nullptr) << pictures[i].file;
    view->SetTransparent(true);
    view->SetTransparentColor(graphics::clLime);
    view->SetHightQuality(pictures[i].highQuality);
  }
  ASSERT_TRUE(report.PrepareReport()) << StringToUTF8(report.Errors().Text());
  const std::size_t before = Pdfs(0).size();
  report.PrintOptions()->SetPrinter(u"VelmoraPDF");
  ASSERT_TRUE(report.Print());
  const auto pdfs = Pdfs(before + 1);
  ASSERT_EQ(pdfs.size(), before + 1);
  const PrintedPage printed(pdfs.back(), 1);
  const int margin = static_cast<int>(std::lround(10 * PixelsPerMillimetre));
  for (std::size_t i = 0; i < std::size(pictures); ++i) {
    SCOPED_TRACE(::testing::Message() << pictures[i].file << ", high quality " << pictures[i].highQuality);
    const int left = margin + 120 * static_cast<int>(i), top = margin;
    int lime = 0;
    for (int y = top; y < top + 100; ++y) {
      for (int x = left; x < left + 100; ++x) {
        const auto c = printed.At(x, y);
        lime += c[1] > 128 && c[0] < 128 && c[2] < 128;
      }
    }
    EXPECT_EQ(lime, 0) << "pixels of the transparent colour printed";
    for (const auto& [x, y] : {std::pair{8, 8}, std::pair{90, 90}, std::pair{90, 10}}) {
      // The paper, give or take poppler's rounding where the picture lies over it.
      const auto paper = printed.At(left + x, top + y);
      EXPECT_GE(std::min({paper[0], paper[1], paper[2]}), 250) << x << ", " << y;
    }
    const auto middle = printed.At(left + 50, top + 50);
    EXPECT_LE(middle[0] + middle[1], 40);
    EXPECT_NEAR(middle[2], 128, 40);
  }
}

// Underlines are ruled only under a text that runs across the page. The same memos printed
// without rules on page 1 and with every underline mode on page 2: beside the unturned memo
// (the rules are there) the two printed pages are the same pixel for pixel, so the texts
// turned by 90 and 270 degrees get no rule, nor a stray line anywhere on the page (ruled as
// for an unturned text, the rules would run across the page from the turned lines).
TEST_F(frxPrinterCups, ATurnedTextPrintsNoUnderlines) {
  Select(u"VelmoraPDF");
  TfrxReport report(nullptr);
  MakeUnattended(report);
  const TfrxUnderlinesTextMode modes[] = {ulmUnderlinesAll, ulmUnderlinesText, ulmUnderlinesTextAndEmptyLines};
  constexpr int kRuledHeight = 130;
  for (int pageIndex = 0; pageIndex < 2; ++pageIndex) {
    TfrxReportTitle& band = TitleBand(report, u"Page" + IntToStr(pageIndex + 1));
    for (std::size_t m = 0; m < std::size(modes); ++m) {
      for (const Integer rotation : {0, 90, 270}) {
        auto* memo = new TfrxMemoView(&band);
        memo->SetName(u"Memo" + IntToStr(pageIndex) + u"_" + IntToStr(static_cast<Integer>(m)) + u"_" + IntToStr(rotation));
        const Extended left = 230 * static_cast<Extended>(m);
        if (rotation == 0) memo->SetBounds(left, 0, 200, 120);
        else memo->SetBounds(left + (rotation == 90 ? 0 : 100), 150, 70, 200);
        // Centred, so that rules would be due before the first line as well as after the last.
        if (rotation != 0) memo->SetVAlign(vaCenter);
        memo->Font()->SetName(u"DejaVu Sans");
        memo->Font()->SetSize(10);
        memo->SetRotation(rotation);
        memo->SetUnderlinesTextMode(pageIndex == 0 ? ulmNone : modes[m]);
        memo->Frame()->SetColor(graphics::clBlue);
        memo->SetClipped(false);
        memo->SetText(u"First line\r\n\r\nThird line");
      }
    }
  }
  ASSERT_TRUE(report.PrepareReport()) << StringToUTF8(report.Errors().Text());
  ASSERT_EQ(report.PreviewPages()->GetCount(), 2);
  const std::size_t before = Pdfs(0).size();
  report.PrintOptions()->SetPrinter(u"VelmoraPDF");
  ASSERT_TRUE(report.Print());
  const auto pdfs = Pdfs(before + 1);
  ASSERT_EQ(pdfs.size(), before + 1);
  const PrintedPage plain(pdfs.back(), 1), ruled(pdfs.back(), 2);
  ASSERT_EQ(plain.Width(), ruled.Width());
  ASSERT_EQ(plain.Height(), ruled.Height());
  const int margin = static_cast<int>(std::lround(10 * PixelsPerMillimetre));
  int ruledAcross = 0, strayed = 0;
  for (int y = 0; y < plain.Height(); ++y) {
    for (int x = 0; x < plain.Width(); ++x) {
      if (plain.At(x, y) == ruled.At(x, y)) continue;
      if (y < margin + kRuledHeight) ++ruledAcross;
      else ++strayed;
    }
  }
  EXPECT_GT(ruledAcross, 3 * 400) << "each unturned memo's rules";
  EXPECT_EQ(strayed, 0);
}

// Metafiles and text in the scripts printed on the real printer through the queue, the
// page read back by pdftoppm at one pixel a report pixel. Metafiles.py's EMF drawings in
// 200 x 100 views show the colours the system draws at these points: the winding fill, the
// clockwise arc direction, arcs joined to the current position, flat and square pen ends
// with mitred joins, and a destination inverted without a bitmap. Hebrew right to left,
// joined Arabic, decomposed Romanian and a tab stand where the report's own PDF export
// draws them: the largest patch of ink either has without a counterpart in the other (see
// unmatchedInk) stays within a few lone pixels, where the same texts drawn as the old
// canvas did (Hebrew backwards, Arabic letters apart, marks after their letter, a box for
// the tab) leave patches of their own.
TEST_F(frxPrinterCups, MetafileDrawingsAndRightToLeftJoinedAndCombiningTextPrintAsTheyShow) {
  Select(u"VelmoraPDF");
  TempFolder folder;
  struct Point {
    int x, y;
    std::uint32_t rgb;
  };
  const std::pair<std::string, std::vector<Point>> drawings[] = {
      {"winding", {{50, 45, 0xFFFF00}, {150, 50, 0xFFFF00}, {3, 95, 0xFFFFFF}}},
      {"clockwise", {{25, 75, 0x0000FF}, {75, 75, 0x0000FF}, {75, 25, 0xFFFFFF}}},
      {"arcs", {{50, 70, 0}, {150, 20, 0}, {145, 70, 0}, {150, 80, 0xFFFFFF}}},
      {"caps", {{6, 20, 0xFFFFFF}, {12, 20, 0}, {7, 50, 0}, {100, 45, 0}}},
      {"invert", {{50, 50, 0x00FFFF}, {150, 50, 0xFF00FF}}},
  };
  const auto& texts = test::kScriptsAndTheirWrongDrawing;
  for (const auto& [extras, points] : drawings) {
    const CommandResult made = RunCommand("python3 '" + std::string(VELMORA_SOURCE_DIR) +
                                          "/tests/platform/graphics/data/metafiles.py' '" + folder / extras + "' " + extras);
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  StartReportPdf();
  TfrxReport report(nullptr);
  MakeUnattended(report);
  TfrxReportTitle& band = TitleBand(report, u"Page1", 560);
  // Each drawing in a view of its own size, one under the other.
  for (std::size_t row = 0; row < std::size(drawings); ++row) {
    PictureRow(band, row, folder / drawings[row].first + ".emf");
  }
  // Each text and its wrong drawing in memos of 300 x 50 beside them.
  constexpr Extended kTextLeft = 240, kWidth = 300, kHeight = 50;
  const auto addMemo = [&](const String& name, const String& text, bool rightToLeft, Extended top) {
    auto* memo = new TfrxMemoView(&band);
    memo->SetName(name);
    memo->SetBounds(kTextLeft, top, kWidth, kHeight);
    memo->Font()->SetName(u"DejaVu Sans");
    memo->Font()->SetSize(14);
    memo->SetRTLReading(rightToLeft);
    memo->SetText(text);
  };
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    addMemo(u"Right" + IntToStr(static_cast<Integer>(i)), texts[i].text, texts[i].rightToLeft, 60 * Extended(i));
    addMemo(u"Wrong" + IntToStr(static_cast<Integer>(i)), texts[i].wrong, texts[i].rightToLeft, 270 + 60 * Extended(i));
  }
  ASSERT_TRUE(report.PrepareReport()) << StringToUTF8(report.Errors().Text());
  const std::size_t before = Pdfs(0).size();
  report.PrintOptions()->SetPrinter(u"VelmoraPDF");
  ASSERT_TRUE(report.Print());
  const auto pdfs = Pdfs(before + 1);
  ASSERT_EQ(pdfs.size(), before + 1);
  const test::GreyPicture printedGrey = test::popplerPage(pdfs.back(), 96);
  const std::string exported = folder / "exported.pdf";
  {
    TfrxPDFExport filter(nullptr);
    filter.SetShowDialog(false);
    filter.SetFileName(UTF8ToString(exported));
    ASSERT_TRUE(report.Export(&filter));
  }
  const test::GreyPicture exportedGrey = test::popplerPage(exported, 96);

  // The printed page in colour; the band's top-left lies at the 10 mm margins.
  const std::string ppm = RunCommand("pdftoppm -r 96 -f 1 -l 1 '" + pdfs.back() + "'").output;
  std::istringstream header(ppm);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  header >> magic >> width >> height >> depth;
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(ppm.size(), start + std::size_t(width) * std::size_t(height) * 3);
  const Extended margin = 10 * PixelsPerMillimetre;
  for (std::size_t row = 0; row < std::size(drawings); ++row) {
    SCOPED_TRACE(drawings[row].first);
    for (const Point& p : drawings[row].second) {
      const std::size_t x = std::size_t(std::lround(margin + p.x)), y = std::size_t(std::lround(margin + 110.0 * row + p.y));
      const std::size_t at = start + (y * std::size_t(width) + x) * 3;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(static_cast<unsigned char>(ppm[at + k]), int((p.rgb >> (16 - 8 * k)) & 0xFF), 60)
            << "(" << p.x << ", " << p.y << ") channel " << k;
      }
    }
  }

  constexpr int kLimit = 3;
  const graphics::TPoint size{static_cast<Integer>(kWidth), static_cast<Integer>(kHeight)};
  const auto boxAt = [&](Extended top) {
    return graphics::TPoint{static_cast<Integer>(std::lround(margin + kTextLeft)),
                            static_cast<Integer>(std::lround(margin + top))};
  };
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(texts[i].name);
    const graphics::TPoint right = boxAt(60 * Extended(i)), wrong = boxAt(270 + 60 * Extended(i));
    const int drawn = test::unmatchedInk(printedGrey, right, exportedGrey, right, size);
    const int drawnWrong = test::unmatchedInk(printedGrey, wrong, exportedGrey, right, size);
    EXPECT_LE(drawn, kLimit) << "drawn wrong: " << drawnWrong;
    EXPECT_GT(drawnWrong, kLimit) << "drawn: " << drawn;
  }
}

TEST_F(frxPrinterCups, TerminatedDuringPrintingLeavesNoJob) {
  Select(u"VelmoraPDF");
  OrdersReport orders(kPersons);
  const std::size_t jobs = JobCount();
  TfrxReport& report = orders.Report();
  report.PrintOptions()->SetPrinter(u"VelmoraPDF");
  TfrxCustomPrinter* printer = GetPrinters().Printer();
  printer->Canvas().OnChange = [&report](TObject*) { report.SetTerminated(true); };
  report.Print();
  printer->Canvas().OnChange = nullptr;
  EXPECT_EQ(server_->Run("lpstat -o").output, "");
  EXPECT_EQ(JobCount(), jobs);
}

// With no window: a stop as the last page is drawn leaves no job and says nothing was
// printed; one that comes once the document went to the scheduler, while the queue runs as
// the print ends, finds the whole report printed, and the print says it printed.
TEST_F(frxPrinterCups, AStopAroundTheHandOverEitherLeavesNoJobOrFindsItPrinted) {
  Select(u"VelmoraPDF");
  OrdersReport orders(kPersons);
  TfrxReport& report = orders.Report();
  report.PrintOptions()->SetPrinter(u"VelmoraPDF");
  const Integer pages = orders.PageCount();
  for (const bool afterHandOver : {false, true}) {
    SCOPED_TRACE(afterHandOver ? "once handed over" : "as the last page is drawn");
    const std::size_t jobs = JobCount();
    const std::size_t pdfs = Pdfs(0).size();
    report.OnProgress = [&](TfrxReport*, TfrxProgressType type, Integer page) {
      if (type == ptPrinting && page == pages && !afterHandOver) report.SetTerminated(true);
    };
    report.OnProgressStop = [&](TfrxReport*, TfrxProgressType type, Integer) {
      if (type == ptPrinting && afterHandOver) report.SetTerminated(true);
    };
    TScriptedMessageBoxes boxes;
    EXPECT_EQ(report.Print(), afterHandOver);
    report.OnProgress = nullptr;
    report.OnProgressStop = nullptr;
    const std::vector<TMessageBoxRequest> shown = boxes.Shown();
    if (!afterHandOver) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].Text, u"Printing was cancelled: nothing was printed.");
      EXPECT_EQ(server_->Run("lpstat -o").output, "");
      EXPECT_EQ(JobCount(), jobs);
      continue;
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(JobCount(), jobs + 1);
    const auto written = Pdfs(pdfs + 1);
    ASSERT_EQ(written.size(), pdfs + 1);
    const std::string info = RunCommand("pdfinfo '" + written.back() + "'").output;
    EXPECT_NE(info.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << info;
  }
}

TEST_F(frxPrinterCups, RawPostScriptArrivesAsAPdfWithItsText) {
  TfrxPrinter& printer = Select(u"VelmoraPDF");
  const std::size_t before = Pdfs(0).size();
  printer.SetTitle(u"Raw page");
  printer.BeginRAWDoc();
  printer.WriteRAWDoc("%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Velmora raw text) show\n");
  printer.WriteRAWDoc("showpage\n");
  printer.EndRAWDoc();
  const auto pdfs = Pdfs(before + 1);
  ASSERT_EQ(pdfs.size(), before + 1);
  EXPECT_NE(RunCommand("pdftotext '" + pdfs.back() + "' -").output.find("Velmora raw text"), std::string::npos);
}

TEST_F(frxPrinterCups, ASchedulerWithoutQueuesLeavesTheVirtualPrinter) {
  OrdersReport orders(2);
  {
    TestCupsServer empty(false);
    ASSERT_TRUE(empty.Started()) << empty.Why();
    RegisterSchedulerPrinters();
    TfrxPrinters& printers = GetPrinters();
    EXPECT_FALSE(printers.HasPhysicalPrinters());
    EXPECT_EQ(printers.Printers().Count(), 0);
    ASSERT_NE(printers.Printer(), nullptr);
    EXPECT_EQ(printers.Printer()->Name(), u"Virtual");
    EXPECT_EQ(printers.GetItem(1), nullptr);
    TScriptedMessageBoxes boxes;
    EXPECT_FALSE(orders.Report().Print());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, u"No printers installed on your system");
  }
}

}  // namespace
}  // namespace velmora::report
