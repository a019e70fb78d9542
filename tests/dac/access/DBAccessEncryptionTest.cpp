// Encrypted fields read through a dataset over the SQLite test provider: the table holds
// ciphertext (as the sqlite3 program shows), the dataset shows the plain values and flags
// which values arrived encrypted.
#include "dac/access/DBAccessEncryption.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessTransaction.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"

namespace velmora::dac::testing {
namespace {

// The tests fill a table with stored values, open it through a dataset that has an encryptor and a
// list of fields, and compare the text of each row, where a star marks a value that arrived
// encrypted. The second fixture starts from plain rows and has EncryptDataSet rewrite them, then
// checks the table from outside, the cursor position and the fate of the transaction. The
// encryptor and the field list must be set before the dataset opens, which is why both go through
// one helper.
std::string u8(const String& s) { return rtl::StringToUTF8(s); }

class EncryptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The password comes first because the INSERT below already calls cipher, which encrypts with
    // this encryptor.
    encryptor.SetPassword(u"kitchen");
    connection.SetLoginPrompt(false);
    connection.SetServer(rtl::UTF8ToString(database.path()));
    dataSet.SetConnection(&connection);
    // Row 1 stored encrypted, row 2 written by someone without the encryptor.
    database.cli("CREATE TABLE guests (id INTEGER, name VARCHAR(400), note TEXT, visits INTEGER);"
                 "INSERT INTO guests VALUES (1, \"" + cipher(u"Ana Lopes", dtWStr) + "\", \"" +
                 cipher(u"no nuts", dtWideMemo) + "\", 3);"
                 "INSERT INTO guests VALUES (2, \"Bo\", \"plain note\", 4)");
  }

  // The stored form of a UTF-16 text, as text.
  std::string cipher(const String& plain, Word dataType) {
    // The length is in bytes, two for each UTF-16 unit: the nine characters of Ana Lopes give 18.
    Cardinal length = static_cast<Cardinal>(plain.size() * 2);
    const rtl::Variant value =
        encryptor.EncryptValue(reinterpret_cast<const Byte*>(plain.data()), dataType, length);
    if (dataType == dtWStr) return u8(value.AsString());
    // A memo's stored form is the UTF-16 bytes of the hexadecimal text.
    String text;
    // Two bytes make one character, low byte first: 0x41 and 0x00 give the letter A. The upper
    // bound is inclusive, so stopping below it keeps i + 1 inside the array.
    for (Integer i = rtl::VarArrayLowBound(value, 1); i < rtl::VarArrayHighBound(value, 1); i += 2)
      text += static_cast<char16_t>(rtl::VarArrayGet(value, {i}).AsInteger() | rtl::VarArrayGet(value, {i + 1}).AsInteger() << 8);
    return u8(text);
  }

  void open(const char16_t* sql, const char16_t* fields) {
    dataSet.Encryption()->SetEncryptor(&encryptor);
    // The field list cannot be changed while the dataset is open, so this helper needs a closed
    // one.
    dataSet.Encryption()->SetFields(fields);
    dataSet.SQL().SetText(sql);
    dataSet.Open();
  }

  std::string row() {
    std::string out;
    for (int i = 0; i < dataSet.Fields().Count(); ++i) {
      out += i > 0 ? "," : "";
      out += u8(dataSet.Fields()[i]->AsString());
      // The flag is asked for by the name the dataset shows, so for an aliased column that is the
      // alias and not the listed column name.
      if (dataSet.Encryption()->IsFieldEncrypted(dataSet.Fields()[i]->FieldName())) out += "*";
    }
    return out;
  }

  // Members are destroyed in reverse order, so the dataset goes first, while its connection and
  // encryptor still exist.
  TempDatabase database;
  TCREncryptor encryptor{nullptr};
  TSqliteDAConnection connection{nullptr};
  TSqliteDADataSet dataSet{nullptr};
};

