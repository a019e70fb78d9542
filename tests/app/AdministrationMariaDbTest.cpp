// The administration screen's date settings and its copy of a day to the canteen's local
// server ("lintabase" on the same private server, logged into with a password), driven
// headless with scripted input boxes; rows read back with the `mariadb` client.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FormParts.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/ui/Dialogs.h"
#include "platform/rtl/Files.h"
#include "tests/app/HomeFolder.h"
#include "tests/app/KioskFixture.h"
#include "tests/support/Process.h"

namespace velmora::app {
namespace {

using rtl::StringToUTF8;
using testing::KioskMariaDbTest;
using ui::TInputDriver;

const rtl::TDateTime kDay = rtl::EncodeDate(2026, 3, 5);
const char* const kPara = "SELECT dataazi,datalastanulare,datalastexport FROM para";
const char* const kCopy = "SELECT data,ridadr,codart,denu,gest,pret,cant,sters,orderok,id FROM pozorder ORDER BY row_id";

class AdministrationMariaDbTest : public KioskMariaDbTest {
 protected:
  void SetUp() override {
    KioskMariaDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sql("DROP DATABASE IF EXISTS lintabase; CREATE DATABASE lintabase CHARACTER SET utf8mb4");
    sqlIn("lintabase", velmora::testing::ReadFileBytes(std::string(VELMORA_SOURCE_DIR) + "/app/sql/lintabase.sql"));
    // The day's lines: live ones (a name with diacritics, fractions), a retired one and
    // another day's, which the copy must leave behind.
    sql("DELETE FROM pozorder; INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,cant,seria,sters) VALUES "
        "('2026-03-05',1,'1001','Ciorbă de perișoare',2,9.50,1,'A','N'),"
        "('2026-03-05',2,'1006','Sarmale cu mămăliguță',2,24.00,2,'B','N'),"
        "('2026-03-05',3,'1007','Snitel de pui',3,19.05,0.5,'A','N'),"
        "('2026-03-05',3,'1008','Tocana de vita',2,26.00,1,'A','D'),"
        "('2026-03-06',1,'1001','Ciorba de perisoare',2,9.50,1,'A','N')");
    // An earlier copy of the day and a line of the canteen's own.
    sqlIn("lintabase",
          "INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,cant,sters,orderok,id) VALUES "
          "('2026-03-05',1,'1001','Ciorba veche',2,9.50,1,'N','N',3),"
          "('2026-03-05',9,'2001','Paine',1,1.00,3,'N','D',0);");
    Installation().locserver = rtl::UTF8ToString(server_.host);
    rapoarte->myd1->SetPort(server_.port);
    rapoarte->myd1->SetUsername(rtl::UTF8ToString(server_.user));
    rapoarte->myd1->SetPassword(rtl::UTF8ToString(server_.password));
    modrulare = u"N";
    rapoarte->Show();
    app_.ProcessMessages();
  }

