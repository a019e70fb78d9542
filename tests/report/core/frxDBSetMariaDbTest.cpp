// The report dataset over a real query: the walk and the values agree with what the
// mariadb client lists, the ranges, missing fields, aliases, and the query's own handlers
// around runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dac/mysql/MyAccess.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxDBSet.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/support/MariaDb.h"

namespace velmora::report {
namespace {

using namespace rtl;
using dac::TMyConnection;
using dac::TMyQuery;

// Ten order lines: decimals, big integers, date-times, texts, and NULLs in every kind.
const char* const kSchema =
    "DROP DATABASE IF EXISTS velmora_w34a;\n"
    "CREATE DATABASE velmora_w34a;\n"
    "USE velmora_w34a;\n"
    "CREATE TABLE pozorder (row_id INT PRIMARY KEY, codart VARCHAR(20), denu TEXT, pret DECIMAL(10,2),"
    " cant BIGINT, data DATETIME);\n"
    "INSERT INTO pozorder VALUES"
    " (1, 'A1', 'Pils', 12.50, 3, '2026-12-14 10:30:00'),"
    " (2, 'A2', 'Cola', 4.99, 12, '2026-12-14 11:00:05'),"
    " (3, NULL, 'Apa', 0.10, 9000000000, '2026-12-15 00:00:00'),"
    " (4, 'A4', NULL, 1234567.89, -7, '2026-12-15 23:59:59'),"
    " (5, 'A5', 'Vin rosu', NULL, 1, '2026-12-16 08:15:00'),"
    " (6, 'A6', 'Suc', 2.00, NULL, '2026-12-16 09:00:00'),"
    " (7, 'A7', 'Cafea', 7.25, 2, NULL),"
    " (8, 'A8', 'Ceai', -3.40, 0, '2027-01-01 00:00:01'),"
    " (9, 'A9', 'Tort', 99.99, 1, '2027-01-02 12:00:00'),"
    " (10, 'B10', 'Paine', 1.05, 4, '2027-01-03 18:45:30');\n";

// Kept in the column order of the SELECT statements, because the walk joins the values in this
// order and compares them with whole client lines.
const char* const kFields[] = {"row_id", "codart", "denu", "pret", "cant", "data"};

std::string u8(const String& text) { return StringToUTF8(text); }

// A value as the client prints it; Null as "NULL".
std::string asClientText(const Variant& value) {
  if (VarIsNull(value)) return "NULL";
  char text[64];
  // Floats and currency share one format with two decimals, as the DECIMAL(10,2) column prints
  // them: -3.4 becomes -3.40. That lets a single expected list serve all the decimal modes. In the
  // date format, nn stands for minutes.
  switch (VarType(value)) {
    case varDouble:
    case varCurrency: std::snprintf(text, sizeof text, "%.2f", value.AsDouble()); return text;
    case varDate: return u8(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", VarToDateTime(value)));
    default: return u8(VarToStr(value));
  }
}

// Builds the tables anew for each test and chains connection, query, dataset and report together.
// The dataset is bound to the query and listed in the report, but nothing is opened here: the
// tests start and end their runs through the report's dataset list.
class frxDBSetMariaDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartReportCore();
    VELMORA_REQUIRE_MARIADB(found);
    settings_ = found;
    // The schema drops the database first, so tables and rows left by an earlier test cannot reach
    // this one.
    dac::testserver::clientLines(settings_, kSchema);
    connection_.SetServer(dac::testserver::u16(settings_.host));
    connection_.SetPort(settings_.port);
    connection_.SetUsername(dac::testserver::u16(settings_.user));
    connection_.SetPassword(dac::testserver::u16(settings_.password));
    connection_.SetDatabase(u"velmora_w34a");
    connection_.SetLoginPrompt(false);
    query_.SetConnection(&connection_);
    query_.SQL().SetText(u"SELECT row_id, codart, denu, pret, cant, data FROM pozorder ORDER BY row_id");
    dataSet_.SetName(u"frxDBDataset1");
    dataSet_.SetDataSet(&query_);
    report_.DataSets()->Add(&dataSet_);
    // The current object's name is put before each error line, which is why the tests expect texts
    // starting with Memo1.
    report_.SetCurObject(u"Memo1");
  }

