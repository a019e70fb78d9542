// Filters and local sorting over generated rows agree with sqlite3 running the equivalent
// WHERE and ORDER BY over the same data.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "RecordStoreFixture.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testing::TestStore;

constexpr int RowCount = 50000;

// A small generator, so that the data are the same on every run.
class Lcg {
 public:
  // Returns a value from 0 to bound - 1, so bound must not be zero. The state wraps modulo 2^64,
  // as unsigned arithmetic defines; its low bits repeat after short cycles, hence the shift that
  // drops 33 of them.
  unsigned next(unsigned bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>((state_ >> 33) % bound);
  }

 private:
  unsigned long long state_ = 20260512;
};

// Holds a value for each column even where its null flag is set; the flag decides later what
// reaches either side.
struct Row {
  int id;
  bool nullI, nullF, nullS, nullD;
  int i;
  double f;
  std::string s;
  int d;
  bool b;
};

// Draws the columns in a fixed order from one generator, so adding, dropping or moving a draw
// changes the data after it. SQLite and the store are both filled from this one result.
std::vector<Row> generateRows() {
  Lcg random;
  std::vector<Row> rows;
  const char letters[] = "ABCDE ";
  for (int id = 1; id <= RowCount; ++id) {
    Row row{};
    row.id = id;
    row.nullI = random.next(20) == 0;
    row.nullF = random.next(20) == 0;
    row.nullS = random.next(20) == 0;
    row.nullD = random.next(20) == 0;
    // The cast comes before the subtraction because an unsigned result would wrap below zero. The
    // range is -1000 to 1000.
    row.i = static_cast<int>(random.next(2001)) - 1000;
    // Quarters from -500 to 500 have exact binary forms, so equality is a fair test: a draw of
    // 2049 gives 49 / 4.0 = 12.25, the value one filter looks for.
    row.f = (static_cast<int>(random.next(4001)) - 2000) / 4.0;
    const unsigned length = random.next(6);
    // Lengths run from 0 to 5, so empty strings occur beside nulls. No letter is a quote, so the
    // text can go into an SQL literal unescaped.
    for (unsigned k = 0; k < length; ++k) row.s += letters[random.next(6)];
    row.d = 45000 + static_cast<int>(random.next(400));
    row.b = random.next(2) == 1;
    rows.push_back(row);
  }
  return rows;
}

std::string sqlValue(bool isNull, const std::string& text) { return isNull ? "NULL" : text; }

struct FilterCase {
  const char16_t* filter;
  const char* where;
};

