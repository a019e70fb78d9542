// Provider metadata: kinds, restrictions, result layouts, the restriction helpers and the
// SQLite provider's answers checked against the sqlite3 program.
#include "dac/access/CRAccessMetaData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/dac/access/TextLines.h"
#include "tests/dac/access/SqliteFixture.h"
#include "tests/dac/access/sqlite/SqliteMetaData.h"

namespace velmora::dac::testing {
namespace {

using rtl::TStringList;

// Reaches the helpers a provider uses.
class TOpenMetaData : public TSqliteMetaData {
 public:
  using TCRMetaData::AddWhere;
  using TCRMetaData::CreateColumnsFields;
  using TCRMetaData::CreateConstraintColumnsFields;
  using TCRMetaData::CreateConstraintsFields;
  using TCRMetaData::CreateDatabasesFields;
  using TCRMetaData::CreateIndexColumnsFields;
  using TCRMetaData::CreateIndexesFields;
  using TCRMetaData::CreateMetaDataKindsFields;
  using TCRMetaData::CreateProcedureParametersFields;
  using TCRMetaData::CreateProceduresFields;
  using TCRMetaData::CreateRestrictionsFields;
  using TCRMetaData::CreateTablesFields;

  // "NAME type size" per declared column, blank-separated.
  std::string layout() const {
    // Reads the in-memory table that the Create...Fields methods fill, so it shows the layout of
    // the latest one called.
    std::string text;
    for (Integer i = 0; i < FMemData->Fields().Count(); ++i) {
      const TFieldDesc& field = *FMemData->Fields().Items(i);
      if (!text.empty()) text += ' ';
      text += u8(field.Name()) + ":" + std::to_string(field.DataType()) + ":" + std::to_string(field.Size());
      // Field numbers count from 1 and the index from 0. A mismatch is written into the text, so a
      // plain comparison of layouts fails on it.
      if (field.FieldNo() != i + 1) text += "!fieldno";
    }
    return text;
  }
};

// Every row of a result as "value|value|...", nulls as "null".
std::vector<std::string> rows(TData& data) {
  std::vector<std::string> result;
  std::vector<Byte> buffer(static_cast<std::size_t>(data.RecordSize() + 8));
  data.SetToBegin();
  // The end is known only after a fetch finds nothing, so a fetch comes before each Eof test. An
  // empty result then gives no lines, and the last row is not repeated.
  for (data.GetNextRecord(buffer.data()); !data.Eof(); data.GetNextRecord(buffer.data())) {
    std::string line;
    for (Integer i = 0; i < data.Fields().Count(); ++i) {
      // Reading through a variant lets text, numbers and nulls go through the same path; the one
      // buffer is refilled for each row.
      const rtl::Variant value = data.GetFieldValue(*data.Fields().Items(i), buffer.data());
      if (i > 0) line += '|';
      line += rtl::VarIsNull(value) ? std::string("null") : u8(value.AsString());
    }
    result.push_back(line);
  }
  return result;
}

// Column Index (from 0) of rows as rows() writes them.
std::vector<std::string> column(const std::vector<std::string>& rows, std::size_t index) {
  std::vector<std::string> result;
  for (const std::string& row : rows) {
    std::size_t start = 0;
    // Each pass moves just behind the next bar. For "||a|TABLE" and index 2 the start goes 0, 1,
    // 2, and the next bar is at 3, so one character, "a", is taken. The index must exist in the
    // row, and values must not contain a bar themselves.
    for (std::size_t i = 0; i < index; ++i) start = row.find('|', start) + 1;
    // For the last column no bar follows; the length is then larger than the rest of the row, and
    // substr cuts it to what is left.
    result.push_back(row.substr(start, row.find('|', start) - start));
  }
  return result;
}

class MetaDataTest : public SqliteFixture {
 protected:

  // Restrictions are passed as NAME=value lines. The caller owns the result; in rows(*ask(...))
  // the temporary lives until the full expression ends, long enough for the rows to be read.
  std::unique_ptr<TData> ask(const String& kind, const std::vector<String>& restrictions = {}) {
    TStringList list;
    for (const String& line : restrictions) list.Add(line);
    return metaData.GetMetaData(&connection, nullptr, kind, list);
  }