  // Runs the statement with the test database already selected, so the SQL can use bare table
  // names.
  std::vector<std::string> client(const std::string& sql) {
    return dac::testserver::clientLines(settings_, "USE velmora_w34a;\n" + sql);
  }

  // The rows of a run, each as the client prints it.
  std::vector<std::string> walk() {
    std::vector<std::string> rows;
    // Initialize and Finalize bracket the run. The values are read between them, and the rows are
    // returned as plain text that outlives the run.
    report_.DataSets()->Initialize();
    for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next()) {
      std::string row;
      // The tab is left out only while the row is still empty. This relies on the first field
      // having text, which row_id does as the primary key; an empty first value would lose its
      // separator.
      for (const char* field : kFields) row += (row.empty() ? "" : "\t") + asClientText(dataSet_.GetValue(UTF8ToString(field)));
      rows.push_back(row);
    }
    report_.DataSets()->Finalize();
    return rows;
  }

  // Copies the lines into a vector so that a test can compare the whole list at once, order
  // included.
  std::vector<String> errors() {
    std::vector<String> lines;
    for (int i = 0; i < report_.Errors().Count(); ++i) lines.push_back(report_.Errors().Strings(i));
    return lines;
  }

  velmora::testing::MariaDbSettings settings_;
  // Members are destroyed in reverse order, so the dataset goes before the report, and the query
  // before its connection.
  TMyConnection connection_{nullptr};
  TMyQuery query_{nullptr};
  TfrxReport report_{nullptr};
  TfrxDBDataset dataSet_{nullptr};
};

TEST_F(frxDBSetMariaDbTest, MariaDbTheWalkAgreesWithTheClient) {
  struct Case {
    const char* name;
    bool fmtBcd;
    bool bcdToCurrency;
    TVarType decimalType;
  };
  // The type of a decimal depends on both switches: it becomes currency only when exact decimals
  // and the conversion are on together. The printed rows must be the same in all cases.
  const Case cases[] = {{"decimals as floats", false, false, varDouble},
                        {"exact decimals read as floats", true, false, varDouble},
                        {"exact decimals read as currency", true, true, varCurrency}};
  // IFNULL is applied to denu alone, because it is the TEXT column; the missing codart in row 3 is
  // a VARCHAR and must still print as NULL.
  std::vector<std::string> expected = client("SELECT row_id, codart, IFNULL(denu, ''), pret, cant, data FROM pozorder ORDER BY row_id;");
  // Ten rows are required first, so that an empty client list cannot agree with an empty walk.
  ASSERT_EQ(expected.size(), 10u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are closed before the option changes, so the next run opens them afresh with the new
    // setting.
    query_.Close();
    connection_.Close();
    connection_.Options().SetEnableFMTBCD(c.fmtBcd);
    dataSet_.SetBCDToCurrency(c.bcdToCurrency);
    // A text column's NULL reads as an empty text, as every blob does.
    EXPECT_EQ(walk(), expected);
    // A second run looks at the types themselves, which the text comparison hides. The first row
    // has a value in all three fields, so no NULL gets in the way.
    report_.DataSets()->Initialize();
    dataSet_.First();
    EXPECT_EQ(VarType(dataSet_.GetValue(u"pret")), c.decimalType);
    EXPECT_EQ(VarType(dataSet_.GetValue(u"cant")), varInt64);
    EXPECT_EQ(VarType(dataSet_.GetValue(u"data")), varDate);
    report_.DataSets()->Finalize();
  }
  // NULL values are ordinary data and leave no line in the error list.
  EXPECT_EQ(errors(), std::vector<String>{});
}

