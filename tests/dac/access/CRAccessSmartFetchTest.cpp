// Smart fetch over a real table: opening brings only the keys, reading a record fetches the
// block of full rows around it by key, and rows gone from the server leave the record set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dac/access/DASQLGenerator.h"
#include "tests/dac/access/SqliteFixture.h"
#include "tests/dac/access/TestGeneratorService.h"

namespace velmora::dac::testing {
namespace {

// Opens a record set over 100 numbered rows and watches both its records and the statements that
// the connection keeps in its Log. The fixture sets the key field, the block size and the SQL
// generator before the first opening, because opening and fetching depend on them. Tests then
// clear the log, touch records by number and check which rows became complete. A record's number
// equals its id until a row is deleted. HeldBuffer plays the part of a dataset that still shows a
// record after its block has been given up.
constexpr const char16_t* kUserSQL = u"SELECT id, a, c FROM t ORDER BY id";

class SmartFetchTest : public SqliteFixture {
 protected:
  void SetUp() override {
    SqliteFixture::SetUp();
    makeTable(100);
    recordSet.SetConnection(&connection);
    recordSet.SetSQL(kUserSQL);
    // This is the size of a block: one read completes up to 25 records.
    recordSet.SetProp(prFetchRows, 25);
    // The key the dataset passes on from its key fields.
    recordSet.SetProp(prKeyFields, String(u"id"));
    // This switches smart fetch on and must come before Open; the field check test sets it back to
    // sfNone to open in the ordinary way.
    recordSet.SetSmartFetchState(sfMetaInfo);
    generator = SQLGeneratorClassOf<TDASQLGenerator>(&SQLGeneratorServiceClassOf<TestGeneratorService>);
    generator->SetIRecordSet(&recordSet);
    // The record set gets a plain pointer, and the fixture remains the owner of the generator.
    recordSet.FSQLGenerator = generator.get();
  }

  // Members are destroyed in reverse order, so the generator goes before the record set. Closing
  // here happens while both still exist.
  void TearDown() override { recordSet.Close(); }

  // Numbers start at 1. The list is walked from its head, and a number past the end gives null.
  TItemHeader* item(int number) {
    TItemHeader* result = recordSet.GetFirstItem();
    for (int i = 1; i < number && result != nullptr; ++i) result = result->Next;
    return result;
  }

  // Not a passive look: reading a field that has not arrived fetches the block.
  rtl::Variant value(int number, const char16_t* field) {
    rtl::Variant result;
    recordSet.GetFieldAsVariant(*recordSet.FieldByName(field), recordSet.ItemRecord(item(number)), result);
    return result;
  }

  // State 1 is a full row in the live block. State 0 has no full row yet, and 2 is a row that left
  // the live block but is still held by a buffer, so both count as not complete here.
  bool complete(int number) { return recordSet.GetFetchState(recordSet.ItemRecord(item(number))) == 1; }

  void read(int number) { recordSet.CompleteRecordData(recordSet.ItemRecord(item(number)), nullptr); }

