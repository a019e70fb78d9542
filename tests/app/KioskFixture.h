#pragma once
// The five screens on the private MariaDB of scripts/dbserver.sh: the order database
// quorvane_order_tarsk loaded afresh with the schema and the demo data for every test, the
// installation pointed at the server, and the `mariadb` client as the oracle that reads
// rows back and changes them behind the program's back.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/Program.h"
#include "app/Settings.h"
#include "app/Urapoarte.h"
#include "app/uoferta.h"
#include "app/uorder.h"
#include "app/uparol.h"
#include "app/uzicard.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/InputDriver.h"
#include "tests/support/MariaDb.h"
#include "tests/support/Process.h"

namespace velmora::app::testing {

inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class KioskMariaDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto found = velmora::testing::MariaDbFromEnvironment();
    if (!found) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") FAIL() << "VELMORA_TEST_MYSQL is not set";
      GTEST_SKIP() << "VELMORA_TEST_MYSQL is not set (start scripts/dbserver.sh)";
    }
    server_ = *found;
    client_ = "mariadb --no-defaults --batch --skip-column-names -h " + server_.host + " -P " +
              std::to_string(server_.port) + " -u " + server_.user + " -p" + Quoted(server_.password);
    ASSERT_EQ(run("-e 'DROP DATABASE IF EXISTS quorvane_order_tarsk; CREATE DATABASE quorvane_order_tarsk "
                  "CHARACTER SET utf8mb4'"),
              "");
    for (const char* file : {"schema.sql", "demo.sql"}) {
      ASSERT_EQ(run("quorvane_order_tarsk < " + Quoted(std::string(VELMORA_SOURCE_DIR) + "/app/sql/" + file)), "");
    }
    Installation() = TInstallation{};
    Installation().ordserver = rtl::UTF8ToString(server_.host);
    Installation().ordport = server_.port;
    Installation().orduser = rtl::UTF8ToString(server_.user);
    Installation().ordpass = rtl::UTF8ToString(server_.password);
    idcard = 0;
    numecard.clear();
    modrulare.clear();
    parolamail.clear();
    firstArgument.clear();
    static const bool registered = (RegisterScreens(), true);
    (void)registered;
    CreateScreens(app_);
  }

  // A statement or query through the `mariadb` client; its rows as tab-separated lines.
  std::string sql(const std::string& statement) { return sqlIn("quorvane_order_tarsk", statement + ";\n"); }
  // A script in another database of the server.
  std::string sqlIn(const std::string& database, const std::string& script) {
    const velmora::testing::TempFile file(script, ".sql");
    return run(database + " < " + Quoted(file.Path()));
  }

  // This week's Monday and its days as the screens write them.
  static rtl::TDateTime monday() {
    const rtl::TDateTime today = rtl::Date();
    return today - (IsoWeekday(today) - 1);
  }
  static std::string day(rtl::TDateTime date) { return rtl::StringToUTF8(rtl::DateToStr(date)); }
  static std::string isoDay(rtl::TDateTime date) {
    return rtl::StringToUTF8(rtl::FormatDateTime(u"yyyy-mm-dd", date));
  }

  // Runs act; when form opens modally inside it, inside runs there and the form is closed
  // (by inside, or else by Close). Tells whether the form opened.
  bool whileModal(ui::TCustomForm& form, const std::function<void()>& act, const std::function<void()>& inside = {}) {
    bool opened = false;
    app_.Loop().Post([&] {
      if (!form.Modal()) return;
      opened = true;
      if (inside) inside();
      if (form.Modal() && form.ModalResult() == ui::mrNone) form.Close();
    });
    act();
    app_.ProcessMessages();
    return opened;
  }

  // The same for the ordering screen, left with "Gata".
  bool whileOrdering(const std::function<void()>& act, const std::function<void()>& inside = {}) {
    return whileModal(*order, act, [&] {
      if (inside) inside();
      ui::TInputDriver(*order).Tap(*order->Button1);
    });
  }

  // The ordering screen shown for a person, as the login would show it, but modeless so
  // that a test drives it step by step.
  void showOrdering(int person) {
    idcard = person;
    numecard = rtl::UTF8ToString(sql("SELECT nume FROM cards WHERE row_id=" + std::to_string(person)));
    order->Show();
  }

  // A connection of the order server holding the day close's lock, as a close running
  // elsewhere (cron's, another kiosk's) holds it; the lock goes with the connection.
  std::unique_ptr<dac::TMyConnection> holdCloseLock() {
    auto close = std::make_unique<dac::TMyConnection>(nullptr);
    close->Assign(rapoarte->MyC);
    dac::TMyQuery hold(nullptr);
    hold.SetConnection(close.get());
    // A lock that a killed connection held goes a moment later.
    hold.SQL().Add(u"SELECT GET_LOCK(CONCAT(DATABASE(),'.day close'),5) AS taken");
    hold.Open();
    EXPECT_EQ(hold.FieldByName(u"taken")->AsInteger(), 1);
    hold.Close();
    return close;
  }

  ui::TApplication app_{nullptr};
  velmora::testing::MariaDbSettings server_;

 private:
  std::string run(const std::string& arguments) {
    const auto result = velmora::testing::RunCommand(client_ + " " + arguments + " 2>&1");
    std::string output = result.output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    if (result.exitCode != 0) ADD_FAILURE() << "mariadb: " << output;
    return output;
  }

  std::string client_;
};

}  // namespace velmora::app::testing
