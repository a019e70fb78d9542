// Array ("batch") execution of a provider command: its own transaction or a savepoint,
// and what is left after a failure, read back by the sqlite3 program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "tests/dac/access/SqliteFixture.h"

namespace velmora::dac::testing {
namespace {

constexpr std::string_view kSavepointPrefix = "SAVEPOINT_BU_";

// The text with every batch savepoint name's eight hexadecimal digits replaced by "X";
// False when a name does not have exactly eight upper-case hexadecimal digits.
bool maskSavepoints(std::string& text) {
  // The keyword SAVEPOINT is followed by a space, so the prefix matches the name alone: "SAVEPOINT
  // SAVEPOINT_BU_0012ABCD" is found at 10, its digits start at 23, and the text ends as "SAVEPOINT
  // SAVEPOINT_BU_X". Searching on from at + 1 keeps the masked name from being found again.
  for (std::size_t at = text.find(kSavepointPrefix); at != std::string::npos;
       at = text.find(kSavepointPrefix, at + 1)) {
    const std::size_t digits = at + kSavepointPrefix.size();
    std::size_t end = digits;
    // The cast matters because the character functions are undefined for negative char values.
    // Hexadecimal letters in lower case end the run, so a name written with them fails the length
    // test below.
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])) &&
           !std::islower(static_cast<unsigned char>(text[end])))
      ++end;
    // The whole run is measured before the test, so nine digits fail as well as seven. Names
    // masked earlier in the same text stay masked when this returns false.
    if (end - digits != 8) return false;
    text.replace(digits, 8, "X");
  }
  // A text without any savepoint name also ends here unchanged, which lets BEGIN and COMMIT pass
  // through the same check.
  return true;
}

class BatchTest : public SqliteFixture {
 protected:
  void SetUp() override {
    SqliteFixture::SetUp();
    // The UNIQUE constraint on a is what makes a repeated value fail in the middle of a batch.
    exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, a INTEGER UNIQUE, c VARCHAR(20))");
    command.SetConnection(&connection);
    // Collects one entry per call of the hook, so the tests can tell a single report for the whole
    // batch from one per row.
    command.FAfterExecute = [this](bool success) { outcomes.push_back(success); };
  }

  // Ten parameter rows a = 1..10, c = "v1".."v10"; DuplicateRow (1-based) repeats row 2's a.
  void bindTenRows(int duplicateRow = 0) {
    std::vector<rtl::Variant> a;
    std::vector<rtl::Variant> c;
    for (int i = 1; i <= 10; ++i) {
      // The default 0 matches no row. With 7 the values are 1 to 6, 2, 8, 9, 10, while c still
      // counts v1 to v10. Passing 2 would create no duplicate.
      a.emplace_back(i == duplicateRow ? 2 : i);
      c.emplace_back(u"v" + rtl::IntToStr(i));
    }
    // The text is set first because the indexes 0 and 1 below stand for its parameters :a and :c.
    command.SetSQL(u"INSERT INTO t (a, c) VALUES (:a, :c)");
    command.Params()[0]->SetValue(rtl::VarArrayOf(a));
    command.Params()[1]->SetValue(rtl::VarArrayOf(c));
  }

  // Leaves the transaction control statements in their order. A line is dropped only when it
  // begins with INSERT in capitals, since rfind with position 0 tests just the start.
  std::vector<std::string> logWithoutInserts() const {
    std::vector<std::string> result;
    for (const std::string& line : connection.Log)
      if (line.rfind("INSERT", 0) != 0) result.push_back(line);
    return result;
  }

  long inserts() const {
    return std::count_if(connection.Log.begin(), connection.Log.end(),
                         [](const std::string& line) { return line.rfind("INSERT", 0) == 0; });
  }

  TSqliteCommand command;
  std::vector<bool> outcomes;
};

TEST_F(BatchTest, OutsideATransactionTheBatchRunsInOneOfItsOwn) {
  bindTenRows();
  command.ExecuteBatch(10, 0);
  EXPECT_EQ(logWithoutInserts(), (std::vector<std::string>{"BEGIN", "COMMIT"}));
  EXPECT_EQ(inserts(), 10);
  // The largest c is v9 and not v10 because the column compares as text.
  EXPECT_EQ(cli("select count(*), min(a), max(a), max(c) from t"), "10|1|10|v9");
  EXPECT_EQ(outcomes, std::vector<bool>{true});
  EXPECT_EQ(command.GetBatchCommand()->ParamsProcessed(), 10);
}

TEST_F(BatchTest, InsideATransactionTheBatchSetsASavepointAndNeverReleasesIt) {
  bindTenRows();
  connection.GetInternalTransaction()->StartTransaction();
  // Four rows starting at zero-based offset 3 are the bound rows 4 to 7, which is what the final
  // query lists.
  command.ExecuteBatch(4, 3);
  connection.GetInternalTransaction()->Commit();
  const std::vector<std::string> log = logWithoutInserts();
  // Stops the test on a wrong size, because the lines below index the log directly.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "BEGIN");
  // Masking changes its argument, so it works on a copy and the failure message can still print
  // the real name.
  std::string savepoint = log[1];
  EXPECT_TRUE(maskSavepoints(savepoint)) << log[1];
  EXPECT_EQ(savepoint, "SAVEPOINT SAVEPOINT_BU_X");
  EXPECT_EQ(log[2], "COMMIT");
  EXPECT_EQ(cli("select group_concat(a) from t"), "4,5,6,7");
}