  std::string local(const std::string& query) { return sqlIn("lintabase", query + ";\n"); }
  void tap(const char* button) { TInputDriver(*rapoarte).Tap(*FormPart<ui::TButton>(*rapoarte, rtl::UTF8ToString(button))); }
  // "Cuplare Data" for the day; the texts of the boxes it showed.
  std::vector<std::string> copy() {
    rapoarte->dt2->SetDate(kDay);
    rtl::TScriptedMessageBoxes boxes;
    tap("Button6");
    std::vector<std::string> texts;
    for (const auto& box : boxes.Shown()) texts.push_back(StringToUTF8(box.Text));
    return texts;
  }
};

TEST_F(AdministrationMariaDbTest, ActivationSetsTheDatesFromTomorrowAndStartsNoTimer) {
  const rtl::TDateTime today = rtl::Date();
  EXPECT_EQ(rapoarte->dt1->Date(), today + 1);
  EXPECT_EQ(rapoarte->dt2->Date(), today + 1);
  EXPECT_EQ(rapoarte->dt3->Date(), today + 3);
  EXPECT_FALSE(FormPart<ui::TTimer>(*rapoarte, u"Timer1")->Enabled());
}

// The screen's own windows (a box, the prompt) hand the activation back without touching
// the dates the administrator set; entering the screen again, from another screen or after
// it was left, starts them afresh.
TEST_F(AdministrationMariaDbTest, OnlyEnteringTheScreenSetsTheDates) {
  const rtl::TDateTime today = rtl::Date();
  const auto set = [&] {
    rapoarte->dt1->SetDate(kDay);
    rapoarte->dt2->SetDate(kDay);
    rapoarte->dt3->SetDate(kDay + 4);
  };
  const auto dates = [&] {
    return std::vector<rtl::TDateTime>{rapoarte->dt1->Date(), rapoarte->dt2->Date(), rapoarte->dt3->Date()};
  };
  const std::vector<rtl::TDateTime> kept{kDay, kDay, kDay + 4};
  const std::vector<rtl::TDateTime> fresh{today + 1, today + 1, today + 3};

  set();
  EXPECT_EQ(copy(), std::vector<std::string>{"Sume egale? !! 67.025 => 67.025"});
  EXPECT_EQ(dates(), kept) << "after the copy's box";
  {
    ui::TScriptedDialogs dialogs({u"0"});
    tap("Button5");
    ASSERT_EQ(dialogs.ShownInputs().size(), 1u);
  }
  EXPECT_EQ(dates(), kept) << "after the prompt";

  ui::TScriptedDialogs dialogs({u"719"});
  EXPECT_TRUE(whileModal(*oferta_saptamanii, [&] { tap("Button7"); }));
  EXPECT_EQ(dates(), fresh) << "back from the offer editor";

  set();
  rapoarte->Hide();
  rapoarte->Show();
  EXPECT_EQ(dates(), fresh) << "shown again";
}

TEST_F(AdministrationMariaDbTest, DateSettingsWriteOnlyWithTheCodeAndShowWhatParaHolds) {
  struct Case {
    const char* button;
    const char* mode;
    std::optional<rtl::String> answer;
    bool asks;
    bool writes;
  };
  const Case cases[] = {
      {"Button4", "N", u"719", true, true},     {"Button4", "N", u"7190", true, false},
      {"Button4", "N", u"", true, false},       {"Button4", "N", std::nullopt, true, false},
      {"Button4", "D", std::nullopt, false, true},  // unattended: no prompt
      {"Button5", "N", u"719", true, true},     {"Button5", "N", u" 719", true, false},
      {"Button5", "N", std::nullopt, true, false},  {"Button5", "D", std::nullopt, true, false},
  };
  const std::string before = "2026-01-05\t2026-01-06\t2026-01-07";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.mode + " " + (c.answer ? StringToUTF8(*c.answer) : "cancelled"));
    sql("UPDATE para SET dataazi='2026-01-05',datalastanulare='2026-01-06',datalastexport='2026-01-07'");
    rapoarte->Label4->SetCaption(u"-");
    rapoarte->Label5->SetCaption(u"-");
    rapoarte->dt2->SetDate(rtl::EncodeDate(2026, 3, 12));
    rapoarte->dt3->SetDate(rtl::EncodeDate(2026, 3, 16));
    modrulare = rtl::UTF8ToString(c.mode);
    ui::TScriptedDialogs dialogs({c.answer});
    tap(c.button);
    EXPECT_EQ(dialogs.ShownInputs().size(), c.asks ? 1u : 0u);
    const std::string para = sql("SELECT dataazi,datalastanulare,datalastexport FROM para");
    const bool blocked = std::string(c.button) == "Button4";
    if (!c.writes) {
      EXPECT_EQ(para, before);
      EXPECT_EQ(rapoarte->Label4->Caption(), u"-");
      EXPECT_EQ(rapoarte->Label5->Caption(), u"-");
    } else if (blocked) {
      EXPECT_EQ(para, "2026-01-05\t2026-03-12\t2026-03-12");
      EXPECT_EQ(rapoarte->Label5->Caption(), rtl::DateToStr(rtl::EncodeDate(2026, 3, 12)));
    } else {
      EXPECT_EQ(para, "2026-03-16\t2026-01-06\t2026-01-07");
      EXPECT_EQ(rapoarte->Label4->Caption(), rtl::DateToStr(rtl::EncodeDate(2026, 3, 16)));
    }
  }
}