TEST_F(frxDBSetMariaDbTest, MariaDbNullsThroughExpressions) {
  struct Case {
    const char16_t* field;
    Variant converted;
  };
  // Row 3 has no codart; row 4 no denu; row 5 no pret; row 6 no cant; row 7 no data.
  const Case cases[] = {{u"codart", u""}, {u"pret", 0}, {u"cant", 0}, {u"data", 0}};
  report_.PrepareScript();
  report_.DataSets()->Initialize();
  dataSet_.First();
  // First stands on row 1, so two steps lead to row 3, whose codart is NULL.
  for (int row = 1; row < 3; ++row) dataSet_.Next();
  ASSERT_EQ(report_.Calc(u"frxDBDataset1.\"row_id\""), Variant(3));
  report_.EngineOptions()->SetConvertNulls(false);
  EXPECT_TRUE(VarIsNull(report_.Calc(u"frxDBDataset1.\"codart\"")));
  report_.EngineOptions()->SetConvertNulls(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.field));
    while (!VarIsNull(dataSet_.GetValue(c.field))) dataSet_.Next();
    // With the conversion on, a NULL text becomes an empty text and a NULL number or date becomes
    // 0.
    EXPECT_TRUE(VarSameValue(report_.Calc(u"frxDBDataset1.\"" + String(c.field) + u"\""), c.converted));
  }
  report_.DataSets()->Finalize();
}

TEST_F(frxDBSetMariaDbTest, MariaDbRanges) {
  dataSet_.SetRangeEnd(reCount);
  dataSet_.SetRangeEndCount(3);
  std::vector<std::string> rows = walk();
  ASSERT_EQ(rows.size(), 3u);
  // The tab is part of the comparison, so a row number that merely starts with the same digit does
  // not match.
  EXPECT_EQ(rows.back().substr(0, 2), "3\t");
  // After three rows RecNo reads 2, and it can still be read once the run has ended.
  EXPECT_EQ(dataSet_.RecNo(), 2);

  // Only the record that was current when the run opened the dataset, and back to it after.
  query_.Open();
  query_.First();
  // Four steps from row 1 put the query on row 5 before the run starts.
  for (int i = 1; i < 5; ++i) query_.Next();
  dataSet_.SetRangeBegin(rbCurrent);
  dataSet_.SetRangeEnd(reCurrent);
  rows = walk();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, 2), "5\t");
  // The query stands on row 5 again, although the run moved through it.
  EXPECT_EQ(query_.FieldByName(u"row_id")->AsInteger(), 5);
}

