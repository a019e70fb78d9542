// The two day reports over the order database: the totals per dish and who ordered what,
// prepared from the administration screen's queries, saved as prepared-report files and
// compared with what the mariadb client prints for the same SELECTs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dac/mysql/MyAccess.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxDBSet.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxPreviewPages.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"
#include "tests/support/DayFill.h"
#include "tests/support/MariaDb.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;

// The fill script drops this database before creating it, so its contents are lost on every run.
// The report connection, the client calls and the PDF checker all use this one name.
const char* const kDatabase = "velmora_w39b";

// The screen's queries; q4 orders by person id after the name, so that two persons of one
// name stay apart.
const char16_t* const kQ2 =
    u"SELECT codart,denu,pret,SUM(cant) AS scant, SUM(pret*cant) AS sval FROM pozorder "
    u"WHERE data=:dd AND sters=\"N\" GROUP BY codart ORDER by denu ";
// GROUP BY makes this return one row for a day with orders and no row at all for a day without
// any, which is why the test compares the number of persons only when the day has lines.
const char16_t* const kQ3 =
    u"SELECT data,COUNT(DISTINCT ridadr) FROM pozorder WHERE data=:dd AND sters=\"N\" GROUP BY data ";
// The LEFT JOIN keeps orders whose ridadr has no row in cards; their nume is then NULL. Rows come
// sorted by slot, then person, then dish, so all dishes of one person in one slot stand together,
// and the group headers depend on that.
const char16_t* const kQ4 =
    u"SELECT c.nume,p.ridadr,p.data,p.codart,p.denu,p.pret,SUM(p.cant) AS scant, SUM(p.pret*p.cant) AS sval,p.seria\n"
    u"FROM pozorder p LEFT JOIN cards c ON c.row_id=p.ridadr\n"
    u"WHERE p.sters=\"N\" AND p.data=:dd\n"
    u"GROUP BY p.codart,p.ridadr,p.seria \n"
    u"ORDER BY p.seria,c.nume,p.ridadr,p.denu";

// The days of the tests below, in a database of their own.
std::string fillScript(const std::string& schema) {
  // Dropping first lets a rerun start from the same state, and USE comes before the schema so that
  // its tables land in this database. The line counts 1, 40 and 300 are repeated in the test's
  // list of days and must change with it; 2026-12-01 is left unfilled on purpose as the empty day.
  return std::string("DROP DATABASE IF EXISTS ") + kDatabase + ";\nCREATE DATABASE " + kDatabase + ";\nUSE " +
         kDatabase + ";\n" + schema + "\n" +
         velmora::testing::DayFillSql({{"2026-12-02", 1}, {"2026-12-03", 40}, {"2026-12-04", 300}});
}

// Cuts one line of client output into its columns. "a\t\tb" gives three cells, the middle one
// empty, and an empty line gives none.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
  // getline yields nothing after a final tab, so "a\t" would come out as one cell; this adds the
  // empty last column back and keeps the column count right.
  if (!line.empty() && line.back() == '\t') cells.emplace_back();
  return cells;
}

// Numbers compare as numbers, the client's NULL as an empty text.
bool sameCell(const std::string& shown, const std::string& client) {
  // Has to come before the number test: the client prints the word NULL, while the report leaves
  // the text blank.
  if (client == "NULL") return shown.empty();
  char* end1 = nullptr;
  char* end2 = nullptr;
  const double a = std::strtod(shown.c_str(), &end1);
  const double b = std::strtod(client.c_str(), &end2);
  // Both texts must be numbers to their very end, so "3.50" equals "3.5", but "3 x" falls through
  // to the exact comparison. The checks for empty are needed because strtod reads an empty text as
  // 0 with its end pointer on the terminator, which would make a blank cell equal to "0".
  if (!shown.empty() && !client.empty() && *end1 == 0 && *end2 == 0) return std::fabs(a - b) < 0.005;
  return shown == client;
}