// NULL differs in a few places: the store's logic has two values, so "<>", NOT LIKE, NOT IN
// and NOT over a comparison are true for a null value, and its LIKE sees a null text as
// empty; those cases name the nulls explicitly.
const FilterCase filterCases[] = {
    {u"I = 5", "i = 5"},
    {u"I > 500", "i > 500"},
    {u"I < -990", "i < -990"},
    {u"I >= 999", "i >= 999"},
    {u"I <= -999", "i <= -999"},
    {u"I <> 0 AND I IS NOT NULL", "i <> 0"},
    {u"I IS NULL", "i IS NULL"},
    {u"I IS NOT NULL AND F IS NULL", "i IS NOT NULL AND f IS NULL"},
    {u"I BETWEEN -10 AND 10", "i BETWEEN -10 AND 10"},
    {u"I NOT BETWEEN 10 AND 990 AND I > 0", "i NOT BETWEEN 10 AND 990 AND i > 0"},
    {u"I IN (1, 2, 3, -4)", "i IN (1, 2, 3, -4)"},
    {u"I NOT IN (1, 2) AND I > 995", "i NOT IN (1, 2) AND i > 995"},
    {u"F = 12.25", "f = 12.25"},
    {u"F > 499.5", "f > 499.5"},
    {u"F < -499.5 OR F > 499.75", "f < -499.5 OR f > 499.75"},
    {u"F BETWEEN -0.5 AND 0.5", "f BETWEEN -0.5 AND 0.5"},
    {u"F IN (1.5, -2.25)", "f IN (1.5, -2.25)"},
    {u"F >= -1 AND F <= +1 AND I > 0", "f >= -1 AND f <= 1 AND i > 0"},
    {u"S = 'ABC'", "s = 'ABC'"},
    {u"S = ''", "s = ''"},
    {u"S IS NULL", "s IS NULL"},
    {u"S LIKE 'A%'", "s LIKE 'A%'"},
    {u"S LIKE '%B'", "s LIKE '%B'"},
    {u"S LIKE '_C_'", "s LIKE '_C_'"},
    {u"S LIKE '% %'", "s LIKE '% %'"},
    {u"S LIKE 'A%E%'", "s LIKE 'A%E%'"},
    {u"S NOT LIKE '%A%' AND S IS NOT NULL", "s NOT LIKE '%A%'"},
    {u"S > 'DD'", "s > 'DD'"},
    {u"S < 'AB'", "s < 'AB'"},
    {u"S IN ('A', 'B', 'E E')", "s IN ('A', 'B', 'E E')"},
    {u"LOWER(S) = 'ab'", "lower(s) = 'ab'"},
    {u"UPPER(S) LIKE 'CC%'", "upper(s) LIKE 'CC%'"},
    {u"D = 45100", "d = 45100"},
    {u"D > 45390 AND B = TRUE", "d > 45390 AND b = 1"},
    {u"D BETWEEN 45000 AND 45002", "d BETWEEN 45000 AND 45002"},
    {u"B = FALSE AND I > 900", "b = 0 AND i > 900"},
    {u"NOT (I > -900) AND F > 0 AND I IS NOT NULL", "NOT (i > -900) AND f > 0"},
    {u"I > 990 OR F > 499 AND S LIKE 'A%'", "i > 990 OR (f > 499 AND s LIKE 'A%')"},
    {u"(I > 990 OR F > 499) AND S LIKE 'A%'", "(i > 990 OR f > 499) AND s LIKE 'A%'"},
    {u"[I] = 7 OR [S] = 'DEAD'", "i = 7 OR s = 'DEAD'"},
    {u"TRUE AND I = 1000", "i = 1000"},
};

struct SortCase {
  const char16_t* names;
  const char* orderBy;
};

// Text keys name their comparison: BIN is paired with SQLite's default byte order and CIS with
// NOCASE. Nulls need no extra wording, since SQLite also puts them first ascending and last
// descending.
const SortCase sortCases[] = {
    {u"I", "i"},
    {u"I DESC", "i DESC"},
    {u"F; I DESC", "f, i DESC"},
    {u"S BIN", "s"},
    {u"S BIN DESC, I", "s DESC, i"},
    {u"D, F DESC", "d, f DESC"},
    {u"B, S BIN", "b, s"},
    {u"I DESC, F", "i DESC, f"},
    {u"F DESC", "f DESC"},
    {u"S CIS, D DESC, I", "s COLLATE NOCASE, d DESC, i"},
};

// Joins the ids of the visible records in their current order, in the form group_concat prints,
// e.g. 3,1,2. SetToBegin stands before the first record, so a step comes before the first Eof
// test.
std::string visibleIds(TestStore& store) {
  std::string ids;
  const TFieldDesc& id = *store.FieldByName(u"ID");
  store.SetToBegin();
  for (store.GetNextRecord(nullptr); !store.Eof(); store.GetNextRecord(nullptr)) {
    if (!ids.empty()) ids += ',';
    ids += std::to_string(store.GetFieldValue(id, store.ItemRecord(store.GetCurrentItem())).AsInteger());
  }
  return ids;
}

