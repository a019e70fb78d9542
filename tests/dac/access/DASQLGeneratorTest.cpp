// The statements the generator writes for a record set over a real table, byte for byte,
// with the parameter names and positions the updater fills them by.
#include "dac/access/DASQLGenerator.h"

#include <gtest/gtest.h>

#include "tests/dac/access/SqliteFixture.h"
#include "tests/dac/access/TestGeneratorService.h"

namespace velmora::dac::testing {
namespace {

// A dialect that cannot quote parameter names.
class UnquotedParamsInfo : public TSQLInfo {
 public:
  using TSQLInfo::TSQLInfo;
  bool ParamQuoteAllowed() const override { return false; }
};

class UnquotedParamsConnection : public TSqliteConnection {
 public:
  // The connection supplies the dialect, so a record set opened over this one makes the generator
  // write parameter names without quotes.
  std::unique_ptr<TSQLInfo> CreateSQLInfo() override {
    return std::make_unique<UnquotedParamsInfo>(&SQLParserClass<TSQLParser>);
  }
};

// Smart fetch keeps the user's statement aside; here a test sets it directly.
class OriginalSQLRecordSet : public TSqliteRecordSet {
 public:
  // FOriginalSQL is not public; deriving from the record set gives the tests a way to set it.
  void setOriginalSQL(const String& Value) { FOriginalSQL = Value; }
};

class GeneratorTest : public SqliteFixture {
 protected:
  void SetUp() override {
    SqliteFixture::SetUp();
    exec(u"CREATE TABLE t (id INTEGER, name VARCHAR(20), note BLOB)");
    exec(u"INSERT INTO t VALUES (1, 'ann', NULL)");
  }

  // Tests also call this directly before they open a second record set. It does nothing while no
  // record set exists, so it can run before the first open and again after the record set was
  // reset.
  void TearDown() override {
    if (recordSet) {
      recordSet->FreeRecBuf(oldBuf);
      recordSet->FreeRecBuf(newBuf);
    }
  }

  // Opens SQL, reads its first row into both buffers and makes a generator over it.
  void open(const char16_t* sql, const char16_t* keyFields, TSqliteConnection* over = nullptr) {
    // Replaces the previous record set, so the buffers allocated from that one must have been
    // freed by now.
    recordSet = std::make_unique<OriginalSQLRecordSet>();
    recordSet->SetConnection(over != nullptr ? over : &connection);
    recordSet->SetSQL(sql);
    recordSet->SetProp(prKeyFields, String(keyFields));
    recordSet->Open();
    recordSet->InitExtFieldsInfo();
    recordSet->AllocRecBuf(oldBuf);
    recordSet->AllocRecBuf(newBuf);
    // The same first row is read into both buffers. Old and new values therefore start equal, and
    // a field counts as modified only after setNew or setOldNull has changed one side.
    recordSet->SetToBegin();
    recordSet->GetNextRecord(oldBuf);
    recordSet->SetToBegin();
    recordSet->GetNextRecord(newBuf);
    generator = SQLGeneratorClassOf<TDASQLGenerator>(&SQLGeneratorServiceClassOf<TestGeneratorService>);
    generator->SetIRecordSet(recordSet.get());
    // The service gives the generator its old and new values, so it must see the buffers that the
    // tests edit.
    service().oldBuf = oldBuf;
    service().newBuf = newBuf;
  }

  TestGeneratorService& service() { return static_cast<TestGeneratorService&>(*generator->Service()); }

  void setNew(const char16_t* field, const rtl::Variant& value) {
    recordSet->PutFieldAsVariant(*recordSet->FieldByName(field), newBuf, value);
  }
  void setOldNull(const char16_t* field) { recordSet->SetNull(*recordSet->FieldByName(field), oldBuf, true); }

  // An index of -1 leaves parameter names plain. From 0 on, the index becomes part of the name, as
  // in P_2_Old_id.
  std::string generate(_TStatementType type, bool modifiedOnly = true, Integer index = -1) {
    return u8(generator->GenerateSQL(params, type, modifiedOnly, index));
  }

  // "name/old" of each position record.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (Integer i = 0; i < params.Count(); ++i)
      result.push_back(u8(params[i]->ParamName) + (params[i]->Old ? "/old" : ""));
    return result;
  }

