// The unattended daily close as cron runs it: `<program> x` with only PATH, HOME,
// VELMORA_HOME and the installation's keys (env -i), no stdin, no display, a time limit;
// against the private MariaDB (the weekday fixed by init_connect setting the closing user's
// timestamp) and a real mail server on loopback (STARTTLS, the test CA, AUTH LOGIN). The
// program is the real `velmora`, its reports real PDF files. Rows are read back with the
// `mariadb` client, the mail with python3's email module, the PDFs with pdftotext.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "tests/app/DayReportPdf.h"
#include "tests/app/HomeFolder.h"
#include "tests/app/KioskFixture.h"
#include "tests/app/ReportMail.h"
#include "tests/support/DayFill.h"
#include "tests/support/Process.h"
#include "tests/support/SmtpServer.h"

namespace velmora::app {
namespace {

using testing::HomeFolder;
using testing::KioskMariaDbTest;
using testing::SettingsLine;
using velmora::testing::ReadFileBytes;
using velmora::testing::RunCommand;
using velmora::testing::TestSmtpServer;
using Environment = std::vector<std::pair<std::string, std::string>>;

// A user without SUPER, so that init_connect runs for it: the program's logins on both servers.
const char* const kCloser = "vclose";
const char* const kCloserPassword = "Inchid-9!";
const char* const kSubject = "Comenzi pe ziua următoare: ";
const char* const kPara = "SELECT dataazi,datalastanulare,datalastexport FROM para";
const char* const kLocal = "SELECT data,ridadr,codart,denu,cant,pret,sters,orderok,id FROM pozorder ORDER BY row_id";

struct Outcome {
  int status = -1;  // 124: the time limit ended it
  std::string errors;
};

class DailyCloseMariaDbTest : public KioskMariaDbTest {
 protected:
  void SetUp() override {
    KioskMariaDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sql("DROP DATABASE IF EXISTS lintabase; CREATE DATABASE lintabase CHARACTER SET utf8mb4");
    sqlIn("lintabase", ReadFileBytes(std::string(VELMORA_SOURCE_DIR) + "/app/sql/lintabase.sql"));
    sql(std::string("CREATE USER IF NOT EXISTS '") + kCloser + "'@'127.0.0.1' IDENTIFIED BY '" + kCloserPassword +
        "'; GRANT ALL ON quorvane_order_tarsk.* TO '" + kCloser + "'@'127.0.0.1'; GRANT ALL ON lintabase.* TO '" +
        kCloser + "'@'127.0.0.1'");
    sql(std::string("UPDATE para SET dataazi='2026-12-14',datalastanulare='2026-12-11',datalastexport='2026-12-11',"
                    "emailzi='bucatarie@cantina.test, sef@cantina.test',emailzisubiect='") +
        kSubject + "'");
    // Thursday's live lines (diacritics, a fraction), a retired one, and Friday's and next
    // Monday's.
    sql("DELETE FROM pozorder; INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,cant,seria,sters) VALUES "
        "('2026-12-17',1,'1001','Ciorbă de perișoare',2,9.50,1,'A','N'),"
        "('2026-12-17',2,'1006','Sarmale cu mămăliguță',2,24.00,2,'B','N'),"
        "('2026-12-17',3,'1007','Snitel de pui',3,19.05,0.5,'A','N'),"
        "('2026-12-17',3,'1008','Tocana de vita',2,26.00,1,'A','D'),"
        "('2026-12-18',1,'1002','Supa crema de legume',2,8.00,1,'A','N'),"
        "('2026-12-21',2,'1003','Ciorba de burta',2,11.00,1,'B','N')");
    // An earlier copy of Thursday and a line of the canteen's own.
    sqlIn("lintabase",
          "INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,cant,sters,orderok,id) VALUES "
          "('2026-12-17',1,'1001','Ciorba veche',2,9.50,1,'N','N',3),"
          "('2026-12-17',9,'2001','Paine',1,1.00,3,'N','D',0);");
    ASSERT_TRUE(velmora::testing::MakeTestCertificates(home_.Path()));
    home_.WriteSettings(SettingsLine("gapppass", "parola"));
  }
  void TearDown() override {
    if (!IsSkipped()) sql("SET GLOBAL init_connect=''");
  }