struct FailureCase {
  const char* name;
  bool inTransaction;
  // Savepoint names appear here in masked form, with X for the digits, as the test masks the log
  // before comparing.
  std::vector<std::string> log;  // statements other than the inserts
  const char* rowsLeft;
};

class BatchFailure : public BatchTest, public ::testing::WithParamInterface<FailureCase> {};

// Rows 1 to 6 go in before row 7 repeats the value 2, so there is work to undo. Alone, the whole
// transaction is rolled back and no row is left. Inside a transaction only the part after the
// savepoint goes, and the earlier row with a = 100 survives.
TEST_P(BatchFailure, UndoesOnlyTheBatchesOwnWork) {
  const FailureCase& c = GetParam();
  TCRTransaction* transaction = connection.GetInternalTransaction();
  if (c.inTransaction) {
    transaction->StartTransaction();
    // Runs through the connection and not through command, so it adds nothing to outcomes. The log
    // filter drops it like the batch's own inserts.
    connection.ExecuteSQL(u"INSERT INTO t (a, c) VALUES (100, 'earlier')");
  }
  bindTenRows(7);
  try {
    command.ExecuteBatch(10, 0);
    ADD_FAILURE() << "the duplicate passed";
  } catch (const ESqliteError& e) {
    EXPECT_NE(u8(e.Message()).find("UNIQUE"), std::string::npos) << u8(e.Message());
  }
  // The commit has to succeed after the failed batch, and it must come before the count below,
  // because the sqlite3 program sees only committed rows.
  if (c.inTransaction) transaction->Commit();
  std::vector<std::string> log = logWithoutInserts();
  for (std::string& line : log) EXPECT_TRUE(maskSavepoints(line)) << line;
  EXPECT_EQ(log, c.log);
  EXPECT_EQ(cli("select count(*) from t"), c.rowsLeft);
  EXPECT_EQ(outcomes, std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(DuplicateOnRowSeven, BatchFailure,
                         ::testing::Values(FailureCase{"Alone", false, {"BEGIN", "ROLLBACK"}, "0"},
                                           FailureCase{"InsideATransaction",
                                                       true,
                                                       {"BEGIN", "SAVEPOINT SAVEPOINT_BU_X",
                                                        "ROLLBACK TO SAVEPOINT SAVEPOINT_BU_X", "COMMIT"},
                                                       "1"}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(BatchTest, RefusesWhatIsNoBatch) {
  struct Case {
    const char16_t* sql;
    Integer iters;
    Integer offset;
    const char* message;
  };
  // In the first case 8 rows from offset 3 would need 11 values where 10 are bound. In the second
  // the range 2 from 0 fits, so the kind of statement is what gets refused.
  const Case cases[] = {
      {u"INSERT INTO t (a, c) VALUES (:a, :c)", 8, 3, "Invalid batch parameters count"},
      {u"SELECT * FROM t WHERE a = :a", 2, 0, "The SQL statement is not allowable for a bulk operation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    bindTenRows();
    command.SetSQL(c.sql);
    // Replacing the text calls for new values. Each parameter gets an array of ten, so a missing
    // array cannot be the cause of the refusal.
    for (Integer i = 0; i < command.Params().Count(); ++i)
      command.Params()[i]->SetValue(rtl::VarArrayOf(std::vector<rtl::Variant>(10, rtl::Variant(1))));
    try {
      command.ExecuteBatch(c.iters, c.offset);
      ADD_FAILURE() << "accepted";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(u8(e.Message()), c.message);
    }
  }
  // Both refusals come before anything is sent: no BEGIN is logged and the after-execute hook is
  // not called.
  EXPECT_TRUE(connection.Log.empty());
  EXPECT_TRUE(outcomes.empty());
}

TEST_F(BatchTest, ArrayParameterSharesTheCallersValues) {
  bindTenRows();
  TParamDesc& a = *command.Params()[0];
  EXPECT_EQ(a.GetArraySize(), 10);
  EXPECT_FALSE(a.GetNull());
  // Item indexes are zero-based, so 9 is the last of the ten rows and 10 and -1 raise a range
  // error. The batch then stores 42 in place of 10, which shows that it reads the items at
  // execution time.
  a.SetItemValue(9, 42);
  EXPECT_EQ(a.GetItemValue(9).AsInteger(), 42);
  EXPECT_THROW(a.GetItemValue(10), rtl::ERangeError);
  EXPECT_THROW(a.GetItemValue(-1), rtl::ERangeError);
  command.ExecuteBatch(10, 0);
  EXPECT_EQ(cli("select max(a) from t"), "42");
}

}  // namespace
}  // namespace velmora::dac::testing