TEST_F(AdministrationMariaDbTest, CuplareDataCopiesTheDaysLiveLinesAndRetiresTheEarlierCopy) {
  EXPECT_EQ(copy(), std::vector<std::string>{"Sume egale? !! 67.025 => 67.025"});
  EXPECT_EQ(local(kCopy),
            "2026-03-05\t1\t1001\tCiorba veche\t2\t9.50\t1.000\tD\tN\t3\n"
            "2026-03-05\t9\t2001\tPaine\t1\t1.00\t3.000\tN\tD\t0\n"
            "2026-03-05\t1\t1001\tCiorbă de perișoare\t2\t9.50\t1.000\tN\tN\t3\n"
            "2026-03-05\t2\t1006\tSarmale cu mămăliguță\t2\t24.00\t2.000\tN\tN\t3\n"
            "2026-03-05\t3\t1007\tSnitel de pui\t3\t19.05\t0.500\tN\tN\t3");
  EXPECT_FALSE(rapoarte->myd1->Connected());
  // A second copy retires the first; the check counts only the live copy. "pc TARSK-CANTINA"
  // names the local server "localhost", reached over TCP at its port.
  rapoarte->RadioGroup2->SetItemIndex(1);
  Installation().locserver = u"192.0.2.1";
  EXPECT_EQ(copy(), std::vector<std::string>{"Sume egale? !! 67.025 => 67.025"});
  EXPECT_EQ(rapoarte->myd1->Server(), u"localhost");
  EXPECT_EQ(local("SELECT sters,COUNT(*),SUM(cant*pret) FROM pozorder WHERE id=3 GROUP BY sters ORDER BY sters"),
            "D\t4\t76.52500\nN\t3\t67.02500");
  // A day without lines copies nothing and finds 0 on both sides.
  rapoarte->dt2->SetDate(rtl::EncodeDate(2026, 3, 9));
  rtl::TScriptedMessageBoxes boxes;
  tap("Button6");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, u"Sume egale? !! 0 => 0");
}

// A day close running elsewhere (cron's `program x`, another kiosk's screen) holds the order
// database: "Cuplare Data" beside it says so and copies nothing, since the two copies would
// both stay live; once that close has ended the copy runs.
TEST_F(AdministrationMariaDbTest, CuplareDataBesideARunningCloseSaysSoAndCopiesNothing) {
  const auto close = holdCloseLock();
  const std::string before = local(kCopy);
  EXPECT_EQ(copy(), std::vector<std::string>{"another day close is running on this order database"});
  EXPECT_EQ(local(kCopy), before);
  EXPECT_FALSE(rapoarte->myd1->Connected());
  close->SetConnected(false);
  EXPECT_EQ(copy(), std::vector<std::string>{"Sume egale? !! 67.025 => 67.025"});
}

TEST_F(AdministrationMariaDbTest, AFailedCopyLeavesTheLocalServerAsItWas) {
  struct Case {
    const char* name;
    const char* trigger;  // on the local server's pozorder
    bool closedPort;
    const char* shown;
  };
  const Case cases[] = {
      {"the local server cannot be reached", nullptr, true, "Erroare ! Ceva nu a mers ok !!"},
      {"an insert fails mid-copy",
       "CREATE TRIGGER third BEFORE INSERT ON pozorder FOR EACH ROW "
       "IF (SELECT COUNT(*) FROM pozorder WHERE data=NEW.data AND id=3 AND sters='N') >= 2 THEN "
       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='row 3 refused'; END IF",
       false, "Erroare ! Ceva nu a mers ok !!"},
      {"the copied value differs",
       "CREATE TRIGGER dearer BEFORE INSERT ON pozorder FOR EACH ROW "
       "IF NEW.codart='1006' THEN SET NEW.pret=NEW.pret+1; END IF",
       false, "Sume egale? !! 67.025 => 69.025"},
  };
  const std::string before = local(kCopy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    local("DROP TRIGGER IF EXISTS third; DROP TRIGGER IF EXISTS dearer");
    if (c.trigger) sqlIn("lintabase", "DELIMITER //\n" + std::string(c.trigger) + "//\n");
    if (c.closedPort) {
      // A port that was free a moment ago.
      rapoarte->myd1->SetPort(1);
    }
    EXPECT_EQ(copy(), std::vector<std::string>{c.shown});
    EXPECT_EQ(local(kCopy), before);
    EXPECT_FALSE(rapoarte->myd1->Connected());
    rapoarte->myd1->SetPort(server_.port);
  }
  local("DROP TRIGGER IF EXISTS third; DROP TRIGGER IF EXISTS dearer");
  // The screen is usable afterwards.
  EXPECT_EQ(copy(), std::vector<std::string>{"Sume egale? !! 67.025 => 67.025"});
}