TEST_F(EncryptionTest, ListedFieldsAreDecryptedAndFlaggedAsTheyArrive) {
  const std::string stored = database.cli("SELECT name FROM guests WHERE id = 1");
  // Finding no part of the plain name in the table proves that the dataset did the decrypting.
  EXPECT_EQ(stored.find("Ana"), std::string::npos) << "the table keeps ciphertext: " << stored;

  const struct {
    const char16_t* sql;
    const char16_t* fields;
    const char* first;
    const char* second;
  } cases[] = {
      {u"SELECT id, name, note FROM guests ORDER BY id", u"name; note", "1,Ana Lopes*,no nuts*", "2,Bo,plain note"},
      // Listed by the column's actual name under an alias; note is left alone.
      {u"SELECT id, name AS guest FROM guests ORDER BY id", u"name", "1,Ana Lopes*", "2,Bo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(u8(c.sql));
    open(c.sql, c.fields);
    EXPECT_EQ(row(), c.first);
    dataSet.Next();
    EXPECT_EQ(row(), c.second) << "a value stored unencrypted reads unchanged and unflagged";
    dataSet.Close();
    EXPECT_FALSE(dataSet.Encryption()->IsFieldEncrypted(u"id")) << "closed";
  }
}

TEST_F(EncryptionTest, FieldOfATypeThatCannotHoldCiphertextIsRefused) {
  try {
    open(u"SELECT id, visits FROM guests", u"visits");
    FAIL() << "opened";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(u8(e.Message()), "Data type cannot be encrypted: INTEGER");
  }
  // The refusal comes during Open, and the dataset must end up closed, not half open.
  EXPECT_FALSE(dataSet.Active());
}

TEST_F(EncryptionTest, SettingsReachTheRecordSetAndFollowTheEncryptor) {
  open(u"SELECT id, name FROM guests ORDER BY id", u"name");
  try {
    dataSet.Encryption()->SetFields(u"note");
    FAIL() << "changed while open";
  } catch (const rtl::Exception&) {
    EXPECT_EQ(u8(dataSet.Encryption()->Fields()), "name");
  }
  TCREncryptor other{nullptr};
  other.SetPassword(u"other");
  dataSet.Encryption()->SetEncryptor(&other);
  EXPECT_FALSE(dataSet.Active()) << "a new encryptor closes the dataset";
  EXPECT_FALSE(dataSet.Prepared());

  TDAEncryption copy(&dataSet);
  dataSet.Encryption()->AssignTo(&copy);
  EXPECT_EQ(copy.Encryptor(), &other);
  EXPECT_EQ(u8(copy.Fields()), "name");

  // Freeing the encryptor leaves the dataset without one.
  auto doomed = std::make_unique<TCREncryptor>(nullptr);
  doomed->SetPassword(u"short-lived");
  dataSet.Encryption()->SetEncryptor(doomed.get());
  // The dataset still points at this encryptor when it is destroyed, and the pointer has to be
  // cleared with it.
  doomed.reset();
  EXPECT_EQ(dataSet.Encryption()->Encryptor(), nullptr);
  dataSet.Open();
  dataSet.Next();
  // The field list still names the column, but without an encryptor the value is passed through as
  // stored; row 2 was stored plain and so reads as Bo.
  EXPECT_EQ(row(), "2,Bo");
}

// EncryptDataSet over a keyed table of five plain rows; row 3 can be made to refuse updates.
class EncryptDataSetTest : public EncryptionTest {
 protected:
  // The base part runs first because it sets the password and the connection. The recursive query
  // counts from 1 to 5, and the dataset is left open on the first row.
  void SetUp() override {
    EncryptionTest::SetUp();
    database.cli(
        "CREATE TABLE cards (id INTEGER PRIMARY KEY, holder VARCHAR(400), pin TEXT);"
        "CREATE TABLE journal (entry TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
        "INSERT INTO cards SELECT i, \"holder-\" || i, \"pin-\" || i FROM n");
    dataSet.SetKeyFields(u"id");
    open(u"SELECT id, holder, pin FROM cards ORDER BY id", u"holder; pin");
  }

  void refuseRow3() {
    // In SQLite, RAISE(ABORT) undoes the failing statement but leaves the transaction and its
    // earlier changes in place, so rows 1 and 2 stay rewritten until somebody rolls them back.
    database.cli("CREATE TRIGGER no3 BEFORE UPDATE ON cards WHEN OLD.id = 3 BEGIN SELECT RAISE(ABORT, \"row 3 refused\"); END;");
  }

  // The rows whose holder the table keeps in plain text, as sqlite3 reads them.
  std::string plainRows() {
    // group_concat over no rows gives NULL, which prints as nothing, so an empty result means that
    // no holder is left in plain text.
    std::string out = database.cli("SELECT group_concat(id) FROM cards WHERE holder LIKE \"holder-%\"");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  std::string error(const std::function<void()>& Action) {
    try {
      Action();
    } catch (const rtl::Exception& e) {
      return u8(e.Message());
    }
    // A fixed text for success makes a missing exception fail the comparison with the expected
    // message.
    return "no error";
  }

  TDATransaction& transaction() { return *dataSet.UsedUpdateTransaction(); }
};

TEST_F(EncryptDataSetTest, EveryRecordIsWrittenEncryptedAndTheCursorStays) {
  // From the first row three steps lead to id 4, a position the rewrite must leave in order to
  // reach the other records and then restore.
  dataSet.MoveBy(3);
  dataSet.Encryption()->EncryptDataSet(false);
  EXPECT_EQ(dataSet.FieldByName(u"id")->AsInteger(), 4) << "back on the remembered record";
  EXPECT_FALSE(transaction().Active()) << "the transaction started here is committed";
  EXPECT_EQ(plainRows(), "");
  const std::string stored = database.cli("SELECT holder || pin FROM cards WHERE id = 2");
  EXPECT_EQ(stored.find("holder"), std::string::npos) << stored;

  // Reopening reads the rows from the table again, so the stars below come from the stored
  // ciphertext.
  dataSet.Close();
  dataSet.Open();
  EXPECT_EQ(row(), "1,holder-1*,pin-1*");
  dataSet.Last();
  EXPECT_EQ(row(), "5,holder-5*,pin-5*");
}

TEST_F(EncryptDataSetTest, RefusesBeforeTouchingARecord) {
  // The cases build on each other. The second closes the dataset and so ends the edit begun by the
  // first; the third runs with the field list still empty, so its message also shows that a
  // missing encryptor is reported ahead of missing fields.
  const struct {
    const char* expected;
    std::function<void()> arrange;
  } cases[] = {
      {"DataSet must be in the dsBrowse state", [&] { dataSet.Edit(); }},
      {"Fields for encryption are not defined",
       [&] {
         dataSet.Close();
         dataSet.Encryption()->SetFields(u"");
         dataSet.Open();
       }},
      {"Encryptor is not defined", [&] {
         dataSet.Encryption()->SetEncryptor(nullptr);
         dataSet.Open();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    c.arrange();
    EXPECT_EQ(error([&] { dataSet.Encryption()->EncryptDataSet(true); }), c.expected);
    EXPECT_EQ(plainRows(), "1,2,3,4,5");
  }
  dataSet.Cancel();
}

TEST_F(EncryptDataSetTest, PendingCachedUpdatesAreRefused) {
  dataSet.Close();
  dataSet.SetCachedUpdates(true);
  dataSet.Open();
  dataSet.Edit();
  dataSet.FieldByName(u"holder")->SetAsString(u"changed");
  dataSet.Post();
  EXPECT_EQ(error([&] { dataSet.Encryption()->EncryptDataSet(true); }), "DataSet must not have pending updates");
  EXPECT_EQ(plainRows(), "1,2,3,4,5");
  // Dropping the pending change meets the precondition again, so the same dataset can be encrypted
  // next.
  dataSet.CancelUpdates();

  // Without pending changes the rewrite goes through the cache and is applied.
  dataSet.Encryption()->EncryptDataSet(false);
  EXPECT_FALSE(dataSet.UpdatesPending());
  EXPECT_EQ(plainRows(), "");
}

TEST_F(EncryptDataSetTest, TheApplicationsTransactionStaysOpenUnlessAskedToCommit) {
  for (bool autoCommit : {false, true}) {
    SCOPED_TRACE(autoCommit);
    transaction().StartTransaction();
    // This row is written in the application's transaction before the rewrite, so its fate shows
    // whether that transaction was kept and committed.
    connection.ExecSQL(u"INSERT INTO journal VALUES ('before')");
    dataSet.Encryption()->EncryptDataSet(autoCommit);
    EXPECT_EQ(transaction().Active(), !autoCommit);
    // Another reader sees only committed rows.
    EXPECT_EQ(plainRows(), autoCommit ? "" : "1,2,3,4,5");
    if (transaction().Active()) transaction().Commit();
    EXPECT_EQ(plainRows(), "");
    // The holders are made plain again for the second pass, and Refresh brings the dataset in line
    // with the table it will rewrite.
    database.cli("UPDATE cards SET holder = \"holder-\" || id");
    dataSet.Refresh();
  }
  // One journal row from each pass: the first was committed by the test, the second by
  // EncryptDataSet.
  EXPECT_EQ(database.cli("SELECT count(*) FROM journal"), "2");
}

TEST_F(EncryptDataSetTest, AFailureOnTheThirdRowUndoesOnlyTheRewrite) {
  refuseRow3();
  dataSet.MoveBy(1);
  // Inside the application's transaction its earlier work survives; a transaction started
  // here goes back whole.
  transaction().StartTransaction();
  connection.ExecSQL(u"INSERT INTO journal VALUES ('kept')");
  // Rows 1 and 2 are already rewritten when row 3 is refused, so there is work to undo inside a
  // transaction that must itself stay open.
  EXPECT_NE(error([&] { dataSet.Encryption()->EncryptDataSet(false); }).find("row 3 refused"), std::string::npos);
  EXPECT_TRUE(transaction().Active());
  EXPECT_EQ(dataSet.State(), db::dsBrowse);
  EXPECT_EQ(dataSet.FieldByName(u"id")->AsInteger(), 2) << "back on the remembered record";
  transaction().Commit();
  EXPECT_EQ(database.cli("SELECT entry FROM journal"), "kept");
  EXPECT_EQ(plainRows(), "1,2,3,4,5") << "rows 1 and 2 went back to the savepoint";

  // No transaction is open now, so EncryptDataSet starts its own and has to roll it back entirely
  // when row 3 fails.
  EXPECT_NE(error([&] { dataSet.Encryption()->EncryptDataSet(false); }).find("row 3 refused"), std::string::npos);
  EXPECT_FALSE(transaction().Active());
  EXPECT_EQ(plainRows(), "1,2,3,4,5");
}

}  // namespace
}  // namespace velmora::dac::testing