  // Every position record must cover its own placeholder in the final text.
  void expectPositionsPointAtPlaceholders(const std::string& sql) const {
    // Positions count from 1 within the part of the statement where the parameter was written;
    // GetParamOffset gives where that part begins in the final text. EndPosition is one past the
    // last character. A placeholder is "?" when names are substituted, otherwise a colon and the
    // name, including its quotes if it has them.
    for (Integer i = 0; i < params.Count(); ++i) {
      const TDAParamInfo& info = *params[i];
      const Integer offset = generator->GetParamOffset(info);
      const std::string covered =
          sql.substr(static_cast<std::size_t>(offset + info.StartPosition - 1),
                     static_cast<std::size_t>(info.EndPosition - info.StartPosition));
      const std::string expected = generator->SubstituteParamName() ? "?" : ":" + u8(info.ParamName);
      EXPECT_EQ(covered, expected) << "parameter " << i << " of " << sql;
    }
  }

  // Declared before the generator, which points to it, so that the generator is destroyed first.
  std::unique_ptr<OriginalSQLRecordSet> recordSet;
  std::unique_ptr<TDASQLGenerator> generator;
  TDAParamsInfo params;
  Byte* oldBuf = nullptr;
  Byte* newBuf = nullptr;
};

TEST_F(GeneratorTest, StatementsFollowTheTemplatesByteForByte) {
  const struct {
    _TStatementType type;
    bool substitute;
    Integer index;
    const char* sql;
    std::vector<std::string> names;
  } cases[] = {
      {_stInsert, true, -1, "INSERT INTO t\r\n  (id, name)\r\nVALUES\r\n  (?, ?)", {"id", "name"}},
      {_stUpdate, true, -1, "UPDATE t\r\nSET\r\n  name = ?\r\nWHERE\r\n  id = ?", {"name", "Old_id/old"}},
      {_stDelete, true, -1, "DELETE FROM t\r\nWHERE\r\n  id = ?", {"Old_id/old"}},
      {_stRefresh, true, -1, "SELECT id AS _0, name AS _1, note AS _2 FROM t\r\nWHERE\r\n  id = ?", {"id"}},
      {_stUpdate, false, -1, "UPDATE t\r\nSET\r\n  name = :name\r\nWHERE\r\n  id = :Old_id", {"name", "Old_id/old"}},
      {_stDelete, false, 2, "DELETE FROM t\r\nWHERE\r\n  id = :P_2_Old_id", {"P_2_Old_id/old"}},
      {_stInsert, false, 0, "INSERT INTO t\r\n  (id, name)\r\nVALUES\r\n  (:P_0_id, :P_0_name)", {"P_0_id", "P_0_name"}},
      {_stLock, true, -1, "", {}},
  };
  open(u"SELECT id, name, note FROM t", u"id");
  // Only name now differs between the buffers, so the UPDATE sets that one column. The INSERT
  // writes both id and name because neither is NULL, and leaves out the NULL note.
  setNew(u"name", u"bob");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    generator->SetSubstituteParamName(c.substitute);
    const std::string sql = generate(c.type, true, c.index);
    EXPECT_EQ(sql, c.sql);
    EXPECT_EQ(names(), c.names);
    expectPositionsPointAtPlaceholders(sql);
    EXPECT_EQ(generator->IsUsedIndexNameForFields(), c.type == _stRefresh) << "set by the refresh's select list";
  }
}

TEST_F(GeneratorTest, NullOldKeyIsTestedWithIsNullOutsideDesignMode) {
  open(u"SELECT id, name FROM t", u"id");
  // "id = NULL" would match no row, so a NULL old key has to become IS NULL, which takes no
  // parameter.
  setOldNull(u"id");
  generator->SetSubstituteParamName(false);
  EXPECT_EQ(generate(_stDelete), "DELETE FROM t\r\nWHERE\r\n  id IS NULL");
  EXPECT_TRUE(names().empty());
  // In design mode the text must not depend on the values of a row, so the same NULL key is
  // written as a parameter again.
  generator->SetDesignMode(true);
  EXPECT_EQ(generate(_stDelete), "DELETE FROM t\r\nWHERE\r\n  id = :Old_id");
  EXPECT_EQ(generate(_stRefresh), "SELECT id, name FROM t\r\nWHERE\r\n  id = :id") << "no aliases in design mode";
}