// Holds the live data of one day: a connection, the three queries opened for that day, and a
// report dataset over each. It must outlive the report that is given its datasets.
class DayReport {
 public:
  explicit DayReport(const velmora::testing::MariaDbSettings& settings, const String& day) {
    connection.SetServer(dac::testserver::u16(settings.host));
    connection.SetPort(settings.port);
    connection.SetUsername(dac::testserver::u16(settings.user));
    connection.SetPassword(dac::testserver::u16(settings.password));
    connection.SetDatabase(UTF8ToString(kDatabase));
    connection.SetLoginPrompt(false);
    const std::pair<dac::TMyQuery*, const char16_t*> queries[] = {{&q2, kQ2}, {&q3, kQ3}, {&q4, kQ4}};
    // The order counts: the text brings in the :dd parameter, which must exist before it gets a
    // value, and Open runs the query with that value.
    for (auto [query, text] : queries) {
      query->SetConnection(&connection);
      query->SQL().SetText(text);
      query->ParamByName(u"dd")->SetAsString(day);
      query->Open();
    }
    const std::pair<TfrxDBDataset*, dac::TMyQuery*> sets[] = {{&ds1, &q2}, {&ds2, &q3}, {&ds3, &q4}};
    // The number follows the order of the list, so q2 is served as frxDBDataset1, q3 as
    // frxDBDataset2 and q4 as frxDBDataset3. Reordering the list would put another query behind
    // each name.
    Integer n = 1;
    for (auto [dataSet, query] : sets) {
      dataSet->SetName(u"frxDBDataset" + IntToStr(n));
      dataSet->SetUserName(dataSet->Name());
      dataSet->SetDataSet(query);
      ++n;
    }
  }

  // Members are destroyed in reverse order: the datasets go before the queries they read, and the
  // queries before their connection.
  dac::TMyConnection connection{nullptr};
  dac::TMyQuery q2{nullptr}, q3{nullptr}, q4{nullptr};
  TfrxDBDataset ds1{nullptr}, ds2{nullptr}, ds3{nullptr};
};

// The texts of the named text objects of every band called `bandName`, in page order.
std::vector<std::vector<std::string>> bandTexts(TfrxPreviewPages& pages, const String& bandName,
                                                const std::vector<String>& memos) {
  std::vector<std::vector<std::string>> rows;
  for (Integer i = 0; i < pages.Count(); ++i) {
    TfrxReportPage* page = pages.GetPage(i);
    // Looks only at objects placed directly on the page, and takes each of them to be a
    // TfrxComponent without a check.
    for (Integer b = 0; b < page->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
      if (band->Name() != bandName) continue;
      std::vector<std::string> row;
      for (const String& name : memos) {
        // A name not found in the band leaves an empty cell, so each row has exactly as many cells
        // as names were asked for, in the order asked. If a name occurs twice in a band, the last
        // one is taken.
        std::string text;
        for (Integer o = 0; o < band->Objects().Count(); ++o) {
          auto* memo = dynamic_cast<TfrxCustomMemoView*>(static_cast<TObject*>(band->Objects().Items(o)));
          if (memo == nullptr || memo->Name() != name) continue;
          text = StringToUTF8(Trim(memo->Text()));
        }
        row.push_back(text);
      }
      rows.push_back(row);
    }
  }
  return rows;
}

// Per prepared page: the names of its bands in order, and whether a band other than the
// page footer reaches below the footer's top.
struct PageBands {
  std::vector<std::string> names;
  bool intoFooter = false;
};

std::vector<PageBands> pageBands(TfrxPreviewPages& pages) {
  std::vector<PageBands> result;
  for (Integer i = 0; i < pages.Count(); ++i) {
    TfrxReportPage* page = pages.GetPage(i);
    PageBands sheet;
    // -1 stands for a page without a footer, which can then not be reported as overrun. The
    // comparison waits until the loop is over, so the footer may stand anywhere in the page's
    // list.
    Extended footerTop = -1;
    Extended bottom = 0;
    for (Integer b = 0; b < page->Objects().Count(); ++b) {
      auto* band = dynamic_cast<TfrxBand*>(static_cast<TObject*>(page->Objects().Items(b)));
      if (band == nullptr) continue;
      sheet.names.push_back(StringToUTF8(band->Name()));
      if (dynamic_cast<TfrxPageFooter*>(band) != nullptr)
        footerTop = band->Top();
      else
        bottom = std::max(bottom, band->Top() + band->Height());
    }
    // The 0.01 absorbs rounding: with the footer at 1000, a band ending at 1000.005 passes and one
    // ending at 1000.02 does not.
    sheet.intoFooter = footerTop >= 0 && bottom > footerTop + 0.01;
    result.push_back(sheet);
  }
  return result;
}