  TOpenMetaData metaData;
};

TEST_F(MetaDataTest, KindsAreListedSorted) {
  const std::vector<std::string> sorted = {"Columns",       "ConstraintColumns", "Constraints", "IndexColumns",
                                           "Indexes",       "MetaDataKinds",     "ProcedureParameters",
                                           "Procedures",    "Restrictions",      "Tables"};
  TStringList list;
  metaData.GetMetaDataKindsList(list);
  EXPECT_EQ(lines(list), sorted);
  // An empty kind means the list of kinds, and the same names come back as rows in the same order
  // as from GetMetaDataKindsList.
  for (const char16_t* kind : {u"", u"MetaDataKinds", u" metadatakinds "}) EXPECT_EQ(rows(*ask(kind)), sorted);
}

TEST_F(MetaDataTest, RestrictionsOfOneKindOrOfEvery) {
  const std::vector<std::string> tables = {"tables|TABLE_CATALOG", "tables|TABLE_SCHEMA", "tables|TABLE_NAME",
                                           "tables|TABLE_TYPE"};
  // With a kind given, the first column shows it in lower case however it was written; without
  // one, the listing below shows the names as the list of kinds spells them.
  EXPECT_EQ(rows(*ask(u"Restrictions", {u"METADATA_NAME=Tables"})), tables);
  // The older restriction name is still read.
  EXPECT_EQ(rows(*ask(u"Restrictions", {u"METAINFO_NAME= TABLES"})), tables);
  // A known kind that takes no restrictions gives an empty result and not an error.
  EXPECT_TRUE(rows(*ask(u"Restrictions", {u"METADATA_NAME=MetaDataKinds"})).empty());

  const std::vector<std::string> all = rows(*ask(u"Restrictions"));
  // Rows are grouped in the order of the sorted kinds. The end shows it: index 30 is the only
  // restriction of Restrictions, and 31 to 34 are the four of Tables.
  ASSERT_EQ(all.size(), 35u);
  EXPECT_EQ(all.front(), "Columns|TABLE_CATALOG");
  EXPECT_EQ(all[13], "Constraints|CONSTRAINT_TYPE");
  EXPECT_EQ(all[30], "Restrictions|METADATA_NAME");
  EXPECT_EQ(all.back(), "Tables|TABLE_TYPE");
}

TEST_F(MetaDataTest, KindIsTrimmedAndCaseFree) {
  exec(u"CREATE TABLE a (x INTEGER)");
  // The first two values are the catalog and the schema, which are empty texts here and not nulls;
  // a null would print as "null".
  EXPECT_EQ(rows(*ask(u" Tables ")), (std::vector<std::string>{"||a|TABLE"}));
}

// The kinds listed here are refused with a message, in contrast to procedures, a known kind whose
// query is left to the provider and which therefore ends in an abstract error.
TEST_F(MetaDataTest, UnsupportedKindsRaise) {
  for (const char16_t* kind : {u"packages", u"datatypes", u"users", u"roles", u"userdefinedtypes",
                               u"nonsense"}) {
    try {
      ask(kind);
      ADD_FAILURE() << u8(kind);
    } catch (const rtl::Exception& E) {
      EXPECT_EQ(E.Message(), u"Unsupported metadata kind") << u8(kind);
    }
  }
  // A kind the provider has to answer and does not.
  EXPECT_THROW(ask(u"procedures"), rtl::EAbstractError);
}

// Names are cut at commas, trimmed, put in upper case and sorted. In "b, a, ,B" the blank item
// goes and the two spellings of b become one, leaving A and B. A text without names gives one
// empty item, not an empty list.
TEST(ParseRestrictionListTest, ItemsTrimmedUpperCasedSortedOnce) {
  struct Case {
    const char16_t* text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {u"b, a, ,B", {"A", "B"}},
      {u"", {""}},
      {u" , ", {""}},
      {u"table_name", {"TABLE_NAME"}},
  };
  for (const Case& c : cases) {
    TStringList list;
    // An entry left from before must be gone afterwards, which shows that the list is replaced and
    // not added to.
    list.Add(u"stale");
    TCRMetaData::ParseRestrictionList(c.text, list);
    EXPECT_EQ(lines(list), c.expected) << u8(c.text);
  }
}

// The value becomes a string literal, so an apostrophe is doubled while a backslash stays single,
// as it has no special meaning there. Double quotes around a name are taken off, since the catalog
// stores the bare name. An empty value adds nothing unless addNull asks for IS NULL.
TEST_F(MetaDataTest, AddWhereWritesStringLiterals) {
  struct Case {
    const char16_t* before;
    const char16_t* name;
    bool addNull;
    const char16_t* value;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"", u"TABLE_NAME", false, u"O'Brien", u"TABLE_NAME = 'O''Brien'"},
      {u"", u"TABLE_NAME", false, u"", u""},
      {u"", u"TABLE_SCHEMA", true, u"", u"TABLE_SCHEMA IS NULL"},
      {u"A = 'b'", u"TABLE_NAME", false, u"\"Mixed Case\"", u"A = 'b' AND TABLE_NAME = 'Mixed Case'"},
      {u"", u"TABLE_NAME", false, u"x\\", u"TABLE_NAME = 'x\\'"},
  };
  for (const Case& c : cases) {
    // The text is extended in place. AND is written only when a condition is already there, so the
    // first one needs no special care from the caller.
    String where = c.before;
    metaData.AddWhere(where, c.name, c.addNull, c.value);
    EXPECT_EQ(u8(where), u8(c.expected)) << u8(c.value);
  }
}

TEST_F(MetaDataTest, ColumnLayoutOfEveryKind) {
  // dtAStr = 1, dtInt32 = 9, dtMemo = 31; an 8-bit text's slot is its length plus one.
  const std::string m = std::to_string(rtl::Integer(sizeof(void*)));
  struct Case {
    // Pointers to the inherited methods convert to this type, and the using declarations above
    // make them reachable from the test.
    void (TOpenMetaData::*create)();
    std::string layout;
  };
  // A text of 100 characters shows as 101 and one of 50 as 51, because of the closing zero. The
  // memo's size is that of a pointer, so it is computed and the table holds for 32-bit and 64-bit
  // builds alike.
  const Case cases[] = {
      {&TOpenMetaData::CreateMetaDataKindsFields, "METADATA_NAME:1:51"},
      {&TOpenMetaData::CreateRestrictionsFields, "METADATA_NAME:1:51 RESTRICTION_NAME:1:51"},
      {&TOpenMetaData::CreateTablesFields, "TABLE_CATALOG:1:101 TABLE_SCHEMA:1:101 TABLE_NAME:1:101 TABLE_TYPE:1:51"},
      {&TOpenMetaData::CreateColumnsFields,
       "TABLE_CATALOG:1:101 TABLE_SCHEMA:1:101 TABLE_NAME:1:101 COLUMN_NAME:1:101 POSITION:9:4 DATA_TYPE:1:51 "
       "DATA_LENGTH:9:4 DATA_PRECISION:9:4 DATA_SCALE:9:4 NULLABLE:9:4 DEFAULT_VALUE:31:" + m},
      {&TOpenMetaData::CreateProceduresFields,
       "PROCEDURE_CATALOG:1:101 PROCEDURE_SCHEMA:1:101 PROCEDURE_NAME:1:101 PROCEDURE_TYPE:1:51"},
      {&TOpenMetaData::CreateProcedureParametersFields,
       "PROCEDURE_CATALOG:1:101 PROCEDURE_SCHEMA:1:101 PROCEDURE_NAME:1:101 PARAMETER_NAME:1:101 POSITION:9:4 "
       "DIRECTION:1:11 DATA_TYPE:1:51 DATA_LENGTH:9:4 DATA_PRECISION:9:4 DATA_SCALE:9:4"},
      {&TOpenMetaData::CreateIndexesFields,
       "TABLE_CATALOG:1:101 TABLE_SCHEMA:1:101 TABLE_NAME:1:101 INDEX_CATALOG:1:101 INDEX_SCHEMA:1:101 "
       "INDEX_NAME:1:101 UNIQUE:9:4"},
      {&TOpenMetaData::CreateIndexColumnsFields,
       "TABLE_CATALOG:1:101 TABLE_SCHEMA:1:101 TABLE_NAME:1:101 INDEX_CATALOG:1:101 INDEX_SCHEMA:1:101 "
       "INDEX_NAME:1:101 COLUMN_NAME:1:101 COLUMN_POSITION:9:4 SORT_ORDER:1:5"},
      {&TOpenMetaData::CreateConstraintsFields,
       "TABLE_CATALOG:1:101 TABLE_SCHEMA:1:101 TABLE_NAME:1:101 CONSTRAINT_NAME:1:101 CONSTRAINT_TYPE:1:101 "
       "INDEX_CATALOG:1:101 INDEX_SCHEMA:1:101 INDEX_NAME:1:101"},
      {&TOpenMetaData::CreateConstraintColumnsFields,
       "TABLE_CATALOG:1:101 TABLE_SCHEMA:1:101 TABLE_NAME:1:101 CONSTRAINT_NAME:1:101 COLUMN_NAME:1:101 "
       "COLUMN_POSITION:9:4"},
      {&TOpenMetaData::CreateDatabasesFields, "DATABASE_NAME:1:101"},
  };
  // One object serves all the cases, so each call also has to clear the fields of the one before;
  // leftovers would show in the layout.
  for (const Case& c : cases) {
    (metaData.*c.create)();
    EXPECT_EQ(metaData.layout(), c.layout);
  }
}

// The tables are chosen for their edge cases: a key without an index of its own, a key in another
// order than the columns, a table without constraints, a view, and names that need quoting.
class SqliteMetaDataTest : public MetaDataTest {
 protected:
  void SetUp() override {
    MetaDataTest::SetUp();
    exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER NOT NULL UNIQUE, b VARCHAR(20) DEFAULT 'x')");
    // The key names k2 before k1, the reverse of the column order, so a query that sorted key
    // columns by their place in the table would be caught.
    exec(u"CREATE TABLE pair (k1 INTEGER, k2 TEXT, v REAL, PRIMARY KEY (k2, k1))");
    exec(u"CREATE TABLE loose (v TEXT)");
    exec(u"CREATE VIEW w AS SELECT id FROM t");
    exec(u"CREATE TABLE \"it's\\\" (\"odd col\" INTEGER)");
  }
};