TEST_F(GeneratorTest, ModifiedFieldsOnlyDecidesWhatIsWritten) {
  open(u"SELECT id, name, note FROM t", u"id");
  EXPECT_EQ(generate(_stUpdate), "") << "nothing changed";
  EXPECT_EQ(generate(_stUpdate, false), "UPDATE t\r\nSET\r\n  id = ?, name = ?, note = ?\r\nWHERE\r\n  id = ?");
  // The key itself changes from 1 to 7. The first placeholder below takes the new id and the
  // second the old one, because the row must be found under the key it still has in the table.
  setNew(u"id", 7);
  EXPECT_EQ(generate(_stUpdate), "UPDATE t\r\nSET\r\n  id = ?\r\nWHERE\r\n  id = ?");
  // A NULL new value is left out of an INSERT unless all fields are asked for.
  EXPECT_EQ(generate(_stInsert), "INSERT INTO t\r\n  (id, name)\r\nVALUES\r\n  (?, ?)");
  EXPECT_EQ(generate(_stInsert, false), "INSERT INTO t\r\n  (id, name, note)\r\nVALUES\r\n  (?, ?, ?)");
}

TEST_F(GeneratorTest, RefreshParameterClashingWithADatasetParameterGetsAnIndex) {
  open(u"SELECT id, name FROM t", u"id");
  generator->SetSubstituteParamName(false);
  // Pretends that the dataset's own statement already has a parameter called id. The refresh
  // parameter then becomes P_1_id, so that the two are not filled with each other's value.
  service().existingParam = u"id";
  EXPECT_EQ(generate(_stRefresh), "SELECT id AS _0, name AS _1 FROM t\r\nWHERE\r\n  id = :P_1_id");
}

TEST_F(GeneratorTest, ParameterNamesOfFieldsWithBlanks) {
  exec(u"CREATE TABLE u (id INTEGER, \"my name\" TEXT)");
  exec(u"INSERT INTO u VALUES (1, 'x')");
  const struct {
    bool quotedParamsAllowed;
    const char* sql;
  } cases[] = {
      {true, "INSERT INTO u\r\n  (id, \"my name\")\r\nVALUES\r\n  (:id, :\"my name\")"},
      {false, "INSERT INTO u\r\n  (id, \"my name\")\r\nVALUES\r\n  (:id, :my_name)"},
  };
  // A second connection to the same database file, so it sees the table created above but uses the
  // dialect without quoted parameter names. There the blank becomes an underscore, giving
  // :my_name, while the column keeps its quotes.
  UnquotedParamsConnection unquoted;
  unquoted.SetProp(prServer, rtl::UTF8ToString(path()));
  unquoted.Connect(String());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Frees the buffers of the previous pass while their record set still exists; open replaces
    // it. In the first pass there is nothing to free.
    TearDown();
    open(u"SELECT id, \"my name\" FROM u", u"id", c.quotedParamsAllowed ? nullptr : &unquoted);
    generator->SetSubstituteParamName(false);
    const std::string sql = generate(_stInsert, false);
    EXPECT_EQ(sql, c.sql);
    expectPositionsPointAtPlaceholders(sql);
  }
  // The record set must not outlive its connection.
  TearDown();
  // The unquoted connection is local and dies at the end of this test, before the fixture's
  // members would. With the pointer null, the regular TearDown afterwards skips the buffers.
  recordSet.reset();
}

TEST_F(GeneratorTest, KeyLessTableIsMatchedOnItsNonBlobDataFields) {
  open(u"SELECT id, name, note FROM t", u"");
  // Reports that the database knows no key for the table. With the key fields empty too, the
  // generator must fall back to comparing the data fields.
  recordSet->FGetDBKeyList = [](const String&, const String&) { return String(); };
  EXPECT_EQ(generate(_stDelete), "DELETE FROM t\r\nWHERE\r\n  id = ? AND name = ?");
  TearDown();
  // The blob is the only column here. Blobs are not compared, so nothing is left for a condition,
  // and an error is raised instead of a DELETE that would hit all rows.
  open(u"SELECT note FROM t", u"");
  recordSet->FGetDBKeyList = [](const String&, const String&) { return String(); };
  try {
    generate(_stDelete);
    FAIL() << "accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(u8(e.Message()), "Key fields not found");
  }
}

