// The record set's fetch engine over the SQLite provider: blocks, counts, forward-only
// walks, breaks and failed steps.
#include <gtest/gtest.h>

#include "tests/dac/access/SqliteFixture.h"

namespace velmora::dac::testing {
namespace {

// Opens record sets over the fixture's connection and logs how many rows each fetch step brought.
// The static helpers read the linked items and blocks directly, so the tests check the chain
// itself and not only the counts.
class FetchTest : public SqliteFixture {
 protected:
  std::unique_ptr<TSqliteRecordSet> open(const char16_t* sql, Integer fetchRows, bool fetchAll,
                                         bool uniDirectional = false) {
    auto recordSet = std::make_unique<TSqliteRecordSet>();
    recordSet->SetConnection(&connection);
    recordSet->SetProp(prFetchRows, fetchRows);
    recordSet->SetProp(prUniDirectional, uniDirectional);
    // Set after prUniDirectional, because a forward-only set turns a request to fetch all into
    // false.
    recordSet->SetProp(prFetchAll, fetchAll);
    // The hook is stored in the record set it refers to, so a raw pointer is enough and stays
    // valid when the unique_ptr is returned. It is installed before Open so that the first block
    // is logged too.
    recordSet->FOnAfterFetch = [this, rs = recordSet.get()] { steps.push_back(rs->LastRowsObtained()); };
    recordSet->SetSQL(sql);
    recordSet->Open();
    return recordSet;
  }

  // Orders of the linked items, first to last.
  static std::vector<Integer> orders(TCRRecordSet& recordSet) {
    std::vector<Integer> result;
    for (TItemHeader* item = recordSet.GetFirstItem(); item != nullptr; item = item->Next)
      result.push_back(item->Order);
    return result;
  }

  // Both ends are included, and a last value below the first gives an empty list, as range(1, 0)
  // does for the empty table.
  static std::vector<Integer> range(Integer first, Integer last) {
    std::vector<Integer> result;
    for (Integer i = first; i <= last; ++i) result.push_back(i);
    return result;
  }

  static Integer blockCount(TCRRecordSet& recordSet) {
    Integer count = 0;
    for (TBlockHeader* block = recordSet.BlockManager().FirstBlock; block != nullptr; block = block->Next) ++count;
    return count;
  }