TEST_F(frxDBSetMariaDbTest, MariaDbMissingFieldsAndAliases) {
  report_.PrepareScript();
  report_.DataSets()->Initialize();
  dataSet_.First();
  EXPECT_TRUE(VarIsNull(dataSet_.GetValue(u"nosuch")));
  report_.EngineOptions()->SetConvertNulls(false);
  EXPECT_TRUE(VarIsNull(report_.Calc(u"frxDBDataset1.\"nosuch\"")));
  EXPECT_EQ(dataSet_.GetDisplayText(u"nosuch"), u"Field not found: frxDBDataset1.\"nosuch\"");
  // The missing name was asked for by GetValue, by Calc and by GetDisplayText, yet the list holds
  // one line for it.
  EXPECT_EQ(errors(), std::vector<String>{u"Memo1: Field not found: frxDBDataset1.\"nosuch\""});
  EXPECT_EQ(dataSet_.GetDisplayText(u"codart"), u"A1");
  report_.DataSets()->Finalize();
  // Closed, a name is shown as the reference it is.
  query_.Close();
  EXPECT_EQ(dataSet_.GetDisplayText(u"codart"), u"frxDBDataset1.\"codart\"");

  // Emptied so that the errors of the second half are counted on their own.
  report_.Errors().Clear();
  // Each line reads field=alias, and a leading minus hides the field. Once pret is called Preis it
  // is found only under that name, and the fields not listed here stay out of the visible list.
  dataSet_.FieldAliases()->SetText(u"codart=codart\r\npret=Preis\r\n-denu=denu");
  report_.DataSets()->Initialize();
  dataSet_.First();
  TStringList visible;
  dataSet_.GetFieldList(visible);
  EXPECT_EQ(visible.Text(), u"codart\r\nPreis\r\n");
  EXPECT_TRUE(VarSameValue(dataSet_.GetValue(u"Preis"), 12.5));
  EXPECT_EQ(dataSet_.GetFieldType(u"Preis"), fftNumeric);
  EXPECT_EQ(dataSet_.GetFieldType(u"codart"), fftString);
  EXPECT_TRUE(VarIsNull(dataSet_.GetValue(u"pret")));
  EXPECT_TRUE(VarIsNull(dataSet_.GetValue(u"denu")));
  report_.DataSets()->Finalize();
  // The line for denu stands before the one for pret although pret was asked for first, so the
  // expected order must not be taken from the order of the calls.
  EXPECT_EQ(errors(), (std::vector<String>{u"Memo1: Field not found: frxDBDataset1.\"denu\"",
                                           u"Memo1: Field not found: frxDBDataset1.\"pret\""}));
}

TEST_F(frxDBSetMariaDbTest, MariaDbTheQueryGetsItsHandlersBack) {
  int opened = 0, closing = 0, refreshed = 0;
  bool failScroll = false;
  query_.AfterOpen = [&](db::TDataSet*) { ++opened; };
  query_.BeforeClose = [&](db::TDataSet*) { ++closing; };
  query_.AfterRefresh = [&](db::TDataSet*) { ++refreshed; };
  query_.AfterScroll = [&](db::TDataSet*) {
    if (failScroll) throw Exception(u"scroll refused");
  };
  // Copies the three counting handlers as they are now, so that copies taken before and after a
  // run can be compared. AfterScroll is not among them.
  const auto own = [&] {
    return std::vector<db::TDataSetNotifyEvent>{query_.AfterOpen, query_.BeforeClose, query_.AfterRefresh};
  };
  const auto theirs = own();

  // Listed twice: two Initialize calls and two Finalize calls.
  report_.DataSets()->Add(&dataSet_);
  EXPECT_EQ(walk().size(), 10u);
  EXPECT_EQ(own(), theirs);

  // Returning to the saved position fails: the handlers are back all the same.
  report_.DataSets()->Delete(u"frxDBDataset1");
  // Delete took out one of the two entries, so the dataset still takes part in this run. Starting
  // at the current record gives Finalize a position to return to.
  dataSet_.SetRangeBegin(rbCurrent);
  report_.DataSets()->Initialize();
  dataSet_.First();
  dataSet_.Next();
  // Switched on only after the walk has left the saved record, so that the failure falls in the
  // move back made by Finalize.
  failScroll = true;
  EXPECT_THROW(report_.DataSets()->Finalize(), Exception);
  failScroll = false;
  EXPECT_EQ(own(), theirs);

  // The runs above may have fired the handlers too, so the counts start again from zero. Using the
  // query directly then shows that the handlers really run, besides comparing equal.
  opened = closing = refreshed = 0;
  query_.Refresh();
  query_.Close();
  query_.Open();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(closing, 1);
  EXPECT_EQ(refreshed, 1);

  // Another report's run while this one holds the dataset is refused.
  dataSet_.SetRangeBegin(rbFirst);
  report_.DataSets()->Initialize();
  TfrxReport other(nullptr);
  other.DataSets()->Add(&dataSet_);
  EXPECT_THROW(other.DataSets()->Initialize(), Exception);
  // The refused attempt must not take the dataset over: it still belongs to the first report,
  // which can end its run as usual.
  EXPECT_EQ(dataSet_.ReportRef(), &report_);
  report_.DataSets()->Finalize();
  EXPECT_EQ(own(), theirs);
  // Once the first run has ended, the same dataset can be used by the other report.
  other.DataSets()->Initialize();
  other.DataSets()->Finalize();
  EXPECT_EQ(own(), theirs);
  // The handlers count into this body's locals: the fixture's query must not fire them later.
  query_.Close();
  query_.AfterOpen = query_.BeforeClose = query_.AfterRefresh = query_.AfterScroll = {};
}