TEST_F(GeneratorTest, FullRefreshAddsTheKeyConditionToTheBaseStatement) {
  open(u"SELECT id, name FROM t", u"id");
  recordSet->SetProp(prReadOnly, true);
  service().baseSQL = u"SELECT id, name FROM t WHERE name > 'a'";
  generator->SetSubstituteParamName(false);
  const std::string sql = generate(_stRefresh);
  // The user's condition is put in parentheses before the key is added. Without them an OR inside
  // it would bind more loosely than the AND and let other rows through.
  EXPECT_EQ(sql, "SELECT id, name FROM t WHERE (name > 'a') AND \r\n  id = :id ");
  expectPositionsPointAtPlaceholders(sql);
}

TEST_F(GeneratorTest, QuickRefreshAndDeletedCheckReadTheDatasetStatement) {
  open(u"SELECT id AS code, name FROM t", u"code");
  service().finalSQL = u"SELECT id AS code, name FROM t WHERE name <> 'x'";
  generator->SetSubstituteParamName(false);
  std::string sql = generate(_stRefreshQuick);
  // The condition uses the column id, while the parameter is named after the field, code, with the
  // Old_ prefix because the row is looked up by its old key.
  EXPECT_EQ(sql, "SELECT id AS code, name FROM t WHERE (name <> 'x') AND id = :Old_code ");
  expectPositionsPointAtPlaceholders(sql);
  // The key column's own name, aliased back to the field's name.
  EXPECT_EQ(generate(_stRefreshCheckDeleted), "SELECT id AS code FROM t WHERE name <> 'x' ORDER BY id");
}

TEST_F(GeneratorTest, OtherStatementsAndTheirErrors) {
  open(u"SELECT id, name FROM t", u"id");
  service().baseSQL = u"SELECT id, name FROM t";
  EXPECT_EQ(generate(_stRecCount), "SELECT COUNT(*) FROM (SELECT id, name FROM t)");
  // A blank order list counts as none, so no ORDER BY is written.
  EXPECT_EQ(u8(generator->GenerateTableSQL(u"t", u"   ")), "SELECT * FROM t\r\n");
  EXPECT_EQ(u8(generator->GenerateTableSQL(u"t", u"name DESC")), "SELECT * FROM t\r\nORDER BY name DESC\r\n");
  EXPECT_EQ(u8(generator->GenerateSelectValues(u"1, CURRENT_DATE")), "SELECT 1, CURRENT_DATE");
  EXPECT_EQ(u8(generator->GenerateEmptyTableSQL(u"t")), "DELETE FROM t");
  service().baseSQL.clear();
  const struct {
    _TStatementType type;
    const char* message;
  } failures[] = {{_stRecCount, "No SQL statement provided"}, {_stCustom, "Bad statement type"}};
  // With the base statement cleared, the record count has nothing to wrap; _stCustom is refused as
  // a type whatever the statement is.
  for (const auto& c : failures) {
    try {
      generate(c.type);
      ADD_FAILURE() << c.message << " not raised";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(u8(e.Message()), c.message);
    }
  }
}

TEST_F(GeneratorTest, CloneIsOfTheSameClassOverTheSameRecordSet) {
  open(u"SELECT id, name FROM t", u"id");
  std::unique_ptr<TSQLGenerator> clone = generator->CloneGenerator();
  auto* typed = dynamic_cast<TDASQLGenerator*>(clone.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->IRecordSet(), recordSet.get());
  // The clone shares the record set but has a service of its own, of the same class, so the state
  // set on one service is not that of the other.
  EXPECT_NE(typed->Service(), generator->Service());
  EXPECT_NE(dynamic_cast<TestGeneratorService*>(typed->Service()), nullptr);
}