  TSqliteRecordSet recordSet;
  std::unique_ptr<TDASQLGenerator> generator;
};

TEST_F(SmartFetchTest, OpeningFetchesOnlyTheKeysOfAllRows) {
  recordSet.Open();
  ASSERT_EQ(recordSet.RecordCount(), 100);
  ASSERT_FALSE(connection.Log.empty());
  EXPECT_EQ(connection.Log.back(), "SELECT id FROM t ORDER BY id") << "the key-only pass runs last";
  for (int number : {1, 60, 100}) {
    EXPECT_FALSE(complete(number)) << number;
    // The qualified call runs TMemData's own version, whatever the record set overrides. Asking
    // through value would bring the row in and spoil the check.
    EXPECT_TRUE(recordSet.TMemData::GetNull(*recordSet.FieldByName(u"c"), recordSet.ItemRecord(item(number))))
        << "only the key arrived for " << number;
    // Reading the key alone need not bring the row while the arrived fields count as present.
    recordSet.SetNotFetchPrefetchedFields(true);
    EXPECT_EQ(value(number, u"id").AsInteger(), number);
    recordSet.SetNotFetchPrefetchedFields(false);
    EXPECT_FALSE(complete(number)) << number;
  }
  connection.Log.clear();
  EXPECT_EQ(u8(value(50, u"c").AsString()), "r50") << "reading a missing value brings the row";
  EXPECT_EQ(connection.Log.size(), 1u);
  recordSet.Close();
  EXPECT_EQ(u8(recordSet.GetCommand()->UserSQL()), u8(kUserSQL)) << "closing gives the user's statement back";
}

TEST_F(SmartFetchTest, ReadingARecordFetchesItsBlockInOneStatement) {
  const struct {
    int read;
    int first;
    int last;
  } cases[] = {{60, 60, 84}, {90, 76, 100}, {1, 1, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    recordSet.Open();
    connection.Log.clear();
    read(c.read);
    ASSERT_EQ(connection.Log.size(), 1u);
    const std::string& sql = connection.Log[0];
    std::size_t keys = 0;
    // Each row of the block adds one key condition to the statement, so counting them gives the
    // number of rows asked for.
    for (std::size_t at = sql.find("id=?"); at != std::string::npos; at = sql.find("id=?", at + 1)) ++keys;
    EXPECT_EQ(keys, 25u) << sql;
    for (int number = 1; number <= 100; ++number) {
      const bool inBlock = number >= c.first && number <= c.last;
      ASSERT_EQ(complete(number), inBlock) << number;
      if (inBlock) {
        EXPECT_EQ(u8(value(number, u"c").AsString()), "r" + std::to_string(number));
      }
    }
    EXPECT_EQ(value(c.read, u"a").AsInteger(), c.read * 10);

    connection.Log.clear();
    // For the block read at 90 this is record 76, which arrived only as a neighbour and must count
    // as complete all the same.
    read(c.first);
    EXPECT_TRUE(connection.Log.empty()) << "a complete record is not fetched again";
    recordSet.Close();
  }
}

TEST_F(SmartFetchTest, ARowDeletedBetweenThePassesLeavesTheRecordSet) {
  // The deleted row lies inside the block read for record 60; then it is the record read.
  for (int readNumber : {60, 70}) {
    SCOPED_TRACE(readNumber);
    recordSet.Open();
    cli("DELETE FROM t WHERE id = 70;");
    read(readNumber);
    EXPECT_EQ(recordSet.RecordCount(), 99);
    EXPECT_EQ(value(70, u"id").AsInteger(), 71) << "the records after it move up";
    // The remaining items are numbered again without a gap, so the order matches the position up
    // to 99.
    EXPECT_EQ(item(70)->Order, 70);
    EXPECT_EQ(item(99)->Order, 99);
    EXPECT_TRUE(complete(70));
    EXPECT_EQ(u8(value(70, u"c").AsString()), "r71");
    recordSet.Close();
    // Puts the row back, because the second pass runs on the same table and needs all 100.
    exec(u"INSERT INTO t (id, a, b, c, d) VALUES (70, 700, 35, 'r70', 'x')");
  }
}

TEST_F(SmartFetchTest, AReadRecordGoneWithPrefetchedFieldsIsNotFound) {
  // With a prefetched field, the loss of the very record being read is reported as an error, where
  // the test above sees it vanish quietly. The record is still removed, which leaves 99.
  recordSet.SetProp(prPrefetchedFields, String(u"c"));
  recordSet.Open();
  EXPECT_EQ(u8(value(70, u"c").AsString()), "r70") << "a prefetched field arrives with the keys";
  cli("DELETE FROM t WHERE id = 70;");
  try {
    read(70);
    FAIL() << "no error";
  } catch (const ESmartFetchError& e) {
    EXPECT_EQ(u8(e.Message()), "Record is not found");
  }
  EXPECT_EQ(recordSet.RecordCount(), 99);
}

// A dataset buffer copied from a stored record, holding references as a dataset does.
class HeldBuffer {
 public:
  HeldBuffer(TSqliteRecordSet& RecordSet, TItemHeader* Item) : recordSet_(RecordSet) {
    recordSet_.AllocRecBuf(buffer_);
    std::memcpy(buffer_, recordSet_.ItemRecord(Item), static_cast<std::size_t>(recordSet_.RecordSize()));
    // The bytes copied above include the stored record's references, so they must be counted for
    // this buffer too. The count is what keeps the row when its block is given up.
    recordSet_.AddRef(buffer_);
  }
  ~HeldBuffer() {
    // References must be given back before the memory that holds them is freed.
    release();
    recordSet_.FreeRecBuf(buffer_);
  }
  void release() {
    if (held_) recordSet_.ReleaseRef(buffer_, false, true);
    // Makes the release happen once, although a test may call it and the destructor calls it
    // again.
    held_ = false;
  }
  String text(const char16_t* Field) {
    rtl::Variant result;
    recordSet_.GetFieldAsVariant(*recordSet_.FieldByName(Field), buffer_, result);
    return result.AsString();
  }
  Byte* get() const { return buffer_; }

 private:
  TSqliteRecordSet& recordSet_;
  Byte* buffer_ = nullptr;
  bool held_ = true;
};

TEST_F(SmartFetchTest, OnlyTheLiveBlockKeepsFullRowsUnlessABufferHoldsOne) {
  recordSet.SetSQL(u"SELECT id, a, d FROM t ORDER BY id");
  // Gives each row its own text, so a value taken from the wrong row would show.
  exec(u"UPDATE t SET d = 'memo-' || id");
  recordSet.Open();
  read(60);
  {
    // The inner scope ends before Close, so the buffer is gone while the record set is still open.
    HeldBuffer held(recordSet, item(61));
    // The live block moves from 60 to 84 over to 10 to 34. Records of the old block drop their
    // full rows, except 61, which the buffer holds.
    read(10);
    for (int number : {10, 34}) EXPECT_TRUE(complete(number)) << number;
    for (int number : {60, 62, 84}) EXPECT_FALSE(complete(number)) << "left the live block: " << number;
    EXPECT_EQ(recordSet.GetFetchState(recordSet.ItemRecord(item(61))), 2) << "a buffer still shows it";
    EXPECT_EQ(u8(held.text(u"d")), "memo-61");
    EXPECT_EQ(u8(value(61, u"d").AsString()), "memo-61");

    held.release();
    EXPECT_FALSE(complete(61)) << "its last holder let go";
    // A slot of -1 goes with a record that no longer has a full row, so the read below has to ask
    // the server again.
    EXPECT_EQ(recordSet.GetRefSlot(recordSet.ItemRecord(item(61))), -1);
    connection.Log.clear();
    read(61);
    EXPECT_EQ(connection.Log.size(), 1u);
    EXPECT_EQ(u8(value(61, u"d").AsString()), "memo-61");
  }
  recordSet.Close();

  recordSet.SetProp(prLiveBlockOnSmartFetch, false);
  recordSet.Open();
  read(60);
  read(10);
  EXPECT_TRUE(complete(60) && complete(84)) << "without a live block every fetched row stays";
}

TEST_F(SmartFetchTest, ABufferCompletedThroughItselfShowsTheFullRow) {
  recordSet.SetSQL(u"SELECT id, a, d FROM t ORDER BY id");
  recordSet.Open();
  HeldBuffer held(recordSet, item(40));
  EXPECT_EQ(recordSet.GetFetchState(held.get()), 0);
  // The buffer is a copy, so completing it must update the copy itself and count its reference to
  // the fetched row.
  recordSet.CompleteRecordData(held.get(), nullptr);
  EXPECT_EQ(recordSet.GetFetchState(held.get()), 1);
  EXPECT_EQ(u8(held.text(u"d")), std::string(40, 'x'));
  // This moves the live block from 40 to 64 over to 76 to 100, which leaves the buffer as the only
  // holder of row 40.
  read(80);
  EXPECT_EQ(recordSet.GetFetchState(recordSet.ItemRecord(item(40))), 2) << "the buffer took a reference";
  EXPECT_EQ(u8(held.text(u"d")), std::string(40, 'x'));
}

TEST_F(SmartFetchTest, AReceivedResultMustMatchTheSourceFieldsInOrder) {
  recordSet.SetSmartFetchState(sfNone);
  recordSet.Open();
  const struct {
    const char16_t* received;
    bool matches;
  } cases[] = {{u"SELECT id, id AS a, c FROM t", false},
               {u"SELECT id, a, c FROM t", true},
               {u"SELECT id, c, a FROM t", false},
               {u"SELECT id, a, c, d FROM t", false},
               {u"SELECT id, a FROM t", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(u8(c.received));
    TSqliteRecordSet received;
    received.SetConnection(&connection);
    received.SetSQL(c.received);
    received.Open();
    try {
      recordSet.CheckSmartFetchFields(received.Fields(), recordSet.Fields());
      EXPECT_TRUE(c.matches);
    } catch (const ESmartFetchError& e) {
      EXPECT_FALSE(c.matches);
      EXPECT_EQ(u8(e.Message()), "Fields of received result set do not correspond to fields of source dataset");
    }
  }
}

TEST_F(SmartFetchTest, AFailedOpeningGivesTheUserStatementBack) {
  const struct {
    const char16_t* sql;
    const char16_t* keyFields;
    const char16_t* prefetched;
    const char* message;
  } cases[] = {
      {kUserSQL, u"id", u"nosuch", "Field nosuch not found"},
      {u"SELECT a, c FROM t", u"", u"", "Key fields not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(u8(c.sql));
    // All three settings are written in each round, since values from the round before would
    // otherwise remain on the shared record set.
    recordSet.SetSQL(c.sql);
    recordSet.SetProp(prKeyFields, String(c.keyFields));
    recordSet.SetProp(prPrefetchedFields, String(c.prefetched));
    try {
      recordSet.Open();
      FAIL() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(u8(e.Message()), c.message);
    }
    // After the failure the command must hold the user's statement, not the key-only one, and no
    // saved original may remain, so that the next opening starts from the right text.
    EXPECT_FALSE(recordSet.Active());
    EXPECT_EQ(u8(recordSet.GetCommand()->UserSQL()), u8(c.sql));
    EXPECT_TRUE(recordSet.OriginalSQL().empty());
  }
}

}  // namespace
}  // namespace velmora::dac::testing