TEST_F(SqliteMetaDataTest, TablesAsTheDatabaseListsThem) {
  // Column 2 is TABLE_NAME. The comparison covers the order as well, so the provider has to list
  // tables and views together, sorted by name.
  EXPECT_EQ(column(rows(*ask(u"tables")), 2),
            split(cli("SELECT name FROM sqlite_master WHERE type IN ('table','view') ORDER BY name")));
  EXPECT_EQ(rows(*ask(u"tables", {u"TABLE_TYPE=VIEW"})), (std::vector<std::string>{"||w|VIEW"}));
  EXPECT_EQ(rows(*ask(u"tables", {u"TABLE_NAME=it's\\"})), (std::vector<std::string>{"||it's\\|TABLE"}));
}

TEST_F(SqliteMetaDataTest, ColumnsAsThePragmaListsThem) {
  // The values after the name are position from 1, type, length, precision, scale, nullable and
  // default. The key column id counts as nullable because only a declared NOT NULL gives 0, and
  // the default keeps its quotes as it was written in the statement.
  EXPECT_EQ(rows(*ask(u"columns", {u"TABLE_NAME=t"})),
            (std::vector<std::string>{"||t|id|1|INTEGER|null|null|null|1|null", "||t|a|2|INTEGER|null|null|null|0|null",
                                      "||t|b|3|VARCHAR(20)|null|null|null|1|'x'"}));
  // Here the columns come in table order, k1 before k2, whatever the order of the key.
  EXPECT_EQ(column(rows(*ask(u"columns", {u"TABLE_NAME=pair"})), 3),
            split(cli("SELECT name FROM pragma_table_info('pair') ORDER BY cid")));
  // Both restrictions apply together, which narrows the result to a single column.
  EXPECT_EQ(rows(*ask(u"columns", {u"TABLE_NAME=it's\\", u"COLUMN_NAME=odd col"})).size(), 1u);
}

TEST_F(SqliteMetaDataTest, ConstraintsAndTheirColumns) {
  // SQLite picks the name of the index behind an unnamed UNIQUE, so the test asks for it instead
  // of fixing it. Origin u marks an index made for such a constraint.
  const std::string unique = cli("SELECT name FROM pragma_index_list('t') WHERE origin = 'u'");
  // An INTEGER PRIMARY KEY is the row id and has no index, so the three index values stay empty.
  // The unnamed key is presented as pk_ and the table name, while the unique constraint shares the
  // name of its index.
  EXPECT_EQ(rows(*ask(u"constraints", {u"TABLE_NAME=t"})),
            (std::vector<std::string>{"||t|pk_t|PRIMARY KEY|||", "||t|" + unique + "|UNIQUE|||" + unique}));
  // Positions follow the key's declaration: k2 is 1 and k1 is 2.
  EXPECT_EQ(rows(*ask(u"constraintcolumns", {u"TABLE_NAME=pair"})),
            (std::vector<std::string>{"||pair|pk_pair|k2|1", "||pair|pk_pair|k1|2"}));
  EXPECT_TRUE(rows(*ask(u"constraints", {u"TABLE_NAME=loose"})).empty());
}

}  // namespace
}  // namespace velmora::dac::testing