  std::vector<Integer> steps;  // rows delivered by each fetch step
};

struct BlockCase {
  int rows;
  Integer fetchRows;
  std::vector<Integer> steps;
  Integer recordCount;
  // True in the case where a short block ended the data, false where a step without rows did.
  bool noCountData;
};

class FetchAllBlocks : public FetchTest, public ::testing::WithParamInterface<BlockCase> {};

// A full block does not tell whether more rows follow, so 100 rows in blocks of 25 take a fifth
// step that brings 0. With 30 rows the second step brings 5, and being short it ends the fetch at
// once.
TEST_P(FetchAllBlocks, FillsBlocksOfFetchRowsAndCountsThem) {
  const BlockCase& c = GetParam();
  makeTable(c.rows);
  auto recordSet = open(u"SELECT id, a, b, c, d FROM t ORDER BY id", c.fetchRows, true);
  EXPECT_EQ(steps, c.steps);
  EXPECT_EQ(recordSet->RecordCount(), c.recordCount);
  EXPECT_EQ(recordSet->RowsFetched(), c.recordCount);
  EXPECT_EQ(recordSet->NoCountData(), c.noCountData);
  EXPECT_EQ(orders(*recordSet), range(1, c.recordCount));
  EXPECT_EQ(recordSet->GetCommand()->GetCursorState(), csFetched);
  EXPECT_TRUE(recordSet->CanDisconnect());
}

INSTANTIATE_TEST_SUITE_P(Results, FetchAllBlocks,
                         ::testing::Values(BlockCase{100, 25, {25, 25, 25, 25, 0}, 100, false},
                                           BlockCase{25, 25, {25, 0}, 25, false}, BlockCase{30, 25, {25, 5}, 30, true},
                                           BlockCase{0, 25, {0}, 0, false}));

TEST_F(FetchTest, EmptyResultGivesEndOfDataAtTheFirstRead) {
  makeTable(3);
  auto recordSet = open(u"SELECT * FROM t WHERE id < 0", 25, false);
  EXPECT_EQ(recordSet->GetFirstItem(), nullptr);
  EXPECT_EQ(recordSet->BlockManager().FirstBlock, nullptr);
  // A null buffer moves the position without copying a record.
  recordSet->GetNextRecord(nullptr);
  EXPECT_TRUE(recordSet->Eof());
}

TEST_F(FetchTest, OneBlockAtOpenThenMoreOnDemand) {
  makeTable(60);
  auto recordSet = open(u"SELECT id, c FROM t ORDER BY id", 25, false);
  EXPECT_EQ(steps, (std::vector<Integer>{25}));
  // Receives one whole record per read and is reused for each, so a field value has to be taken
  // out before the next read.
  std::vector<Byte> buffer(static_cast<std::size_t>(recordSet->RecordSize()));
  std::vector<rtl::Int64> ids;
  recordSet->SetToBegin();
  // The end is known only after a read has gone past the last row, so the loop reads first and
  // tests Eof before using the buffer.
  for (recordSet->GetNextRecord(buffer.data()); !recordSet->Eof(); recordSet->GetNextRecord(buffer.data()))
    ids.push_back(recordSet->GetFieldValue(*recordSet->FieldByName(u"id"), buffer.data()).AsInt64());
  ASSERT_EQ(ids.size(), 60u);
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(ids.back(), 60);
  // One block comes with the open and the walk fetches the others: 25, 25, then 10. The last is
  // short, so no empty fourth step follows.
  EXPECT_EQ(steps, (std::vector<Integer>{25, 25, 10}));
  EXPECT_EQ(recordSet->RecordCount(), 60);
}

TEST_F(FetchTest, ForwardOnlyWalkKeepsOneBlockAndRaisingOrders) {
  makeTable(100);
  auto recordSet = open(u"SELECT id, d FROM t ORDER BY id", 25, true, true);
  // Fetching all was asked for in the call above, but a forward-only set drops it.
  EXPECT_FALSE(recordSet->FetchAllRows());
  std::vector<Integer> seen;
  std::vector<Byte> buffer(static_cast<std::size_t>(recordSet->RecordSize()));
  recordSet->SetToBegin();
  for (recordSet->GetNextRecord(buffer.data()); !recordSet->Eof(); recordSet->GetNextRecord(buffer.data())) {
    // The next block replaces the one before it, so memory stays at one block while the record
    // numbers keep rising.
    EXPECT_EQ(blockCount(*recordSet), 1);
    seen.push_back(recordSet->GetRecordNo());
    EXPECT_EQ(recordSet->GetFieldValue(*recordSet->FieldByName(u"id"), buffer.data()).AsInteger(), seen.back());
    // Record 30 lies in the second block, which holds 26 to 50. A step back reports the beginning
    // even though earlier records were read. The walk then repeats part of this block, which is
    // why only the first thirty numbers and the last one are compared.
    if (seen.size() == 30) {
      recordSet->GetPriorRecord(nullptr);
      EXPECT_TRUE(recordSet->Bof());
      break;
    }
  }
  for (recordSet->GetNextRecord(buffer.data()); !recordSet->Eof(); recordSet->GetNextRecord(buffer.data()))
    seen.push_back(recordSet->GetRecordNo());
  // After the early BOF the walk continues from the current block's first record.
  EXPECT_EQ(std::vector<Integer>(seen.begin(), seen.begin() + 30), range(1, 30));
  EXPECT_EQ(seen.back(), 100);
}

// The order of the calls is the point. Forward-only makes the first request read back as false;
// with that cleared, true is accepted; after the lock, a change to false is ignored without an
// error.
TEST_F(FetchTest, FetchAllIsFrozenByLockAndFalseOnForwardOnlySets) {
  TSqliteRecordSet recordSet;
  rtl::Variant value;
  recordSet.SetProp(prUniDirectional, true);
  recordSet.SetProp(prFetchAll, true);
  recordSet.GetProp(prFetchAll, value);
  EXPECT_FALSE(value.AsBoolean());
  recordSet.SetProp(prUniDirectional, false);
  recordSet.SetProp(prFetchAll, true);
  recordSet.SetProp(prLockFetchAll, true);
  recordSet.SetProp(prFetchAll, false);
  recordSet.GetProp(prFetchAll, value);
  EXPECT_TRUE(value.AsBoolean());
}

TEST_F(FetchTest, BreakDuringFetchAllRaisesAndKeepsTheLinkedRows) {
  makeTable(100);
  auto recordSet = open(u"SELECT id, d FROM t ORDER BY id", 25, false);
  // Replaces the hook that open installed. That one has already logged the first block, so the
  // size reaches 2 at the next step and the break is requested with 50 rows linked.
  recordSet->FOnAfterFetch = [&] {
    steps.push_back(recordSet->LastRowsObtained());
    if (steps.size() == 2) recordSet->BreakFetch();
  };
  try {
    recordSet->FetchAll();
    FAIL() << "the break was not noticed";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(u8(e.Message()), "Query opening was canceled during data fetching");
  }
  // The break raises an error but takes nothing back: both complete blocks stay readable.
  EXPECT_EQ(orders(*recordSet), range(1, 50));
  EXPECT_EQ(recordSet->RecordCount(), 50);
}

TEST_F(FetchTest, CancelledStepEndsTheFetch) {
  makeTable(100);
  auto recordSet = open(u"SELECT id FROM t", 25, false);
  // Installed after the open, so the first 25 rows are already there. Cancelling marks the cursor
  // as fetched, and later calls return false although 75 rows of the table were not read.
  recordSet->FOnBeforeFetch = [](bool& cancel) { cancel = true; };
  EXPECT_FALSE(recordSet->Fetch(false));
  EXPECT_EQ(recordSet->GetCommand()->GetCursorState(), csFetched);
  EXPECT_FALSE(recordSet->Fetch(false));
  EXPECT_EQ(recordSet->RecordCount(), 25);
}

TEST_F(FetchTest, FailedStepLeavesTheChainAsBeforeIt) {
  makeTable(100);
  auto recordSet = open(u"SELECT id, d FROM t ORDER BY id", 25, false);
  // A second block is loaded first, so that the failure in the third step has a chain of 50 rows
  // to preserve.
  ASSERT_TRUE(recordSet->Fetch(false));
  connection.FailStatements(0, 1, false);
  EXPECT_THROW(recordSet->Fetch(false), ESqliteError);
  EXPECT_EQ(orders(*recordSet), range(1, 50));
  // The last item must not point into the block that the failed step gave up, or a later walk
  // would run into freed memory.
  EXPECT_EQ(recordSet->GetLastItem()->Next, nullptr);
  EXPECT_EQ(blockCount(*recordSet), 2);
  EXPECT_EQ(recordSet->RecordCount(), 50);
  EXPECT_TRUE(recordSet->Eof());
  // The cursor is still open: the next step goes on where the failed one would have.
  ASSERT_TRUE(recordSet->Fetch(false));
  EXPECT_EQ(orders(*recordSet), range(1, 75));
}

TEST_F(FetchTest, FailedStepOfAForwardOnlySetLeavesNoDanglingItems) {
  makeTable(100);
  auto recordSet = open(u"SELECT id, d FROM t ORDER BY id", 25, false, true);
  // A forward-only set refills its single block, so unlike the case above the rows already held
  // cannot survive a failed step.
  connection.FailStatements(0, 1, false);
  EXPECT_THROW(recordSet->Fetch(false), ESqliteError);
  // The reused block held the only rows; it is gone with the failed step.
  EXPECT_EQ(recordSet->GetFirstItem(), nullptr);
  EXPECT_EQ(recordSet->BlockManager().FirstBlock, nullptr);
  ASSERT_TRUE(recordSet->Fetch(false));
  // Numbering starts again at 1, since no item is left to count on from.
  EXPECT_EQ(orders(*recordSet), range(1, 25));
  EXPECT_EQ(blockCount(*recordSet), 1);
}

TEST_F(FetchTest, FailedOpenReturnsTheCursorToInactive) {
  makeTable(10);
  connection.FailStatements(1, 1, false);
  // Built by hand instead of with open, because the failing Open would throw there and the set
  // would be lost before its state could be checked.
  auto recordSet = std::make_unique<TSqliteRecordSet>();
  recordSet->SetConnection(&connection);
  recordSet->SetSQL(u"SELECT id FROM t");
  EXPECT_THROW(recordSet->Open(), ESqliteError);
  EXPECT_FALSE(recordSet->Active());
  EXPECT_EQ(recordSet->GetCommand()->GetCursorState(), csInactive);
  // The same object opens without being set up again, which needs the failed attempt to have put
  // the cursor back to inactive.
  recordSet->Open();
  EXPECT_EQ(recordSet->RecordCount(), 10);
}

TEST_F(FetchTest, ReopenExecutesAgainWithoutDescribingFields) {
  makeTable(10);
  auto recordSet = open(u"SELECT id FROM t", 25, true);
  // The address serves as the identity of the description: fields described anew on Reopen would
  // be different objects.
  TFieldDesc* field = recordSet->Fields()[0];
  exec(u"INSERT INTO t (a) VALUES (-1)");
  recordSet->Reopen();
  // The row added behind the set's back is counted, so the statement really ran again: 10 + 1 =
  // 11.
  EXPECT_EQ(recordSet->RecordCount(), 11);
  EXPECT_EQ(recordSet->Fields()[0], field);
}

TEST_F(FetchTest, ClosedSetOpensAgainWithAllRows) {
  makeTable(30);
  auto recordSet = open(u"SELECT id FROM t", 25, true);
  recordSet->Close();
  EXPECT_EQ(recordSet->GetCommand()->GetCursorState(), csInactive);
  // The statement text and properties survive Close, so Open alone is enough to read all 30 rows
  // again.
  recordSet->Open();
  EXPECT_EQ(recordSet->RecordCount(), 30);
}

}  // namespace
}  // namespace velmora::dac::testing