// The bytes of a row, as many as its pixels hold.
std::string rowOf(graphics::TBitmap& bitmap, Integer row) {
  // Counts the bytes of the pixels alone and leaves out padding at the end of a scan line: 6
  // pixels of 24 bits give 18 bytes. Formats other than 32 and 24 bits are taken as one byte per
  // pixel.
  const int bytes = bitmap.PixelFormat() == graphics::pf32bit ? 4 : bitmap.PixelFormat() == graphics::pf24bit ? 3 : 1;
  return std::string(reinterpret_cast<const char*>(bitmap.ScanLine(row)), static_cast<std::size_t>(bitmap.Width() * bytes));
}

TEST_F(frxDBSetMariaDbTest, MariaDbPictureFromALongBlob) {
  graphics::TPngImage png;
  png.SetSize(6, 4);
  png.Canvas().Brush().SetColor(graphics::clBlue);
  png.Canvas().FillRect(graphics::TRect{0, 0, 6, 4});
  png.Canvas().Brush().SetColor(graphics::clYellow);
  // Only the upper left quarter is yellow, so a picture loaded upside down or mirrored would not
  // match.
  png.Canvas().FillRect(graphics::TRect{0, 0, 3, 2});
  TMemoryStream file;
  png.SaveToStream(file);
  std::string hex;
  for (Integer i = 0; i < file.Size(); ++i) {
    char digits[3];
    // Two digits are written for each byte, with a leading zero where needed, because a single
    // digit would shift all that follow. The third character holds the terminating zero.
    std::snprintf(digits, sizeof digits, "%02X", static_cast<const unsigned char*>(file.Memory())[i]);
    hex += digits;
  }
  client("CREATE TABLE pics (id INT PRIMARY KEY, img LONGBLOB);\n"
         "INSERT INTO pics VALUES (1, X'" + hex + "'), (2, X'89504E470D0A1A0A0000');\n");

  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, img FROM pics ORDER BY id");
  TfrxDBDataset pictures(nullptr);
  pictures.SetName(u"frxDBDataset2");
  pictures.SetDataSet(&query);
  report_.DataSets()->Add(&pictures);
  TfrxPictureView view(nullptr);
  view.SetDataSet(&pictures);
  view.SetDataField(u"img");
  report_.DataSets()->Initialize();
  pictures.First();
  view.GetData();
  // The graphic belongs to the view's picture. The next GetData drops it, so this pointer must not
  // be used after that call.
  auto* loaded = dynamic_cast<graphics::TBitmap*>(view.Picture()->Graphic());
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->Width(), 6);
  ASSERT_EQ(loaded->Height(), 4);
  // The formats must be equal before the rows are compared, since rowOf derives its byte count
  // from them.
  ASSERT_EQ(loaded->PixelFormat(), png.PixelFormat());
  for (Integer row = 0; row < 4; ++row) EXPECT_EQ(rowOf(*loaded, row), rowOf(png, row)) << row;
  // A truncated picture in the next row clears the picture.
  pictures.Next();
  view.GetData();
  EXPECT_EQ(view.Picture()->Graphic(), nullptr);
  report_.DataSets()->Finalize();
  // A picture that cannot be read just leaves the view empty and adds no line to the errors.
  EXPECT_EQ(errors(), std::vector<String>{});
}

}  // namespace
}  // namespace velmora::report