TEST_F(AdministrationMariaDbTest, ClicksAndClosingDuringTheCopyDoNothing) {
  std::uint64_t now = 1000;
  int reentered = 0;
  // The copy waits on the loop's clock after connecting; the clicks, "Exit" and the
  // window's close come in that wait.
  app_.Loop().SetClock([&] {
    if (rapoarte->myd1->Connected() && reentered++ == 0) {
      for (const char* button : {"Button1", "Button2", "Button4", "Button5", "Button6", "Button7", "Button3"}) {
        tap(button);
      }
      rapoarte->Close();
    }
    return now += 250;
  });
  ui::TScriptedDialogs dialogs({u"719", u"719", u"719"});
  const auto shown = copy();
  app_.Loop().SetClock(nullptr);
  EXPECT_GT(reentered, 0);
  EXPECT_TRUE(dialogs.ShownInputs().empty());
  EXPECT_FALSE(oferta_saptamanii->Visible());
  EXPECT_TRUE(rapoarte->Visible());
  EXPECT_EQ(shown, std::vector<std::string>{"Sume egale? !! 67.025 => 67.025"});
  EXPECT_EQ(local("SELECT COUNT(*) FROM pozorder WHERE id=3 AND sters='N'"), "3");
  // Once the copy ended, "Exit" leaves the screen.
  tap("Button3");
  EXPECT_FALSE(rapoarte->Visible());
}

// The day reports as the test wants them: both files written, none (a day without live
// lines), or a failure: the program's own exception, a standard one, or a thrown value of no
// exception class; it records the days it was asked for.
class ScriptedDayReports : public TDayReports {
 public:
  enum Mode { kWrite, kNone, kFail, kFailForeign, kFailUnknown };
  ScriptedDayReports(Mode mode, std::vector<rtl::TDateTime>& asked) : mode_(mode), asked_(asked) {}
  void Produce(rtl::TDateTime day, const rtl::String& totalFile, const rtl::String& whoWhatFile) override {
    asked_.push_back(day);
    if (mode_ == kFail) throw rtl::Exception(u"the engine refused the layout");
    if (mode_ == kFailForeign) throw std::bad_alloc();
    if (mode_ == kFailUnknown) throw 42;
    if (mode_ == kNone) return;
    for (const rtl::String& file : {totalFile, whoWhatFile}) std::ofstream(rtl::ToSystemPath(file)) << "%PDF-1.4\n";
  }

 private:
  Mode mode_;
  std::vector<rtl::TDateTime>& asked_;
};