TEST_F(GeneratorTest, SmartFetchStatementsKeepTheUserStatementAroundTheirLists) {
  exec(u"INSERT INTO t VALUES (2, 'bo', NULL)");
  // SQLite sorts NULL before other values, so ordered by id the three rows come as NULL, 1, 2.
  exec(u"INSERT INTO t VALUES (NULL, 'cy', NULL)");
  open(u"SELECT id, name, note FROM t ORDER BY id", u"id");
  recordSet->setOriginalSQL(u"SELECT DISTINCT id, name, note FROM t WHERE name <> 'x' ORDER BY id");
  // The added 1=0 makes the statement return no rows while it still describes its columns;
  // DISTINCT and the ORDER BY stay.
  EXPECT_EQ(u8(generator->GenerateSmartFetchMetaInfoSQL()),
            "SELECT DISTINCT id, name, note FROM t WHERE (name <> 'x') AND 1=0  ORDER BY id");
  // Lists the key although it is read anyway. It must appear once and first, so name and id give
  // "SELECT id, name".
  const TFieldDescArray prefetched = {recordSet->FieldByName(u"name"), recordSet->FieldByName(u"id")};
  EXPECT_EQ(u8(generator->GenerateSmartFetchKeyOnlySQL(prefetched)),
            "SELECT id, name FROM t WHERE name <> 'x' ORDER BY id");
  recordSet->setOriginalSQL(u"UPDATE t SET name = 'x'");
  EXPECT_EQ(u8(generator->GenerateSmartFetchKeyOnlySQL({})), "") << "no select list to replace";

  // The by-key statement over the first three items (ids NULL, 1, 2); the user's parameter
  // after the condition moves behind the key parameters.
  TCRCommand& command = *recordSet->GetCommand();
  command.SetSQL(u"SELECT id, name FROM t WHERE name <> :skip ORDER BY id LIMIT :top");
  TSmartFetchInfo info;
  recordSet->GetKeyFieldDescs(info.KeyFieldDescs);
  // Takes a copy of the command's parameter positions, skip and top, before the key parameters are
  // worked in. The prepare call has to come next, as it readies the info that the by-key statement
  // is built from.
  info.FParamsInfo.Assign(&command.ParamsInfo());
  generator->PrepareSmartFetchDataByKeySQL(command.SQL(), &info);
  const std::string sql =
      u8(generator->GenerateSmartFetchDataByKeySQL(&info, &params, recordSet->GetFirstItem(), 3));
  // The NULL key takes no parameter, but it still counts as an item, so the parameters for ids 1
  // and 2 are P_1_id and P_2_id.
  EXPECT_EQ(sql, "SELECT id, name FROM t WHERE (name <> ?) AND ((id IS NULL) OR (id=?) OR (id=?))  ORDER BY id LIMIT ?");
  std::vector<std::string> order;
  for (Integer i = 0; i < command.Params().Count(); ++i) order.push_back(u8(command.Params()[i]->GetName()));
  // Question marks are filled by position, so the command's parameters must follow the order of
  // the text. Since LIMIT comes after the keys, top moves from second place to last.
  EXPECT_EQ(order, (std::vector<std::string>{"skip", "P_1_id", "P_2_id", "top"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"skip", "P_1_id", "P_2_id", "top"}));
  for (Integer i = 0; i < params.Count(); ++i) {
    const TDAParamInfo& position = *params[i];
    EXPECT_EQ(sql.substr(static_cast<std::size_t>(position.StartPosition - 1), 1), "?") << i;
  }
  EXPECT_EQ(command.Params()[2]->GetValue().AsInteger(), 2) << "the key value of the third row";
}

// Reverses the _0, _1, _2 aliases of the refresh select list. Everything after the underscore must
// be a digit and at least one is needed; otherwise the result is -1, which marks an ordinary
// column name.
TEST(GeneratorFieldIndexTest, DecodesUnderscoreNumbersOnly) {
  const struct {
    const char16_t* name;
    Integer index;
  } cases[] = {{u"_12", 12}, {u"_0", 0}, {u"_", -1}, {u"_a", -1}, {u"a", -1}, {u"_1a", -1}, {u"12", -1}};
  for (const auto& c : cases) EXPECT_EQ(TDASQLGenerator::DecodeFieldIndex(c.name), c.index) << u8(c.name);
}

}  // namespace
}  // namespace velmora::dac::testing
