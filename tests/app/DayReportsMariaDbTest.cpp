// The administration screen's report buttons, "Lista total produse / zi" and "Lista cine/ce",
// in the program's own process against the private MariaDB: the PDF files they write checked
// by the PDF readers and, row by row, against the `mariadb` client; the report mail caught
// by a real SMTP server on loopback.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/FormParts.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/app/DayReportPdf.h"
#include "tests/app/HomeFolder.h"
#include "tests/app/KioskFixture.h"
#include "tests/app/ReportMail.h"
#include "tests/support/DayFill.h"
#include "tests/support/SmtpServer.h"

namespace velmora::app {
namespace {

using testing::DayReport;
using testing::DayReportProblems;
using testing::KioskMariaDbTest;
using testing::PdfLinesShowing;
using velmora::testing::kAloneInTwoSlots;
using velmora::testing::kLastInOneSlotFirstInTheNext;
using velmora::testing::TestSmtpServer;

class DayReportsMariaDbTest : public KioskMariaDbTest {
 protected:
  void SetUp() override {
    KioskMariaDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Days of 0, 1, 40 and 300 live lines.
    sqlIn("quorvane_order_tarsk",
          "DELETE FROM pozorder; DELETE FROM cards;\n" +
              velmora::testing::DayFillSql({{"2026-12-02", 1}, {"2026-12-03", 40}, {"2026-12-04", 300}}));
    sql("UPDATE para SET emailzi='bucatarie@cantina.test',emailzisubiect='Comenzi: '");
    ASSERT_TRUE(velmora::testing::MakeTestCertificates(home_.Path()));
    Installation().smtphost = u"127.0.0.1";
    Installation().smtpuser = u"rapoarte";
    Installation().mailfrom = u"rapoarte@cantina.test";
    Installation().mailcafile = u"ca.pem";
    parolamail = u"parola";
    modrulare = u"N";
    rapoarte->Show();
    app_.ProcessMessages();
  }

  // Presses the button for the day.
  void press(const char* button, rtl::TDateTime day) {
    rapoarte->dt1->SetDate(day);
    FormPart<ui::TButton>(*rapoarte, rtl::UTF8ToString(button))->Click();
  }
  std::string file(const char* name) const { return home_.Path() + "/" + name; }
  bool exists(const char* name) const { return std::filesystem::exists(file(name)); }