TEST_F(AdministrationMariaDbTest, TheDayCloseButtonClosesCopiesAndOnAnyFailureLeavesParaAsItWas) {
  struct Case {
    const char* name;
    rtl::String answer;
    ScriptedDayReports::Mode reports;
    std::vector<std::string> shown;
    const char* failure;  // how the close's error starts; nullptr: none
    bool closeRunning = false;  // cron's close holds the order database meanwhile
  };
  const Case cases[] = {
      {"a wrong code", u"718", ScriptedDayReports::kWrite, {}, nullptr},
      // Without lines there is no report, so no mail: no mail server is set up here.
      {"a day without reports", u"719", ScriptedDayReports::kNone, {"Sume egale? !! 67.025 => 67.025", "Gata !!"},
       nullptr},
      {"the mail has no server", u"719", ScriptedDayReports::kWrite, {},
       "daily close 2026-03-05: mail: Setting \"smtphost\""},
      {"the reports fail", u"719", ScriptedDayReports::kFail, {},
       "daily close 2026-03-05: reports: the engine refused the layout"},
      {"the reports fail with a standard exception", u"719", ScriptedDayReports::kFailForeign, {},
       "daily close 2026-03-05: reports: std::bad_alloc"},
      {"the reports fail with a thrown value", u"719", ScriptedDayReports::kFailUnknown, {},
       "daily close 2026-03-05: reports: an exception of an unknown type"},
      {"another close is running", u"719", ScriptedDayReports::kWrite, {},
       "daily close 2026-03-05: lock: another day close is running on this order database", true},
  };
  testing::HomeFolder home;
  const std::string para = "2026-03-02\t2026-03-04\t2026-03-04";
  std::uint64_t now = 0;
  app_.Loop().SetClock([&] { return now += 2500; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("UPDATE para SET dataazi='2026-03-02',datalastanulare='2026-03-04',datalastexport='2026-03-04'");
    std::vector<rtl::TDateTime> asked;
    rapoarte->SetDayReports(std::make_unique<ScriptedDayReports>(c.reports, asked));
    rapoarte->dt1->SetDate(kDay);
    const std::string copied = local(kCopy);
    std::unique_ptr<dac::TMyConnection> running;
    if (c.closeRunning) running = holdCloseLock();
    ui::TScriptedDialogs dialogs({c.answer});
    rtl::TScriptedMessageBoxes boxes;
    std::string failure;
    try {
      tap("Button8");
    } catch (const EDayCloseFailed& error) {
      failure = error.what();
    }
    std::vector<std::string> shown;
    for (const auto& box : boxes.Shown()) shown.push_back(rtl::StringToUTF8(box.Text));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(dialogs.ShownInputs().size(), 1u);
    if (c.answer != u"719") {
      EXPECT_TRUE(asked.empty());
      EXPECT_EQ(sql(kPara), para);
      continue;
    }
    EXPECT_EQ(asked, c.closeRunning ? std::vector<rtl::TDateTime>{} : std::vector<rtl::TDateTime>{kDay});
    if (c.failure) {
      EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
      EXPECT_EQ(sql(kPara), para);
      EXPECT_EQ(local(kCopy), copied);
    } else {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(sql(kPara), "2026-03-02\t2026-03-05\t2026-03-05");
      EXPECT_EQ(local("SELECT COUNT(*) FROM pozorder WHERE id=3 AND sters='N'"), "3");
    }
  }
  app_.Loop().SetClock(nullptr);
}

// Reports that write no file (so no mail is due) after doing what the test wants done in
// the middle of a close.
class ActingDayReports : public TDayReports {
 public:
  ActingDayReports(std::function<void()> act, bool fail) : act_(std::move(act)), fail_(fail) {}
  void Produce(rtl::TDateTime, const rtl::String&, const rtl::String&) override {
    if (act_) act_();
    if (fail_) throw rtl::Exception(u"the engine refused the layout");
  }

 private:
  std::function<void()> act_;
  bool fail_;
};

// The close's lock goes with its connection (a dropped network, a server that killed it):
// the close stops at its next step, copies nothing and leaves para closed, since another
// close may have taken the lock meanwhile, closed the same day and ended; putting para back
// would reopen that close's day. A close that fails holding its lock puts para back, but
// only where it wrote it: a week set by hand meanwhile stays.
TEST_F(AdministrationMariaDbTest, ACloseStopsWhenItsLockGoesAndPutsBackOnlyWhatItWroteWhileItHeldTheLock) {
  const rtl::TDateTime friday = rtl::EncodeDate(2026, 3, 6);
  const auto killLock = [&] {
    const std::string holder = sql("SELECT IFNULL(IS_USED_LOCK('quorvane_order_tarsk.day close'),0)");
    ASSERT_NE(holder, "0");
    sql("KILL " + holder);
  };
  std::unique_ptr<dac::TMyConnection> other;
  // Another close takes the lock and closes the same day.
  const auto anotherCloses = [&] {
    other = holdCloseLock();
    sql("UPDATE para SET datalastanulare='2026-03-05',datalastexport='2026-03-05'");
  };
  enum When { kInTheReports, kInTheCopy };
  struct Case {
    const char* name;
    rtl::TDateTime day;
    bool moveWeek;
    When when;
    std::function<void()> act;
    bool reportsFail;
    const char* para;     // after the close
    std::string failure;  // how its error starts
    std::string note;     // a part of it
  };
  const std::string lost = "lock: the day close lost its lock on this order database";
  const std::string notRestored =
      "para's dates not restored: the close lost its lock, and another day close may have closed the day since";
  const Case cases[] = {
      {"the lock goes in the reports", kDay, false, kInTheReports, killLock, false,
       "2026-03-02\t2026-03-05\t2026-03-05", "daily close 2026-03-05: " + lost, notRestored},
      {"the lock goes in the copy", kDay, false, kInTheCopy, killLock, false, "2026-03-02\t2026-03-05\t2026-03-05",
       "daily close 2026-03-05: " + lost, notRestored},
      {"the lock goes and another close closes the day", kDay, false, kInTheReports,
       [&] {
         killLock();
         anotherCloses();
       },
       false, "2026-03-02\t2026-03-05\t2026-03-05", "daily close 2026-03-05: " + lost, notRestored},
      // That close has mailed and copied the day and let the lock go before this one looks:
      // putting para back would reopen a day whose reports the kitchen already has.
      {"the lock goes and another close closes the day and ends", kDay, false, kInTheReports,
       [&] {
         killLock();
         anotherCloses();
         other.reset();
       },
       false, "2026-03-02\t2026-03-05\t2026-03-05", "daily close 2026-03-05: " + lost, notRestored},
      {"a Thursday's close fails after the week was set by hand", friday, true, kInTheReports,
       [&] { sql("UPDATE para SET dataazi='2026-03-09'"); }, true, "2026-03-09\t2026-03-04\t2026-03-04",
       "daily close 2026-03-06: reports: the engine refused the layout", ""},
  };
  std::uint64_t now = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("UPDATE para SET dataazi='2026-03-02',datalastanulare='2026-03-04',datalastexport='2026-03-04'");
    const std::string copied = local(kCopy);
    bool acted = false;
    rapoarte->SetDayReports(
        std::make_unique<ActingDayReports>(c.when == kInTheReports ? c.act : std::function<void()>(), c.reportsFail));
    // The copy waits on the loop's clock once the local server is connected.
    app_.Loop().SetClock([&] {
      if (c.when == kInTheCopy && !acted && rapoarte->myd1->Connected()) {
        acted = true;
        c.act();
      }
      return now += 2500;
    });
    std::string failure;
    try {
      rapoarte->CloseDay(c.day, c.moveWeek);
    } catch (const EDayCloseFailed& error) {
      failure = error.what();
    }
    app_.Loop().SetClock(nullptr);
    EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    EXPECT_NE(failure.find(c.note), std::string::npos) << failure;
    EXPECT_EQ(sql(kPara), c.para);
    EXPECT_EQ(local(kCopy), copied);
    other.reset();
  }
  // Retried, the close runs whole.
  sql("UPDATE para SET dataazi='2026-03-02',datalastanulare='2026-03-04',datalastexport='2026-03-04'");
  rapoarte->SetDayReports(std::make_unique<ActingDayReports>(nullptr, false));
  std::uint64_t later = 0;
  app_.Loop().SetClock([&] { return later += 2500; });
  const TDaySums sums = rapoarte->CloseDay(kDay, false);
  app_.Loop().SetClock(nullptr);
  EXPECT_EQ(db::BcdCompare(sums.a, sums.d), 0);
  EXPECT_EQ(sql(kPara), "2026-03-02\t2026-03-05\t2026-03-05");
  EXPECT_EQ(local("SELECT COUNT(*) FROM pozorder WHERE id=3 AND sters='N'"), "3");
}

TEST_F(AdministrationMariaDbTest, TheUnattendedCloseIsScheduledOncePerRun) {
  rapoarte->Hide();
  modrulare = u"D";
  ui::TTimer& timer = *rapoarte->Timer1;
  rapoarte->Show();
  app_.ProcessMessages();
  EXPECT_TRUE(timer.Enabled());
  timer.SetEnabled(false);
  rapoarte->Hide();
  rapoarte->Show();
  app_.ProcessMessages();
  EXPECT_FALSE(timer.Enabled());
}

}  // namespace
}  // namespace velmora::app