TEST(SqliteAgreementTest, FiltersAndSortOrdersMatchSqlite) {
  if (velmora::testing::RunCommand("sqlite3 -version").exitCode != 0) GTEST_SKIP() << "sqlite3 is not installed";
  const std::vector<Row> rows = generateRows();

  std::ostringstream script;
  script << "PRAGMA case_sensitive_like = ON;\n"
            "CREATE TABLE t(id INTEGER PRIMARY KEY, i INTEGER, f REAL, s TEXT, d REAL, b INTEGER);\nBEGIN;\n";
  char number[64];
  for (const Row& row : rows) {
    // Seventeen significant digits bring a double back unchanged.
    std::snprintf(number, sizeof number, "%.17g", row.f);
    script << "INSERT INTO t VALUES(" << row.id << "," << sqlValue(row.nullI, std::to_string(row.i)) << ","
           << sqlValue(row.nullF, number) << "," << sqlValue(row.nullS, "'" + row.s + "'") << ","
           << sqlValue(row.nullD, std::to_string(row.d)) << "," << (row.b ? 1 : 0) << ");\n";
  }
  script << "COMMIT;\n";
  // Each query must print exactly one line, as results are matched by position. group_concat over
  // no rows yields NULL, which coalesce turns into the empty text visibleIds returns when nothing
  // matches.
  for (const FilterCase& c : filterCases)
    script << "SELECT coalesce(group_concat(id, ','), '') FROM (SELECT id FROM t WHERE " << c.where
           << " ORDER BY id);\n";
  // The trailing id settles ties in id order, which is the fetched order the store's sort keeps
  // for equal keys.
  for (const SortCase& c : sortCases)
    script << "SELECT group_concat(id, ',') FROM (SELECT id FROM t ORDER BY " << c.orderBy << ", id);\n";
  velmora::testing::TempFile scriptFile(script.str(), ".sql");
  const velmora::testing::CommandResult sqlite = velmora::testing::RunCommand("sqlite3 :memory: < " + scriptFile.Path());
  ASSERT_EQ(sqlite.exitCode, 0) << sqlite.output;
  std::vector<std::string> expected;
  std::istringstream lines(sqlite.output);
  for (std::string line; std::getline(lines, line);) expected.push_back(line);
  // The loops below index expected without a check, so a missing or extra line has to end the test
  // here.
  ASSERT_EQ(expected.size(), std::size(filterCases) + std::size(sortCases));

  TestStore store({{u"ID", dtInt32}, {u"I", dtInt32}, {u"F", dtFloat}, {u"S", dtExtWStr, 10}, {u"D", dtDate},
                   {u"B", dtBool}});
  for (const Row& row : rows) {
    store.rows.push_back({Variant(row.id), row.nullI ? rtl::Null() : Variant(row.i),
                          row.nullF ? rtl::Null() : Variant(row.f),
                          row.nullS ? rtl::Null() : Variant(rtl::UTF8ToString(row.s)),
                          row.nullD ? rtl::Null() : Variant::FromDate(row.d), Variant(row.b)});
  }
  store.Open();
  store.SetFilterNoPartialCompare(true);

  // Runs on through both loops, in the order the queries were written: the first sort case reads
  // the line after the last filter's.
  std::size_t line = 0;
  for (const FilterCase& c : filterCases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.filter));
    store.SetFilterText(c.filter);
    store.FilterUpdated();
    EXPECT_EQ(visibleIds(store), expected[line++]) << rtl::StringToUTF8(c.filter);
  }
  // The sort queries have no WHERE, so the last filter must be gone before orders are compared.
  store.SetFilterText(u"");
  store.FilterUpdated();
  for (const SortCase& c : sortCases) {
    store.SetIndexFieldNames(c.names);
    EXPECT_EQ(visibleIds(store), expected[line++]) << rtl::StringToUTF8(c.names);
    // Back to the fetched order, so that ties in the next case fall by id rather than by this
    // case's keys.
    store.SetIndexFieldNames(u"");
  }
}

}  // namespace
}  // namespace velmora::dac