  testing::HomeFolder home_;
};

TEST_F(DayReportsMariaDbTest, TheReportsOfADayShowWhatTheClientShowsAndADayWithoutLinesWritesNothing) {
  rapoarte->CheckBox1->SetChecked(false);
  for (const char* day : {"2026-12-01", "2026-12-02", "2026-12-03", "2026-12-04"}) {
    SCOPED_TRACE(day);
    const rtl::TDateTime date = rtl::EncodeDate(2026, 12, static_cast<rtl::Word>(std::stoi(day + 8)));
    press("Button1", date);
    press("Button2", date);
    if (std::string(day) == "2026-12-01") {
      EXPECT_FALSE(exists("totaltarsk.pdf"));
      EXPECT_FALSE(exists("cinecetarsk.pdf"));
      continue;
    }
    EXPECT_EQ(DayReportProblems(file("totaltarsk.pdf"), DayReport::kTotal, day, server_), "");
    EXPECT_EQ(DayReportProblems(file("cinecetarsk.pdf"), DayReport::kWhoWhat, day, server_), "");
    // A person is listed under a header for each slot, also when the slots follow each other.
    const int headers = std::string(day) == "2026-12-02" ? 0 : 2;
    EXPECT_EQ(PdfLinesShowing(file("cinecetarsk.pdf"), kLastInOneSlotFirstInTheNext), headers);
    EXPECT_EQ(PdfLinesShowing(file("cinecetarsk.pdf"), kAloneInTwoSlots), headers);
  }
}

// A day as large as the canteen's busiest: names in both forms of the Romanian letters,
// retired lines, persons in two slots.
TEST_F(DayReportsMariaDbTest, TheReportsOfATenThousandLineDayShowWhatTheClientShows) {
  rapoarte->CheckBox1->SetChecked(false);
  sqlIn("quorvane_order_tarsk", "DELETE FROM pozorder; DELETE FROM cards;\n" +
                                    velmora::testing::DayFillSql({{"2026-12-07", 10000}}));
  press("Button1", rtl::EncodeDate(2026, 12, 7));
  press("Button2", rtl::EncodeDate(2026, 12, 7));
  EXPECT_EQ(DayReportProblems(file("totaltarsk.pdf"), DayReport::kTotal, "2026-12-07", server_), "");
  EXPECT_EQ(DayReportProblems(file("cinecetarsk.pdf"), DayReport::kWhoWhat, "2026-12-07", server_), "");
  EXPECT_EQ(PdfLinesShowing(file("cinecetarsk.pdf"), kLastInOneSlotFirstInTheNext), 2);
  EXPECT_EQ(PdfLinesShowing(file("cinecetarsk.pdf"), kAloneInTwoSlots), 2);
  // Names and a dish too long for their cells show their beginnings only.
  EXPECT_GT(PdfLinesShowing(file("cinecetarsk.pdf"), "Constantinescu-Dumitrașcu"), 0);
  EXPECT_EQ(PdfLinesShowing(file("cinecetarsk.pdf"), "Ionuț-Alexandru"), 0);
  EXPECT_GT(PdfLinesShowing(file("totaltarsk.pdf"), "Ciulama de pui"), 0);
  EXPECT_EQ(PdfLinesShowing(file("totaltarsk.pdf"), "pâine de casă"), 0);
}

// The reports are for the kitchen's other logins too: a file is readable as the umask allows.
TEST_F(DayReportsMariaDbTest, AReportFileIsReadableAsTheUmaskAllows) {
  rapoarte->CheckBox1->SetChecked(false);
  const mode_t before = umask(022);
  const auto mode = [&](const char* name) {
    struct stat info {};
    return stat(file(name).c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
  };
  press("Button1", rtl::EncodeDate(2026, 12, 3));
  press("Button2", rtl::EncodeDate(2026, 12, 3));
  EXPECT_EQ(mode("totaltarsk.pdf"), 0644);
  EXPECT_EQ(mode("cinecetarsk.pdf"), 0644);
  umask(before);
}

TEST_F(DayReportsMariaDbTest, ListaCineCeMailsOnlyBesideThisRunsTotalOfTheSameDay) {
  TestSmtpServer mail = testing::ReportMailServer(home_.Path());
  ASSERT_NE(mail.Port(), 0);
  Installation().smtpport = mail.Port();
  const rtl::TDateTime one = rtl::EncodeDate(2026, 12, 2);
  const rtl::TDateTime forty = rtl::EncodeDate(2026, 12, 3);
  const rtl::TDateTime none = rtl::EncodeDate(2026, 12, 1);
  struct Step {
    const char* button;
    rtl::TDateTime day;
    int mails;  // caught after the step
  };
  const Step steps[] = {
      {"Button2", one, 0},    // no total in this run
      {"Button1", one, 0},    // the total mails nothing by itself
      {"Button2", forty, 0},  // another day's total
      {"Button2", one, 1},    // the total of its day
      {"Button1", none, 1},   // no lines: no file
      {"Button2", none, 1},   // no lines: no mail
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.button) + " " + rtl::StringToUTF8(rtl::DateToStr(step.day)));
    const int before = mail.MessageCount();
    press(step.button, step.day);
    ASSERT_EQ(mail.MessageCount(), step.mails);
    if (step.mails == before) continue;
    // The mail of the day, with the two files as they are now.
    const auto checked = velmora::testing::DescribeMessage(mail, step.mails, home_.Path());
    ASSERT_EQ(checked.exitCode, 0) << checked.output;
    EXPECT_NE(checked.output.find("Comenzi: " + rtl::StringToUTF8(rtl::DateToStr(step.day))), std::string::npos)
        << checked.output;
  }
  EXPECT_FALSE(exists("totaltarsk.pdf"));
  EXPECT_FALSE(exists("cinecetarsk.pdf"));
}

// A day close running elsewhere (cron's `program x`) deletes, writes and mails these same
// two files: a report button beside it says so and leaves the close's files as they are.
TEST_F(DayReportsMariaDbTest, TheReportButtonsBesideARunningCloseSaySoAndLeaveItsFiles) {
  TestSmtpServer mail = testing::ReportMailServer(home_.Path());
  ASSERT_NE(mail.Port(), 0);
  Installation().smtpport = mail.Port();
  const rtl::TDateTime forty = rtl::EncodeDate(2026, 12, 3);
  const auto close = holdCloseLock();
  // The close's files, as it has just written them for its mail.
  const std::string total = "%PDF-1.4 the close's total\n";
  const std::string whoWhat = "%PDF-1.4 the close's list\n";
  std::ofstream(file("totaltarsk.pdf"), std::ios::binary) << total;
  std::ofstream(file("cinecetarsk.pdf"), std::ios::binary) << whoWhat;
  for (const char* button : {"Button1", "Button2"}) {
    SCOPED_TRACE(button);
    rtl::TScriptedMessageBoxes boxes;
    press(button, forty);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, u"another day close is running on this order database");
    EXPECT_EQ(velmora::testing::ReadFileBytes(file("totaltarsk.pdf")), total);
    EXPECT_EQ(velmora::testing::ReadFileBytes(file("cinecetarsk.pdf")), whoWhat);
  }
  EXPECT_EQ(mail.MessageCount(), 0);
  // Once that close has ended, both reports are written and mailed.
  close->SetConnected(false);
  press("Button1", forty);
  press("Button2", forty);
  EXPECT_EQ(DayReportProblems(file("totaltarsk.pdf"), DayReport::kTotal, "2026-12-03", server_), "");
  EXPECT_EQ(DayReportProblems(file("cinecetarsk.pdf"), DayReport::kWhoWhat, "2026-12-03", server_), "");
  EXPECT_EQ(mail.MessageCount(), 1);
}