  // `program x` with the server's clock at `now`.
  Outcome runClose(const std::string& now, int smtpPort, const Environment& extra = {}) {
    fixServerClock(now);
    const std::string errors = home_.Path() + "/stderr.txt";
    Outcome outcome;
    outcome.status = RunCommand(closeCommand(smtpPort, errors, extra)).exitCode;
    outcome.errors = ReadFileBytes(errors);
    return outcome;
  }

  // `count` runs of `program x` started together, as two cron jobs or a job started twice.
  std::vector<Outcome> runTogether(const std::string& now, int smtpPort, int count) {
    fixServerClock(now);
    std::string script;
    for (int k = 0; k < count; ++k) {
      const std::string run = home_.Path() + "/run" + std::to_string(k);
      script += "(" + closeCommand(smtpPort, run + ".stderr", {}) + "; echo $? >" + testing::Quoted(run + ".status") +
                ") & ";
    }
    EXPECT_EQ(RunCommand(script + "wait").exitCode, 0);
    std::vector<Outcome> outcomes;
    for (int k = 0; k < count; ++k) {
      const std::string run = home_.Path() + "/run" + std::to_string(k);
      outcomes.push_back({std::stoi(ReadFileBytes(run + ".status")), ReadFileBytes(run + ".stderr")});
    }
    return outcomes;
  }

  std::string closeCommand(int smtpPort, const std::string& errors, const Environment& extra) {
    Environment environment = {{"PATH", "/usr/bin:/bin"},
                               {"HOME", home_.Path()},
                               {"VELMORA_HOME", home_.Path()},
                               {"VELMORA_ORDSERVER", server_.host},
                               {"VELMORA_ORDPORT", std::to_string(server_.port)},
                               {"VELMORA_ORDUSER", kCloser},
                               {"VELMORA_ORDPASS", kCloserPassword},
                               {"VELMORA_LOCSERVER", server_.host},
                               {"VELMORA_LOCPORT", std::to_string(server_.port)},
                               {"VELMORA_LOCUSER", kCloser},
                               {"VELMORA_LOCPASS", kCloserPassword},
                               {"VELMORA_SMTPHOST", "127.0.0.1"},
                               {"VELMORA_SMTPPORT", std::to_string(smtpPort)},
                               {"VELMORA_SMTPUSER", "rapoarte"},
                               {"VELMORA_MAILFROM", "rapoarte@cantina.test"},
                               {"VELMORA_MAILCAFILE", "ca.pem"},
                               // The sanitized build's leak checker keeps quiet about the
                               // font library's suppressed leaks, so stderr holds only ours.
                               {"LSAN_OPTIONS", "print_suppressions=0"}};
    for (const auto& [name, value] : extra) {
      bool replaced = false;
      for (auto& variable : environment) {
        if (variable.first == name) {
          variable.second = value;
          replaced = true;
        }
      }
      if (!replaced) environment.emplace_back(name, value);
    }
    std::string command = "env -i";
    for (const auto& [name, value] : environment) command += " " + name + "=" + testing::Quoted(value);
    // cron's usual mask; the reports must come out readable by all under it.
    return "umask 022; " + command + " timeout 60 " + testing::Quoted(VELMORA_KIOSK_PROGRAM) +
           " x </dev/null >/dev/null 2>" + testing::Quoted(errors);
  }

  // The server's date and time at `now` for the closing user (and its weekdays named in
  // Romanian, which must not matter).
  void fixServerClock(const std::string& now) {
    sql("SET GLOBAL init_connect='SET lc_time_names=''ro_RO'',timestamp=UNIX_TIMESTAMP(''" + now + "'')'");
  }

  std::string local(const std::string& query) { return sqlIn("lintabase", query + ";\n"); }
  bool reportExists(const char* name) const { return std::filesystem::exists(home_.Path() + "/" + name); }

