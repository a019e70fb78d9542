// Text objects over a real query: what a memo shows for each row is what the mariadb
// client prints for the same columns, formatted the way the client formats them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/mysql/MyAccess.h"
#include "platform/rtl/Strings.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxDBSet.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/MariaDb.h"

namespace velmora::report {
namespace {

using namespace rtl;

// Dropping the database first gives each run the same four rows, even when an earlier run left its
// own behind. The rows mix a long text, markup characters with quotes, an amount above a thousand,
// a small fraction, a negative price and a midnight time.
const char* const kSchema =
    "DROP DATABASE IF EXISTS velmora_w36m;\n"
    "CREATE DATABASE velmora_w36m;\n"
    "USE velmora_w36m;\n"
    "CREATE TABLE dish (id INT PRIMARY KEY, denu VARCHAR(60), pret DECIMAL(10,2), servit DATETIME);\n"
    "INSERT INTO dish VALUES"
    " (1, 'Ciorba de burta cu smantana si ardei iute, portie mare', 18.50, '2026-12-14 12:30:00'),"
    " (2, 'Sarmale', 1234.05, '2026-12-14 13:00:05'),"
    " (3, 'Apa <plata> & \"rece\"', 0.10, '2026-12-15 00:00:00'),"
    " (4, 'Papanasi', -3.40, '2027-01-01 23:59:59');\n";

TEST(frxMemoMariaDbTest, MemosShowWhatTheClientShows) {
  StartReportCore();
  VELMORA_REQUIRE_MARIADB(settings);
  dac::testserver::clientLines(settings, kSchema);
  dac::TMyConnection connection(nullptr);
  connection.SetServer(dac::testserver::u16(settings.host));
  connection.SetPort(settings.port);
  connection.SetUsername(dac::testserver::u16(settings.user));
  connection.SetPassword(dac::testserver::u16(settings.password));
  connection.SetDatabase(u"velmora_w36m");
  connection.SetLoginPrompt(false);
  dac::TMyQuery query(nullptr);
  query.SetConnection(&connection);
  // Both this query and the client's later one order by id, so row n of one list pairs with row n
  // of the other.
  query.SQL().SetText(u"SELECT id, denu, pret, servit FROM dish ORDER BY id");
  TfrxDBDataset dataSet(nullptr);
  dataSet.SetName(u"frxDBDataset1");
  dataSet.SetDataSet(&query);
  TfrxReport report(nullptr);
  report.DataSets()->Add(&dataSet);
  auto* page = new TfrxReportPage(&report);
  auto* band = new TfrxMasterData(page);
  // A bound memo, a price through a number pattern, a date through a date pattern.
  auto* name = new TfrxMemoView(band);
  name->SetDataSet(&dataSet);
  name->SetDataField(u"denu");
  auto* price = new TfrxMemoView(band);
  // The pattern inside the tag fixes two decimals, so 0.10 is not shortened to 0.1 and 1234.05
  // gets no thousand separator.
  price->SetText(u"[frxDBDataset1.\"pret\" #N0.00]");
  auto* served = new TfrxMemoView(band);
  served->SetText(u"[frxDBDataset1.\"servit\"]");
  served->DisplayFormat()->SetKind(fkDateTime);
  // In this pattern nn stands for minutes, because mm already means the month; row 2 becomes
  // 2026-12-14 13:00:05.
  served->DisplayFormat()->SetFormatStr(u"yyyy-mm-dd hh:nn:ss");
  ASSERT_TRUE(report.PrepareScript());

  std::vector<std::string> shown;
  report.DataSets()->Initialize();
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    std::string row;
    for (TfrxMemoView* memo : {name, price, served}) {
      // The text must be read between GetData, which fills in the row's values, and AfterPrint,
      // which puts the design text back for the next row.
      memo->BeforePrint();
      memo->GetData();
      row += (row.empty() ? "" : "\t") + StringToUTF8(test::LinesText(*memo));
      memo->AfterPrint();
    }
    shown.push_back(row);
  }
  report.DataSets()->Finalize();
  const std::vector<std::string> expected =
      dac::testserver::clientLines(settings, "USE velmora_w36m;\nSELECT denu, pret, servit FROM dish ORDER BY id;\n");
  // Checked before the comparison, since two empty lists would also be equal.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace velmora::report