TEST_F(DayReportsMariaDbTest, ShowreportPreviewsEachReportInThePreviewWindowBeforeItsExport) {
  rapoarte->CheckBox1->SetChecked(false);
  rapoarte->CheckBox2->SetChecked(true);
  std::vector<std::string> seen;
  const std::pair<report::TfrxReport*, const char*> reports[] = {{rapoarte->frxReport1, "totaltarsk.pdf"},
                                                                 {rapoarte->frxReport2, "cinecetarsk.pdf"}};
  for (const auto& [report, pdf] : reports) {
    report->OnPreview = [&, pdf = pdf](rtl::TObject*) {
      seen.push_back(std::string(pdf) + (exists(pdf) ? " written" : " not yet written"));
      // Once the window shows, it is looked at and closed, as its user would.
      app_.Loop().Post([&, pdf] {
        for (int k = 0; k < ui::Screen().FormCount(); ++k) {
          if (auto* preview = dynamic_cast<report::TfrxPreviewForm*>(ui::Screen().Forms(k))) {
            seen.push_back(std::string(pdf) + " previewed");
            preview->SetModalResult(ui::mrOk);
          }
        }
      });
    };
  }
  press("Button1", rtl::EncodeDate(2026, 12, 2));
  press("Button2", rtl::EncodeDate(2026, 12, 2));
  EXPECT_EQ(seen, (std::vector<std::string>{"totaltarsk.pdf not yet written", "totaltarsk.pdf previewed",
                                            "cinecetarsk.pdf not yet written", "cinecetarsk.pdf previewed"}));
  EXPECT_TRUE(exists("totaltarsk.pdf"));
  EXPECT_TRUE(exists("cinecetarsk.pdf"));
}

}  // namespace
}  // namespace velmora::app