  HomeFolder home_;
};

TEST_F(DailyCloseMariaDbTest, AWednesdayClosesThursdayMailsItsReportsAndCopiesIt) {
  TestSmtpServer mail = testing::ReportMailServer(home_.Path());
  ASSERT_NE(mail.Port(), 0);
  const Outcome outcome = runClose("2026-12-16 05:30:00", mail.Port());
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(sql(kPara), "2026-12-14\t2026-12-17\t2026-12-17");
  EXPECT_EQ(local(kLocal),
            "2026-12-17\t1\t1001\tCiorba veche\t1.000\t9.50\tD\tN\t3\n"
            "2026-12-17\t9\t2001\tPaine\t3.000\t1.00\tN\tD\t0\n"
            "2026-12-17\t1\t1001\tCiorbă de perișoare\t1.000\t9.50\tN\tN\t3\n"
            "2026-12-17\t2\t1006\tSarmale cu mămăliguță\t2.000\t24.00\tN\tN\t3\n"
            "2026-12-17\t3\t1007\tSnitel de pui\t0.500\t19.05\tN\tN\t3");
  EXPECT_EQ(local("SELECT SUM(cant*pret) FROM pozorder WHERE id=3 AND sters='N'"),
            sql("SELECT SUM(cant*pret) FROM pozorder WHERE data='2026-12-17' AND sters='N'"));

  ASSERT_EQ(mail.MessageCount(), 1);
  const auto checked = velmora::testing::DescribeMessage(mail, 1, home_.Path());
  ASSERT_EQ(checked.exitCode, 0) << checked.output;
  const std::string subject = kSubject + rtl::StringToUTF8(rtl::DateToStr(rtl::EncodeDate(2026, 12, 17)));
  EXPECT_EQ(checked.output, testing::ReportMailDescription("bucatarie@cantina.test,sef@cantina.test", subject));
  for (const auto& [file, report] : {std::pair{"/totaltarsk.pdf", testing::DayReport::kTotal},
                                     std::pair{"/cinecetarsk.pdf", testing::DayReport::kWhoWhat}}) {
    EXPECT_EQ(testing::DayReportProblems(home_.Path() + file, report, "2026-12-17", server_), "") << file;
  }
}

// A larger day: every person is listed under a header for each slot they ordered in, also
// where one stands last in a slot and first in the next, and both reports are new files
// that every login may read.
TEST_F(DailyCloseMariaDbTest, TheClosedDaysListHeadsEachPersonsSlotsAndBothReportsAreReadableByAll) {
  sqlIn("quorvane_order_tarsk",
        "DELETE FROM pozorder; DELETE FROM cards;\n" + velmora::testing::DayFillSql({{"2026-12-17", 2000}}));
  TestSmtpServer mail = testing::ReportMailServer(home_.Path());
  ASSERT_NE(mail.Port(), 0);
  const Outcome outcome = runClose("2026-12-16 05:30:00", mail.Port());
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(mail.MessageCount(), 1);
  for (const auto& [file, report] : {std::pair{"/totaltarsk.pdf", testing::DayReport::kTotal},
                                     std::pair{"/cinecetarsk.pdf", testing::DayReport::kWhoWhat}}) {
    EXPECT_EQ(testing::DayReportProblems(home_.Path() + file, report, "2026-12-17", server_), "") << file;
    struct stat info {};
    ASSERT_EQ(stat((home_.Path() + file).c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 07777, 0644u) << file;
  }
  const std::string whoWhat = home_.Path() + "/cinecetarsk.pdf";
  EXPECT_EQ(testing::PdfLinesShowing(whoWhat, velmora::testing::kLastInOneSlotFirstInTheNext), 2);
  EXPECT_EQ(testing::PdfLinesShowing(whoWhat, velmora::testing::kAloneInTwoSlots), 2);
}

// A mail provider's app password is longer than the settings file's 20 value columns; the
// file alone holds it, whatever the environment says.
TEST_F(DailyCloseMariaDbTest, AMailPasswordLongerThanTheValueColumnsLogsInFromTheFile) {
  const std::string password = "wqmz 7hxr ktpa 3vbe ysdn lucf 98";
  ASSERT_EQ(password.size(), 32u);
  TestSmtpServer mail = testing::ReportMailServer(home_.Path(), password);
  ASSERT_NE(mail.Port(), 0);
  home_.WriteSettings(SettingsLine("gapppass", password));
  const Outcome outcome = runClose("2026-12-16 05:30:00", mail.Port(), {{"VELMORA_GAPPPASS", "parola"}});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(sql(kPara), "2026-12-14\t2026-12-17\t2026-12-17");
  EXPECT_EQ(mail.MessageCount(), 1);
}

TEST_F(DailyCloseMariaDbTest, TheWeekdayDecidesTheDayAndTheWeekendClosesNothing) {
  struct Case {
    const char* name;
    const char* now;
    const char* dataazi;  // para's before the run
    const char* para;     // after it
    const char* closed;   // the day copied and mailed; nullptr: nothing
  };
  const Case cases[] = {
      {"Thursday closes Friday and sets the week to the Monday after it", "2026-12-17 23:59:00", "2026-12-14",
       "2026-12-21\t2026-12-18\t2026-12-18", "2026-12-18"},
      {"and so across the year's end", "2026-12-31 05:30:00", "2026-12-28", "2027-01-04\t2027-01-01\t2027-01-01",
       "2027-01-01"},
      // Whatever the week held: the administrator had moved it by hand, a week too far.
      {"a Thursday with the week set ahead", "2026-12-17 05:30:00", "2026-12-28", "2026-12-21\t2026-12-18\t2026-12-18",
       "2026-12-18"},
      {"Friday closes Monday", "2026-12-18 00:00:01", "2026-12-14", "2026-12-14\t2026-12-21\t2026-12-21", "2026-12-21"},
      {"Saturday", "2026-12-19 06:00:00", "2026-12-14", "2026-12-14\t2026-12-11\t2026-12-11", nullptr},
      {"Sunday", "2026-12-20 06:00:00", "2026-12-14", "2026-12-14\t2026-12-11\t2026-12-11", nullptr},
  };
  sql("INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,cant,seria,sters) VALUES "
      "('2027-01-01',2,'1005','Ciorba de fasole',2,7.50,1,'A','N')");
  TestSmtpServer mail = testing::ReportMailServer(home_.Path());
  ASSERT_NE(mail.Port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql(std::string("UPDATE para SET dataazi='") + c.dataazi + "',datalastanulare='2026-12-11',datalastexport='2026-12-11'");
    local("DELETE FROM pozorder WHERE id=3");
    std::filesystem::remove(home_.Path() + "/totaltarsk.pdf");
    std::filesystem::remove(home_.Path() + "/cinecetarsk.pdf");
    const int mailsBefore = mail.MessageCount();
    const Outcome outcome = runClose(c.now, mail.Port());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(sql(kPara), c.para);
    if (c.closed) {
      EXPECT_EQ(mail.MessageCount(), mailsBefore + 1);
      EXPECT_EQ(local("SELECT DISTINCT data FROM pozorder WHERE id=3"), c.closed);
      for (const auto& [file, report] : {std::pair{"/totaltarsk.pdf", testing::DayReport::kTotal},
                                         std::pair{"/cinecetarsk.pdf", testing::DayReport::kWhoWhat}}) {
        EXPECT_EQ(testing::DayReportProblems(home_.Path() + file, report, c.closed, server_), "") << file;
      }
    } else {
      EXPECT_EQ(mail.MessageCount(), mailsBefore);
      EXPECT_EQ(local("SELECT COUNT(*) FROM pozorder WHERE id=3"), "0");
      EXPECT_FALSE(reportExists("totaltarsk.pdf"));
      EXPECT_FALSE(reportExists("cinecetarsk.pdf"));
    }
  }
}

TEST_F(DailyCloseMariaDbTest, AFailedCloseSaysWhereOnOneLineAndLeavesParaAndTheCopyAsTheyWere) {
  struct Case {
    const char* name;
    const char* certificate;  // the mail server's; "": one without STARTTLS; nullptr: none listening
    const char* password = "parola";  // "gapppass"
    bool reportIsAFolder = false;
    const char* trigger = nullptr;  // on the local server's pozorder
    const char* closedPort = nullptr;  // the VELMORA_ port variable pointed at a closed port
    const char* line = nullptr;  // how stderr's line starts
    std::string cause;  // a part of it
    const char* now = "2026-12-16 05:30:00";  // the order server's clock
    const char* home = nullptr;  // VELMORA_HOME, when not the test's folder
  };
  const Case cases[] = {
      {"the mail server is down", nullptr, "parola", false, nullptr, nullptr, "daily close 2026-12-17: mail: ",
       "Couldn't connect"},
      {"the mail server offers no STARTTLS", "", "parola", false, nullptr, nullptr, "daily close 2026-12-17: mail: ",
       "STARTTLS"},
      {"its certificate is for another host", "otherhost", "parola", false, nullptr, nullptr,
       "daily close 2026-12-17: mail: ", "certificate"},
      {"its authority is not trusted", "rogue", "parola", false, nullptr, nullptr, "daily close 2026-12-17: mail: ",
       "certificate"},
      {"the password is refused", "server", "falsa", false, nullptr, nullptr, "daily close 2026-12-17: mail: ", "535"},
      {"totaltarsk.pdf cannot be written", "server", "parola", true, nullptr, nullptr,
       "daily close 2026-12-17: reports: ", "cannot delete " + home_.Path() + "/totaltarsk.pdf"},
      {"the local server is down", "server", "parola", false, nullptr, "VELMORA_LOCPORT",
       "daily close 2026-12-17: copy: ", "Connection refused"},
      {"an insert fails mid-copy", "server", "parola", false,
       "CREATE TRIGGER third BEFORE INSERT ON pozorder FOR EACH ROW "
       "IF (SELECT COUNT(*) FROM pozorder WHERE data=NEW.data AND id=3 AND sters='N') >= 2 THEN "
       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='row 3 refused'; END IF",
       nullptr, "daily close 2026-12-17: copy: ", "row 3 refused"},
      // The day is then the machine's.
      {"the order server is down", "server", "parola", false, nullptr, "VELMORA_ORDPORT", "daily close ",
       ": weekday: "},
      // After the week moved.
      {"Thursday's copy fails", "server", "parola", false, nullptr, "VELMORA_LOCPORT", "daily close 2026-12-18: copy: ",
       "Connection refused", "2026-12-17 05:30:00"},
      // A folder in which no file can be made: the line names it, not the name the program
      // gives the report file.
      {"the home folder takes no files", "server", "parola", false, nullptr, nullptr,
       "daily close 2026-12-17: reports: ",
       "frxReport1 cannot be exported to /proc/1/totaltarsk.pdf: Cannot create a temporary file in /proc/1/: ",
       "2026-12-16 05:30:00", "/proc/1"},
  };
  const std::string para = sql(kPara);
  const std::string copied = local(kLocal);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<TestSmtpServer> mail;
    if (c.certificate) {
      const std::string certificate = *c.certificate ? home_.Path() + "/" + c.certificate : "";
      mail.emplace("rapoarte", "parola", certificate.empty() ? "" : certificate + ".pem",
                   certificate.empty() ? "" : certificate + ".key");
      ASSERT_NE(mail->Port(), 0);
    }
    home_.WriteSettings(SettingsLine("gapppass", c.password));
    std::filesystem::remove_all(home_.Path() + "/totaltarsk.pdf");
    if (c.reportIsAFolder) std::filesystem::create_directory(home_.Path() + "/totaltarsk.pdf");
    local("DROP TRIGGER IF EXISTS third");
    if (c.trigger) sqlIn("lintabase", "DELIMITER //\n" + std::string(c.trigger) + "//\n");
    Environment extra;
    if (c.closedPort) extra.emplace_back(c.closedPort, "1");
    if (c.home) extra.emplace_back("VELMORA_HOME", c.home);
    const Outcome outcome = runClose(c.now, mail ? mail->Port() : 1, extra);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors.rfind(c.line, 0), 0u) << outcome.errors;
    EXPECT_NE(outcome.errors.find(c.cause), std::string::npos) << outcome.errors;
    EXPECT_EQ(outcome.errors.find("c:\\"), std::string::npos) << outcome.errors;
    EXPECT_EQ(outcome.errors.find('\n'), outcome.errors.size() - 1) << outcome.errors;
    EXPECT_EQ(sql(kPara), para);
    EXPECT_EQ(local(kLocal), copied);
    // The mail goes out before the copy and cannot be called back; the next close mails again.
    if (mail) {
      EXPECT_EQ(mail->MessageCount(), std::string(c.line).find(": copy: ") != std::string::npos ? 1 : 0);
    }
  }
  local("DROP TRIGGER IF EXISTS third");
}

// A close repeated on a Thursday (retried by hand, or cron's job run twice) copies Friday again
// and mails it again, but the ordering week stays on the Monday the first close set.
TEST_F(DailyCloseMariaDbTest, AThursdayClosedTwiceMovesTheWeekOnce) {
  TestSmtpServer mail = testing::ReportMailServer(home_.Path());
  ASSERT_NE(mail.Port(), 0);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const Outcome outcome = runClose("2026-12-17 05:30:00", mail.Port());
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(sql(kPara), "2026-12-21\t2026-12-18\t2026-12-18");
    EXPECT_EQ(mail.MessageCount(), run);
  }
  // The second copy live, the first retired.
  EXPECT_EQ(local("SELECT data,codart,sters FROM pozorder WHERE id=3 AND data='2026-12-18' ORDER BY row_id"),
            "2026-12-18\t1002\tD\n2026-12-18\t1002\tN");
}

