// What a record set tells update generation about its fields (tables, updating table,
// key and identity fields) and how map rules change what a field presents.
#include <gtest/gtest.h>

#include "tests/dac/access/SqliteFixture.h"

namespace velmora::dac::testing {
namespace {

// A record set that records what it would ask the server about column origins.
class OriginRecordSet : public TSqliteRecordSet {
 public:
  // Recording replaces the base call, so no server is asked and the column information stays
  // unfilled. Each request adds one entry holding its table count, so the size of the vector is
  // the number of requests.
  void RequestFieldsInfo(const TSQLObjectsInfo& Tables, TCRColumnsInfo&) override { requests.push_back(Tables.size()); }
  std::vector<std::size_t> requests;
};

// The two tables differ in their keys on purpose: orders has one auto-increment column, while
// lines has a two-column key and no identity, so the tests can follow both ways of finding a key.
class FieldsInfoTest : public SqliteFixture {
 protected:
  void SetUp() override {
    SqliteFixture::SetUp();
    exec(u"CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, who VARCHAR(20), total REAL)");
    exec(u"CREATE TABLE lines (order_id INTEGER, line INTEGER, dish VARCHAR(20), PRIMARY KEY (order_id, line))");
    exec(u"INSERT INTO orders (who, total) VALUES ('ana', 1000)");
    exec(u"INSERT INTO lines VALUES (1, 1, 'soup')");
  }

  // The connection, the key list callback and the SQL are all in place before Open. The caller
  // owns the result, and properties that a test varies are set on the opened record set.
  std::unique_ptr<OriginRecordSet> open(const char16_t* sql) {
    auto recordSet = std::make_unique<OriginRecordSet>();
    recordSet->SetConnection(&connection);
    // Supplies the key columns of a table as one list separated by semicolons. The order in that
    // list matters: for lines it is order_id and then line, which a later test expects back
    // whatever the select order is.
    recordSet->FGetDBKeyList = [](const String& table, const String&) {
      return table == u"lines" ? String(u"order_id; line") : String(u"id");
    };
    recordSet->SetSQL(sql);
    recordSet->Open();
    return recordSet;
  }

