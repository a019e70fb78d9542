// Cached updates of two queries applied together through their connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dac/mysql/MyAccess.h"
#include "tests/dac/mysql/MyComponentsMariaDb.h"

namespace velmora::dac {
namespace {

using mycomponents::MyComponentsMariaDbTest;

// Adds an empty stock table to the order database that the base fixture rebuilds for each test.
// Edits go through connection_, while client() reads the tables from outside it, so a check can
// tell what is cached in a query from what the server holds.
class MyApplyUpdatesMariaDb : public MyComponentsMariaDbTest {
 protected:
  void SetUp() override {
    MyComponentsMariaDbTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it is checked again here;
    // otherwise the CREATE TABLE would be sent with settings that were never filled in.
    if (IsSkipped()) return;
    client("CREATE TABLE stock (codart VARCHAR(20) PRIMARY KEY, cant INT);\n");
  }

  // Cached updates are switched on before the query opens, so a later Post keeps its change in the
  // query until the connection applies it.
  void open(TMyQuery& Query, const String& SQL) {
    Query.SetConnection(&connection_);
    Query.SetCachedUpdates(true);
    Query.SQL().SetText(SQL);
    Query.Open();
  }

  // The statements of the session from its last BEGIN on.
  std::vector<std::string> lastTransaction(uint32_t ThreadId) {
    std::vector<std::string> statements = logged(ThreadId);
    // The search runs backwards to find the latest BEGIN. A reverse iterator's base() is one
    // element further on, hence the std::prev: in SET, BEGIN, UPDATE, COMMIT the base is UPDATE
    // and the result starts at BEGIN. With no BEGIN the expectation fails and the whole log is
    // returned.
    const auto begin = std::find_if(statements.rbegin(), statements.rend(), [](const std::string& s) {
      return s.find("BEGIN") != std::string::npos;
    });
    EXPECT_NE(begin, statements.rend()) << "no transaction was started";
    return {begin == statements.rend() ? statements.begin() : std::prev(begin.base()), statements.end()};
  }
};

// Every order of posted edits to a row with a TEXT column is undone whole, the note included,
// by reverting the record and by cancelling the updates; nothing reaches the server.
TEST_F(MyApplyUpdatesMariaDb, RevertAndCancelUndoAPostedNoteEdit) {
  client("CREATE TABLE notes (id INT PRIMARY KEY, qty INT, note TEXT);\n"
         "INSERT INTO notes VALUES (1, 2, 'no onions');\n");
  const char* const orders[] = {"qn", "nq", "qnn", "nn", "bn", "qnq"};  // q the number, n the note, b both
  for (const char* order : orders) {
    for (const bool revert : {true, false}) {
      SCOPED_TRACE(std::string(order) + (revert ? " then RevertRecord" : " then CancelUpdates"));
      TMyQuery notes(nullptr);
      open(notes, u"SELECT id, qty, note FROM notes");
      int step = 0;
      for (const char* edit = order; *edit != 0; ++edit) {
        // The step number makes each posted value new: "qnq" posts qty 11, then the note "extra
        // gravy 2", then qty 13. None equals the stored 2 or "no onions", so an edit left standing
        // shows up.
        ++step;
        notes.Edit();
        if (*edit == 'q' || *edit == 'b') notes.FieldByName(u"qty")->SetAsInteger(10 + step);
        if (*edit == 'n' || *edit == 'b') notes.FieldByName(u"note")->SetAsString(u"extra gravy " + rtl::IntToStr(step));
        notes.Post();
      }
      if (revert)
        notes.RevertRecord();
      else
        notes.CancelUpdates();
      EXPECT_EQ(notes.FieldByName(u"qty")->AsInteger(), 2);
      EXPECT_EQ(notes.FieldByName(u"note")->AsString(), u"no onions");
      EXPECT_FALSE(notes.UpdatesPending());
      notes.Close();
    }
  }
  EXPECT_EQ(client("SELECT CONCAT(qty, ' ', note) FROM notes;\n"), std::vector<std::string>{"2 no onions"});
}

TEST_F(MyApplyUpdatesMariaDb, TwoQueriesCommitTogetherOrNotAtAll) {
  connection_.Connect();
  // The general log is read by session id, so the id is taken from the connection that will later
  // run the transaction.
  const uint32_t session = connection_.GetThreadId();
  TMyQuery cards(nullptr);
  TMyQuery stock(nullptr);
  open(cards, u"SELECT row_id, nume FROM cards WHERE row_id = 1");
  open(stock, u"SELECT codart, cant FROM stock");

  cards.Edit();
  cards.FieldByName(u"nume")->SetAsString(u"Ana Popa");
  cards.Post();
  stock.Append();
  stock.FieldByName(u"codart")->SetAsString(u"S01");
  stock.FieldByName(u"cant")->SetAsInteger(7);
  stock.Post();
  EXPECT_EQ(client("SELECT nume FROM cards WHERE row_id = 1;\n"), std::vector<std::string>{"Ana Pop"})
      << "cached until applied";
  connection_.ApplyUpdates({&cards, &stock});

  std::vector<std::string> applied = lastTransaction(session);
  // Captures applied by reference, so the same lambda counts the second transaction once applied
  // is assigned again. Searching with rfind from position 0 matches only at the start of a
  // statement.
  auto startsWith = [&](const std::string& prefix) {
    return std::count_if(applied.begin(), applied.end(),
                         [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(startsWith("UPDATE"), 1);
  EXPECT_EQ(startsWith("INSERT"), 1);
  EXPECT_EQ(startsWith("COMMIT"), 1);
  EXPECT_EQ(applied.back(), "COMMIT") << "one commit after both statements";
  EXPECT_EQ(client("SELECT nume FROM cards WHERE row_id = 1;\n"), std::vector<std::string>{"Ana Popa"});
  EXPECT_EQ(client("SELECT CONCAT(codart, ' ', cant) FROM stock;\n"), std::vector<std::string>{"S01 7"});

  // The second query fails on a duplicate key: the first one's change is rolled back with it.
  cards.Edit();
  // The cards query is listed first, so its UPDATE has already run when the INSERT fails. The name
  // differs from the committed "Ana Popa", which makes a missing rollback visible.
  cards.FieldByName(u"nume")->SetAsString(u"Ana Pop");
  cards.Post();
  stock.Append();
  // S01 was committed by the first half, so this key collides. The amount 8 instead of 7 shows
  // whether the stored row was touched.
  stock.FieldByName(u"codart")->SetAsString(u"S01");
  stock.FieldByName(u"cant")->SetAsInteger(8);
  stock.Post();
  try {
    connection_.ApplyUpdates({&cards, &stock});
    ADD_FAILURE() << "a duplicate key was applied";
  } catch (const EMyError& e) {
    // 1062 is the server's duplicate entry error; another code would mean that the transaction
    // failed for a different reason.
    EXPECT_EQ(e.ErrorCode(), 1062);
  }
  applied = lastTransaction(session);
  EXPECT_EQ(startsWith("COMMIT"), 0);
  EXPECT_EQ(startsWith("ROLLBACK"), 1);
  EXPECT_EQ(client("SELECT nume FROM cards WHERE row_id = 1;\n"), std::vector<std::string>{"Ana Popa"});
  EXPECT_EQ(client("SELECT CONCAT(codart, ' ', cant) FROM stock;\n"), std::vector<std::string>{"S01 7"});
  EXPECT_TRUE(cards.UpdatesPending()) << "the failed updates stay to be applied again";
}

}  // namespace
}  // namespace velmora::dac