// Closes started together, on a Wednesday and on a Thursday: one of them
// closes the day, each other one says that a close is running and ends with status 1 having
// written nothing, neither on the order server nor on the local one (the server's general log
// holds their statements).
TEST_F(DailyCloseMariaDbTest, ClosesStartedTogetherCloseTheDayOnceAndTheOthersSaySoAndWriteNothing) {
  struct Case {
    const char* now;
    const char* para;
    const char* day;
    int paraUpdates;  // of one close
  };
  const Case cases[] = {{"2026-12-16 05:30:00", "2026-12-14\t2026-12-17\t2026-12-17", "2026-12-17", 1},
                        {"2026-12-17 05:30:00", "2026-12-21\t2026-12-18\t2026-12-18", "2026-12-18", 2}};
  sql("SET GLOBAL log_output='TABLE'; SET GLOBAL general_log=1");
  // What the closing login sent, by the statement's start.
  const auto sent = [&](const std::string& start) {
    return std::stoi(sql(std::string("SELECT COUNT(*) FROM mysql.general_log WHERE user_host LIKE '") + kCloser +
                         "[%' AND command_type IN ('Query','Execute') AND argument LIKE '" + start + "%'"));
  };
  TestSmtpServer mail = testing::ReportMailServer(home_.Path());
  ASSERT_NE(mail.Port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    sql("UPDATE para SET dataazi='2026-12-14',datalastanulare='2026-12-11',datalastexport='2026-12-11'");
    local("DELETE FROM pozorder");
    const std::string lines = sql(std::string("SELECT COUNT(*),SUM(cant*pret) FROM pozorder WHERE sters='N' AND data='") +
                                  c.day + "'");
    const int mails = mail.MessageCount();
    const int paraUpdates = sent("UPDATE para");
    const int inserts = sent("INSERT INTO pozorder");

    const std::vector<Outcome> outcomes = runTogether(c.now, mail.Port(), 2);
    int closed = 0;
    for (const Outcome& outcome : outcomes) {
      if (outcome.status == 0) {
        ++closed;
        EXPECT_EQ(outcome.errors, "");
      } else {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.errors, std::string("daily close ") + c.day +
                                      ": lock: another day close is running on this order database\n");
      }
    }
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(mail.MessageCount(), mails + closed);
    EXPECT_EQ(sql(kPara), c.para);
    EXPECT_EQ(local("SELECT COUNT(*),SUM(cant*pret) FROM pozorder WHERE id=3 AND sters='N'"), lines);
    EXPECT_EQ(local("SELECT COUNT(*) FROM pozorder WHERE sters='D'"), "0");
    EXPECT_EQ(sent("UPDATE para") - paraUpdates, closed * c.paraUpdates);
    EXPECT_EQ(sent("INSERT INTO pozorder") - inserts, closed * std::stoi(lines));
  }
}

