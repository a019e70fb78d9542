#pragma once
// The MySQL component tests' fixture: the order database's tables in a database of their
// own on the private server, and a connection set up as the application's forms do it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/mysql/MyAccess.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/support/MariaDb.h"

namespace velmora::dac {
namespace mycomponents {

using rtl::Variant;
using testserver::clientLines;
using testserver::u16;
using velmora::testing::MariaDbSettings;

inline std::string u8(const String& text) { return rtl::StringToUTF8(text); }

// The order database's tables in a database of their own, with two live cards sharing a code
// and a deleted one that would win on row_id.
inline const char* const kSchema =
    "DROP DATABASE IF EXISTS velmora_w23;\n"
    "CREATE DATABASE velmora_w23;\n"
    "USE velmora_w23;\n"
    "CREATE TABLE cards (row_id INT AUTO_INCREMENT PRIMARY KEY, nume VARCHAR(60), limba VARCHAR(4),"
    " subventie VARCHAR(4), codcard VARCHAR(30), cod2 VARCHAR(30), snume VARCHAR(30), spass VARCHAR(30),"
    " sters CHAR(1) NOT NULL DEFAULT 'N');\n"
    "CREATE TABLE pozorder (row_id INT AUTO_INCREMENT PRIMARY KEY, data DATE, ridadr INT,"
    " codart VARCHAR(20), denu VARCHAR(80), gest INT, pret DECIMAL(10,2), cant DECIMAL(10,2) NOT NULL DEFAULT 1,"
    " seria VARCHAR(20) DEFAULT '', sters CHAR(1) NOT NULL DEFAULT 'N');\n"
    "CREATE TABLE para (dataazi DATE, datalastanulare DATE, datalastexport DATE, emailzi VARCHAR(200),"
    " emailzisubiect VARCHAR(100));\n"
    "INSERT INTO cards (nume, limba, subventie, codcard, cod2, sters) VALUES"
    " ('Ana Pop', 'RO', 'nu', '1001', '9001', 'N'),"
    " ('Ion Pop', 'RO', 'da', '2002', '1001', 'N'),"
    " ('Vechi', 'RO', 'nu', '1001', '', 'D');\n"
    "INSERT INTO para VALUES ('2026-12-14', '2026-12-11', '2026-12-11', 'a@b.ro', 'Comenzi');\n";

class MyComponentsMariaDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    settings_ = found;
    clientLines(settings_, kSchema);
    testserver::enableGeneralLog(settings_);
    configure(connection_);
  }

  // As the application's forms set it up.
  void configure(TMyConnection& connection) {
    connection.SetServer(u16(settings_.host));
    connection.SetPort(settings_.port);
    connection.SetUsername(u16(settings_.user));
    connection.SetPassword(u16(settings_.password));
    connection.SetDatabase(u"velmora_w23");
    connection.SetLoginPrompt(false);
  }

  std::vector<std::string> client(const std::string& script) { return clientLines(settings_, "USE velmora_w23;\n" + script); }

  std::vector<std::string> logged(uint32_t threadId) { return testserver::loggedStatements(settings_, threadId); }

  MariaDbSettings settings_;
  TMyConnection connection_{nullptr};
};

}  // namespace mycomponents
}  // namespace velmora::dac