// Compares cell by cell through sameCell. A failed ASSERT leaves only this function, so the
// calling test carries on with its next checks. Two empty lists match, which is the expected
// result for the day without orders.
void expectRows(const std::vector<std::vector<std::string>>& shown, const std::vector<std::string>& client,
                const std::string& what) {
  // The row count is settled first because client[r] below is read without a bounds check.
  ASSERT_EQ(shown.size(), client.size()) << what;
  for (size_t r = 0; r < shown.size(); ++r) {
    const std::vector<std::string> cells = splitTabs(client[r]);
    ASSERT_EQ(shown[r].size(), cells.size()) << what << " row " << r;
    for (size_t c = 0; c < cells.size(); ++c)
      EXPECT_TRUE(sameCell(shown[r][c], cells[c]))
          << what << " row " << r << " column " << c << ": \"" << shown[r][c] << "\" vs \"" << cells[c] << "\"";
  }
}

// For each day and each of the two reports, one prepared report is checked four ways: its bands
// against the client's rows, its page layout, its saved file, and its PDF.
TEST(frxEngineDayReportMariaDbTest, BothDayReportsShowWhatTheClientShows) {
  StartReportEngine();
  VELMORA_REQUIRE_MARIADB(settings);
  std::ifstream schemaFile(std::string(VELMORA_SOURCE_DIR) + "/app/sql/schema.sql");
  std::stringstream schema;
  schema << schemaFile.rdbuf();
  // Must finish before the first DayReport, which connects straight to this database and opens
  // queries on its tables.
  dac::testserver::clientLines(settings, fillScript(schema.str()));

  struct Day {
    const char* date;
    int lines;
  };
  for (const Day day : {Day{"2026-12-01", 0}, Day{"2026-12-02", 1}, Day{"2026-12-03", 40}, Day{"2026-12-04", 300}}) {
    const std::string where = std::string(" WHERE data='") + day.date + "' AND sters='N'";
    // Put in front of each select, so that no call depends on a database chosen by an earlier one.
    const std::string use = std::string("USE ") + kDatabase + ";\n";
    const auto client = [&](const std::string& select) { return dac::testserver::clientLines(settings, use + select); };
    // Without GROUP BY a COUNT gives one row even when nothing matches, so at(0) exists for the
    // empty day too, unlike in the screen's own query.
    const std::vector<std::string> persons = client("SELECT COUNT(DISTINCT ridadr) FROM pozorder" + where + ";\n");
    // SUM over no rows is NULL; IFNULL turns it into 0, so the empty day's report has to show a
    // zero total and not a blank.
    const std::vector<std::string> total = client("SELECT IFNULL(SUM(pret*cant),0) FROM pozorder" + where + ";\n");
    Integer year = 0, month = 0, dayOfMonth = 0;
    std::sscanf(day.date, "%d-%d-%d", &year, &month, &dayOfMonth);
    // Month first and no leading zeros: 2026-12-02 becomes 12/2/2026.
    const std::string shownDate =
        std::to_string(month) + "/" + std::to_string(dayOfMonth) + "/" + std::to_string(year);

    // What differs between the two reports. The order of rowMemos must follow the columns of
    // rowSelect, since the two are compared by position.
    struct Report {
      const char* file;
      const char* kind;
      const char16_t* rowBand;
      std::vector<String> rowMemos;
      std::string rowSelect;
      const char16_t* personsMemo;
      const char16_t* totalMemo;
      const char16_t* pageMemo;
    };
    // Groups and sorts as the screen's query does, but picks the columns in the order of the
    // memos. The person's name is missing here because the group headers show it and are checked
    // separately.
    const std::string q4Rows =
        std::string("SELECT p.denu,p.seria,p.pret,SUM(p.cant),SUM(p.pret*p.cant) FROM pozorder p LEFT JOIN cards c ON "
                    "c.row_id=p.ridadr WHERE p.data='") +
        day.date + "' AND p.sters='N' GROUP BY p.codart,p.ridadr,p.seria ORDER BY p.seria,c.nume,p.ridadr,p.denu;\n";
    const Report reports[] = {
        {"totaltarsk.fr3", "total", u"DetailData1", {u"Memo8", u"Memo9", u"Memo10", u"Memo11", u"Memo12"},
         "SELECT codart,denu,pret,SUM(cant),SUM(pret*cant) FROM pozorder" + where + " GROUP BY codart ORDER BY denu;\n",
         u"Memo14", u"Memo16", u"Memo17"},
        {"cinecetarsk.fr3", "whowhat", u"MasterData1", {u"Memo10", u"Memo11", u"Memo12", u"Memo13", u"Memo14"}, q4Rows,
         u"Memo16", u"Memo18", u"Memo19"},
    };
    for (const Report& r : reports) {
      const std::string what = std::string(r.file) + " " + day.date;
      // Declared before the report so that it is destroyed after it. Each report gets freshly
      // opened queries.
      DayReport data(settings, UTF8ToString(day.date));
      TfrxReport report(nullptr);
      report.EngineOptions()->SetNewSilentMode(simSilent);
      for (TfrxDBDataset* dataSet : {&data.ds1, &data.ds2, &data.ds3}) report.DataSets()->Add(dataSet);
      ASSERT_TRUE(report.LoadFromFile(UTF8ToString(std::string(VELMORA_TEST_DATA_DIR) + "/" + r.file), true)) << what;
      ASSERT_TRUE(report.PrepareReport()) << what << ": " << StringToUTF8(report.Errors().Text());
      auto& pages = *static_cast<TfrxPreviewPages*>(report.PreviewPages());

      expectRows(bandTexts(pages, r.rowBand, r.rowMemos), client(r.rowSelect), what);
      const auto summary = bandTexts(pages, u"ReportSummary1", {r.personsMemo, r.totalMemo});
      // The summary has to appear exactly once, on the empty day as well.
      ASSERT_EQ(summary.size(), 1u) << what;
      EXPECT_TRUE(sameCell(summary[0][1], total.at(0))) << what << ": " << summary[0][1];
      if (day.lines > 0) {
        EXPECT_TRUE(sameCell(summary[0][0], persons.at(0))) << what << ": " << summary[0][0];
        const auto title = bandTexts(pages, u"ReportTitle1", {u"Memo2"});
        ASSERT_EQ(title.size(), 1u) << what;
        EXPECT_EQ(title[0][0], shownDate) << what;
      }
      const auto numbers = bandTexts(pages, u"PageFooter1", {r.pageMemo});
      // One footer per page; the loop then expects the numbers to run from 1 without a gap.
      ASSERT_EQ(static_cast<Integer>(numbers.size()), pages.Count()) << what;
      for (size_t p = 0; p < numbers.size(); ++p) EXPECT_EQ(numbers[p][0], std::to_string(p + 1)) << what;

      // The title with the column heads on the first page only, the summary on the last,
      // and no band reaching into the page footer.
      const std::vector<PageBands> sheets = pageBands(pages);
      for (size_t p = 0; p < sheets.size(); ++p) {
        const auto has = [&](const char* name) {
          return std::find(sheets[p].names.begin(), sheets[p].names.end(), name) != sheets[p].names.end();
        };
        EXPECT_EQ(has("ReportTitle1"), p == 0) << what << " page " << p;
        // With a single page both conditions hold for p = 0, so that page must carry the title and
        // the summary.
        EXPECT_EQ(has("ReportSummary1"), p + 1 == sheets.size()) << what << " page " << p;
        EXPECT_FALSE(sheets[p].intoFooter) << what << " page " << p;
      }

      if (std::string(r.file) == "cinecetarsk.fr3") {
        // One group header for each person in each slot they ordered in, in q4's order,
        // showing the person and slot.
        std::vector<std::string> expected;
        // The select returns one line per dish, so a person with three dishes in a slot gives
        // three neighbouring lines and one expected header. Starting empty is fine, as a real key
        // contains at least the tab.
        std::string last;
        for (const std::string& line : client(
                 "SELECT c.nume,p.seria,p.ridadr FROM pozorder p LEFT JOIN cards c ON c.row_id=p.ridadr WHERE p.data='" +
                 std::string(day.date) + "' AND p.sters='N' GROUP BY p.codart,p.ridadr,p.seria ORDER BY "
                 "p.seria,c.nume,p.ridadr,p.denu;\n")) {
          const std::vector<std::string> cells = splitTabs(line);
          // The key uses ridadr and not the name, so two persons with the same name in one slot
          // still count as two groups.
          const std::string personAndSlot = cells.at(2) + "\t" + cells.at(1);
          if (personAndSlot == last) continue;
          last = personAndSlot;
          expected.push_back(cells.at(0) + "\t" + cells.at(1));
        }
        expectRows(bandTexts(pages, u"GroupHeader1", {u"Memo8", u"Memo9"}), expected, what + " groups");
        // Every group ends with its footer's gap before the next group or the summary.
        std::vector<std::string> flow;
        // The pages are joined into one sequence, so a group that ends at the bottom of one page
        // is checked against the header at the top of the next.
        for (const PageBands& sheet : sheets)
          for (const std::string& name : sheet.names)
            if (name == "GroupHeader1" || name == "MasterData1" || name == "GroupFooter1" || name == "ReportSummary1")
              flow.push_back(name);
        // Starts at 1 because the first band has no predecessor, which also covers the empty day.
        for (size_t k = 1; k < flow.size(); ++k) {
          if (flow[k] == "GroupHeader1" || flow[k] == "ReportSummary1") {
            EXPECT_EQ(flow[k - 1], "GroupFooter1") << what << " at " << k;
          }
        }
      }

      // The prepared-report file is well-formed XML and loads back with its pages.
      velmora::testing::TempFile file("", ".fp3");
      pages.SaveToFile(UTF8ToString(file.Path()));
      const auto lint = velmora::testing::RunCommand("xmllint --noout " + file.Path() + " 2>&1");
      EXPECT_EQ(lint.exitCode, 0) << what << ": " << lint.output;
      // A new report, so that the page count can come only from the file just written.
      TfrxReport loaded(nullptr);
      ASSERT_TRUE(loaded.PreviewPages()->LoadFromFile(UTF8ToString(file.Path()), true)) << what;
      EXPECT_EQ(loaded.PreviewPages()->Count(), pages.Count()) << what;

      // The PDF shows the same rows where the layout puts them, and every reader takes it. The
      // checker's client finds the password in MYSQL_PWD, which clientLines set.
      velmora::testing::TempFile pdf("", ".pdf");
      auto filter = testing::MakeFilter(true);
      filter->SetFileName(UTF8ToString(pdf.Path()));
      ASSERT_TRUE(report.Export(filter.get())) << what;
      // Takes the day as an argument so that the same PDF can also be held against another day's
      // orders. The client options --no-defaults and --protocol=TCP keep local option files out
      // and make the host and port count.
      const auto check = [&](const std::string& checkedDay) {
        return velmora::testing::RunCommand(
            "/usr/bin/python3 " VELMORA_SOURCE_DIR "/tests/support/day_report_pdf_check.py --kind " +
            std::string(r.kind) + " --day " + checkedDay + " --pdf " + pdf.Path() + " --database " + kDatabase +
            " --mysql-arg=--no-defaults --mysql-arg=--protocol=TCP --mysql-arg=-h" + settings.host +
            " --mysql-arg=-P" + std::to_string(settings.port) + " --mysql-arg=-u" + settings.user + " 2>&1");
      };
      const auto checked = check(day.date);
      EXPECT_EQ(checked.exitCode, 0) << what << ":\n" << checked.output;
      // The checker tells another day's rows apart.
      if (day.lines == 300) {
        const auto wrongDay = check("2026-12-03");
        EXPECT_EQ(wrongDay.exitCode, 1) << what << ":\n" << wrongDay.output;
        // Python also exits with 1 on an uncaught exception, so the FAIL line is needed to show
        // that the checker really compared the rows.
        EXPECT_NE(wrongDay.output.find("FAIL " + std::string(r.kind) + " 2026-12-03: "), std::string::npos)
            << wrongDay.output;
      }
      testing::ExpectReadersAccept(pdf.Path());
      EXPECT_GE(testing::ExpectFontsEmbeddedSubsets(pdf.Path()), 1) << what;
    }
  }
}

}  // namespace
}  // namespace velmora::report