  // Keeps the order of the array, so comparing the result also checks the order of the fields.
  static std::vector<std::string> names(const TFieldDescArray& fields) {
    std::vector<std::string> result;
    for (const TFieldDesc* field : fields) result.push_back(u8(field->Name()));
    return result;
  }
};

// With no setting the first table of the FROM clause is taken. Otherwise the setting may be an
// alias (l gives lines) or a table name in another case (LINES gives lines), and TableName reports
// the real name either way.
TEST_F(FieldsInfoTest, UpdatingTableIsFoundByNameOrAlias) {
  auto recordSet = open(u"SELECT o.id, o.who, l.dish FROM orders o JOIN lines l ON l.order_id = o.id");
  const struct {
    const char16_t* setting;
    const char* table;
  } cases[] = {{u"", "orders"}, {u"l", "lines"}, {u"LINES", "lines"}, {u"o", "orders"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(u8(c.setting));
    recordSet->SetProp(prUpdatingTable, c.setting);
    ASSERT_NE(recordSet->UpdatingTableInfo(), nullptr);
    EXPECT_EQ(u8(recordSet->UpdatingTableInfo()->TableName()), c.table);
    // The table was found in the statement, so nothing had to be made up for it.
    EXPECT_FALSE(recordSet->UpdTableIsArtificial());
  }
  try {
    // The property setter itself raises on an open record set whose statement has tables, so the
    // error comes before any later lookup.
    recordSet->SetProp(prUpdatingTable, u"Nope");
    FAIL() << "accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(u8(e.Message()), "Wrong UpdatingTable value - table Nope is unknown");
  }
}

// The statement has no FROM clause, so there is no table list to match the name against. The name
// is then accepted as given and the table is flagged as artificial, where a statement with tables
// would raise for an unknown name.
TEST_F(FieldsInfoTest, UpdatingTableOutsideTheStatementIsArtificial) {
  auto recordSet = open(u"SELECT 1 AS one");
  recordSet->SetProp(prUpdatingTable, u"orders");
  ASSERT_NE(recordSet->UpdatingTableInfo(), nullptr);
  EXPECT_EQ(u8(recordSet->UpdatingTableInfo()->TableName()), "orders");
  EXPECT_TRUE(recordSet->UpdTableIsArtificial());
}

TEST_F(FieldsInfoTest, KeyFieldsComeFromTheSettingInOrder) {
  auto recordSet = open(u"SELECT id, who, total FROM orders");
  TFieldDescArray keys;
  // Blanks around names are trimmed and empty items skipped, so this gives total and who. That is
  // the order of the setting; the statement selects who before total.
  recordSet->SetProp(prKeyFields, u" total ;; who ;");
  recordSet->GetKeyFieldDescs(keys);
  EXPECT_EQ(names(keys), (std::vector<std::string>{"total", "who"}));
  // The first field of the key setting becomes the generator field, here total.
  recordSet->DetectKeyGeneratorField();
  EXPECT_EQ(u8(recordSet->KeyGeneratorField()->Name()), "total");
  // One unknown name fails the whole call, even though who before it exists.
  recordSet->SetProp(prKeyFields, u"who;price");
  try {
    recordSet->GetKeyFieldDescs(keys);
    FAIL() << "accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(u8(e.Message()), "Field price not found");
  }
}

// No key fields are set here, so the key has to come from the statement's table. The identity
// column is enough alone, although it is not the first field selected, and the callback's list is
// not needed to tell it apart.
TEST_F(FieldsInfoTest, AutoIncrementFieldAloneIsTheKey) {
  auto recordSet = open(u"SELECT who, id, total FROM orders");
  recordSet->InitExtFieldsInfo();
  ASSERT_NE(recordSet->IdentityField(), nullptr);
  EXPECT_EQ(u8(recordSet->IdentityField()->Name()), "id");
  TKeyAndDataFields fields;
  recordSet->GetKeyAndDataFields(fields);
  EXPECT_EQ(names(fields.KeyFieldDescs), std::vector<std::string>{"id"});
  // The identity field is left out of the data fields, and the others keep their select order.
  EXPECT_EQ(names(fields.DataFieldDescs), (std::vector<std::string>{"who", "total"}));
}

// The table lines comes first in FROM and so is the updating table. It has no auto-increment
// column, which leaves the callback's list as the source of the key.
TEST_F(FieldsInfoTest, WithoutIdentityTheKeyComesFromTheKeyListCallback) {
  auto recordSet = open(u"SELECT l.dish, l.line, l.order_id, o.who FROM lines l, orders o");
  recordSet->InitExtFieldsInfo();
  EXPECT_EQ(recordSet->IdentityField(), nullptr);
  TKeyAndDataFields fields;
  recordSet->GetKeyAndDataFields(fields);
  // The order is that of the callback's list; the statement selects line before order_id. Unlike
  // an identity field, these key fields also stay among the data fields, since their values have
  // to be supplied on insert.
  EXPECT_EQ(names(fields.KeyFieldDescs), (std::vector<std::string>{"order_id", "line"}));
  // who belongs to another table.
  EXPECT_EQ(names(fields.DataFieldDescs), (std::vector<std::string>{"dish", "line", "order_id"}));
  recordSet->SetProp(prSetFieldsReadOnly, true);
  // Applied after the property is switched on: who comes from orders, which is not the updating
  // table, so it becomes read-only, while dish stays writable.
  recordSet->SetFieldsReadOnly();
  EXPECT_TRUE(recordSet->FieldByName(u"who")->ReadOnly());
  EXPECT_FALSE(recordSet->FieldByName(u"dish")->ReadOnly());
}

// A qualified column names its own table, so nothing needs asking. A star, or a bare name with two
// tables in FROM, leaves the origin open and costs one request, but with foNone the question is
// not put at all.
TEST_F(FieldsInfoTest, ServerIsAskedOnlyWhenTheStatementCannotTell) {
  const struct {
    const char16_t* sql;
    TFieldOrigins origins;
    std::size_t requests;
  } cases[] = {
      {u"SELECT o.*, l.* FROM orders o, lines l", foField, 1},
      {u"SELECT o.*, l.* FROM orders o, lines l", foNone, 0},
      {u"SELECT o.who, l.dish FROM orders o, lines l", foField, 0},
      {u"SELECT who, dish FROM orders o, lines l", foField, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(u8(c.sql));
    auto recordSet = open(c.sql);
    // The origins setting has to be in place before InitExtFieldsInfo, which is the call that
    // decides whether to send a request.
    recordSet->SetProp(prFieldOrigins, static_cast<Integer>(c.origins));
    recordSet->InitExtFieldsInfo();
    EXPECT_EQ(recordSet->requests.size(), c.requests);
    if (c.requests == 1) {
      // Both tables travel in a single request instead of one request for each.
      EXPECT_EQ(recordSet->requests[0], 2u);
    }
  }
}

TEST_F(FieldsInfoTest, ChangedIndicatorsAreOneBitPerField) {
  auto recordSet = std::make_unique<TSqliteRecordSet>();
  recordSet->SetConnection(&connection);
  recordSet->SetProp(prInsertAllSetFields, true);
  recordSet->SetSQL(u"SELECT id, who, total FROM orders");
  recordSet->Open();
  // Filling the record with 0xFF sets every indicator bit beforehand, so the first GetChanged
  // check passes only if InitRecord really clears them.
  std::vector<Byte> record(static_cast<std::size_t>(recordSet->RecordSize()), 0xFF);
  recordSet->InitRecord(record.data());
  const TFieldDesc& who = *recordSet->FieldByName(u"who");
  EXPECT_FALSE(recordSet->GetChanged(who, record.data()));
  recordSet->PutFieldAsVariant(who, record.data(), u"ion");
  EXPECT_TRUE(recordSet->GetChanged(who, record.data()));
  EXPECT_FALSE(recordSet->GetChanged(*recordSet->FieldByName(u"id"), record.data()));
  // Bits follow the field order from the lowest: id is bit 0, who bit 1 and total bit 2. Only who
  // was written, so the byte is 1 << 1, or 0b010.
  EXPECT_EQ(record[static_cast<std::size_t>(recordSet->ChangedIndicatorOffset())], 0b010);
  // The record is a plain byte vector, whose destructor knows nothing of what its fields hold, so
  // that has to be released by hand first.
  recordSet->FreeComplexFields(record.data(), true);
}

class MappingTest : public FieldsInfoTest {
 protected:
  // The rule is added before Open, so it is known when the fields are described. It names only
  // total, which leaves id as an unmapped field to compare with. A length of -1 stands for no
  // length given.
  std::unique_ptr<TSqliteRecordSet> openMapped(Word dataType, Integer length, bool ignoreErrors) {
    auto recordSet = std::make_unique<TSqliteRecordSet>();
    recordSet->SetConnection(&connection);
    recordSet->DataTypeMap().AddRule(u"total", 0, -1, -1, -1, -1, dataType, length, -1, ignoreErrors, String());
    recordSet->SetSQL(u"SELECT id, total FROM orders");
    recordSet->Open();
    return recordSet;
  }

  // The cast is unchecked: it relies on the record set creating its fields as TCRFieldDesc. It
  // gives the tests access to the mapping members.
  static TCRFieldDesc& total(TSqliteRecordSet& recordSet) {
    return static_cast<TCRFieldDesc&>(*recordSet.FieldByName(u"total"));
  }
};

// A REAL column is already dtFloat, so mapping it to dtFloat would convert nothing. The rule is
// dropped from the field, and reads need no conversion step.
TEST_F(MappingTest, RuleThatChangesNothingInstallsNoConverter) {
  auto recordSet = openMapped(dtFloat, -1, false);
  EXPECT_EQ(total(*recordSet).FMapRule, nullptr);
  EXPECT_EQ(total(*recordSet).FOnDemandConverter, nullptr);
  EXPECT_EQ(total(*recordSet).MappedDataType(), dtFloat);
}

TEST_F(MappingTest, StringRuleWithoutLengthPresentsTwentyCharacters) {
  auto recordSet = openMapped(dtWStr, -1, false);
  ASSERT_NE(total(*recordSet).FOnDemandConverter, nullptr);
  EXPECT_EQ(total(*recordSet).MappedDataType(), dtWStr);
  EXPECT_EQ(total(*recordSet).FMapLength, 20);
  recordSet->SetToBegin();
  std::vector<Byte> record(static_cast<std::size_t>(recordSet->RecordSize()));
  recordSet->GetNextRecord(record.data());
  // Room for the 20 characters of the mapped length and the terminating zero.
  Char text[21] = {};
  bool blank = true;
  recordSet->GetField(total(*recordSet), record.data(), text, true, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(u8(text), "1000");

  // These start with values the call must change, so a result left untouched would show up in the
  // checks below.
  bool native = true, fixed = true, hasParent = true;
  Integer length = 0;
  Word type = 0;
  Byte* mapped =
      recordSet->GetMappedFieldBuf(record.data(), total(*recordSet), native, blank, fixed, hasParent, length, type);
  ASSERT_NE(mapped, nullptr);
  EXPECT_FALSE(native);
  EXPECT_EQ(type, dtWStr);
  EXPECT_EQ(length, 20);
  EXPECT_EQ(u8(reinterpret_cast<const Char*>(mapped)), "1000");
  // A converted value comes in a malloc'ed buffer that the caller must free. For a field without a
  // converter the call returns a pointer into the record instead, which must not be freed, so
  // native has to be looked at first.
  std::free(mapped);
  const TFieldDesc& id = *recordSet->FieldByName(u"id");
  // The previous call left native false, so the check for true below proves that this call sets
  // it.
  EXPECT_EQ(recordSet->GetMappedFieldBuf(record.data(), id, native, blank, fixed, hasParent, length, type),
            record.data() + id.Offset());
  EXPECT_TRUE(native);
  EXPECT_EQ(type, dtInt64);
}

// The stored total is 1000 and an 8-bit signed integer ends at 127, so the conversion cannot
// succeed.
TEST_F(MappingTest, OverflowRaisesUnlessTheRuleIgnoresErrors) {
  for (bool ignoreErrors : {false, true}) {
    SCOPED_TRACE(ignoreErrors);
    auto recordSet = openMapped(dtInt8, -1, ignoreErrors);
    ASSERT_NE(total(*recordSet).FOnDemandConverter, nullptr);
    std::vector<Byte> record(static_cast<std::size_t>(recordSet->RecordSize()));
    recordSet->SetToBegin();
    recordSet->GetNextRecord(record.data());
    std::int8_t value = 0;
    bool blank = true;
    if (ignoreErrors) {
      // Only the absence of an exception is checked; what value then holds is left open.
      EXPECT_NO_THROW(recordSet->GetField(total(*recordSet), record.data(), &value, true, blank));
      continue;
    }
    try {
      recordSet->GetField(total(*recordSet), record.data(), &value, true, blank);
      ADD_FAILURE() << "the overflow passed";
    } catch (const EDataMappingError& e) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The message has to open with the field name on its own line, and the text after it is not
      // fixed here.
      EXPECT_EQ(u8(e.Message()).rfind("Field: total\r\n", 0), 0u) << u8(e.Message());
    }
  }
}

}  // namespace
}  // namespace velmora::dac::testing