// The close's connection to the order server ends while it holds the lock (a dropped line,
// the server's KILL): another close could start, so this one stops at its next step with
// status 1, mails and copies nothing and leaves the day closed in para, since another close
// may have closed it meanwhile; run again, it closes the day whole.
TEST_F(DailyCloseMariaDbTest, ACloseThatLosesItsLockStopsWithoutMailOrCopyAndARetryClosesTheDay) {
  TestSmtpServer mail = testing::ReportMailServer(home_.Path());
  ASSERT_NE(mail.Port(), 0);
  const std::string copied = local(kLocal);
  fixServerClock("2026-12-16 05:30:00");
  const std::string errors = home_.Path() + "/stderr.txt";
  const std::string status = home_.Path() + "/status";
  ASSERT_EQ(RunCommand("(" + closeCommand(mail.Port(), errors, {}) + "; echo $? >" + testing::Quoted(status) +
                       ") >/dev/null 2>&1 &")
                .exitCode,
            0);
  std::string holder = "0";
  for (int tries = 0; tries < 1500 && holder == "0"; ++tries) {
    holder = sql("SELECT IFNULL(IS_USED_LOCK('quorvane_order_tarsk.day close'),0)");
    if (holder == "0") std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(holder, "0");
  sql("KILL " + holder);
  for (int tries = 0; tries < 900 && !std::filesystem::exists(status); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The status file is written in one go; wait for its line.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadFileBytes(status), "1\n");
  const std::string said = ReadFileBytes(errors);
  EXPECT_EQ(said.rfind("daily close 2026-12-17: lock: the day close lost its lock on this order database", 0), 0u)
      << said;
  EXPECT_NE(said.find("para's dates not restored: the close lost its lock"), std::string::npos) << said;
  EXPECT_EQ(sql(kPara), "2026-12-14\t2026-12-17\t2026-12-17");
  EXPECT_EQ(local(kLocal), copied);
  EXPECT_EQ(mail.MessageCount(), 0);

  const Outcome retried = runClose("2026-12-16 05:30:00", mail.Port());
  EXPECT_EQ(retried.status, 0) << retried.errors;
  EXPECT_EQ(sql(kPara), "2026-12-14\t2026-12-17\t2026-12-17");
  EXPECT_EQ(local("SELECT COUNT(*) FROM pozorder WHERE data='2026-12-17' AND id=3 AND sters='N'"), "3");
  EXPECT_EQ(mail.MessageCount(), 1);
}

// The day reports failing with an exception that is none of the program's own.
class ForeignFailure : public TDayReports {
 public:
  void Produce(rtl::TDateTime, const rtl::String&, const rtl::String&) override {
    throw std::runtime_error("the page cache ran out");
  }
};

// The same start as `program x`, from this test's screens, so that the producer can fail as
// no installation can make it: the close must still restore para, leave the local server,
// say one line and end the program with status 1 within a minute.
TEST_F(DailyCloseMariaDbTest, AFailureOfAForeignTypeEndsTheUnattendedCloseLikeAnyOther) {
  fixServerClock("2026-12-16 05:30:00");
  for (dac::TMyConnection* connection : {rapoarte->MyC, rapoarte->myd1}) {
    connection->SetUsername(rtl::UTF8ToString(kCloser));
    connection->SetPassword(rtl::UTF8ToString(kCloserPassword));
  }
  Installation().locserver = rtl::UTF8ToString(server_.host);
  rapoarte->myd1->SetPort(server_.port);
  rapoarte->SetDayReports(std::make_unique<ForeignFailure>());
  const std::string para = sql(kPara);
  const std::string copied = local(kLocal);

  firstArgument = u"x";
  app_.SetUnattended(true);
  // In a child process: the end of the program ends this thread's message loop for good.
  EXPECT_EXIT(
      {
        rtl::TLoopTimer limit;
        limit.SetInterval(60000);
        limit.OnTimer = [](rtl::TObject*) { std::_Exit(124); };
        app_.Run();
        std::_Exit(app_.ExitCode());
      },
      ::testing::ExitedWithCode(1), "^daily close 2026-12-17: reports: the page cache ran out\n$");
  EXPECT_EQ(sql(kPara), para);
  EXPECT_EQ(local(kLocal), copied);
}

}  // namespace
}  // namespace velmora::app
