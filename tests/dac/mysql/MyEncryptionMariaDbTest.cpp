// A table's column encrypted in place through the connection, and read back through a query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/mysql/MyAccess.h"
#include "dac/net/CREncryption.h"
#include "tests/dac/mysql/MyComponentsMariaDb.h"

namespace velmora::dac {
namespace {

using mycomponents::MyComponentsMariaDbTest;
using mycomponents::u8;

using MyEncryptionMariaDb = MyComponentsMariaDbTest;

TEST_F(MyEncryptionMariaDb, TheServerKeepsCiphertextAndTheEncryptorReadsPlainValues) {
  // The second value is escaped twice. The C++ literal's four backslashes reach the server as two,
  // which SQL reads as one, and the doubled quote becomes one quote, so the row holds it's
  // followed by a single backslash.
  client("CREATE TABLE secrets (id INT PRIMARY KEY, spass VARCHAR(200), note VARCHAR(20));\n"
         "INSERT INTO secrets VALUES (1, 'parola1', 'a'), (2, 'it''s\\\\', 'b'), (3, NULL, 'c');\n");
  TCREncryptor encryptor(nullptr);
  encryptor.SetPassword(u"kitchen");
  connection_.EncryptTable(u"secrets", &encryptor, u"spass");

  // The client sees hexadecimal ciphertext in the listed column only; NULL stays NULL.
  const std::vector<std::string> stored = client("SELECT spass FROM secrets ORDER BY id;\n");
  ASSERT_EQ(stored.size(), 3u);
  // The third row is NULL and has no ciphertext to look at.
  for (std::size_t row : {0u, 1u}) {
    EXPECT_GT(stored[row].size(), 16u) << stored[row];
    EXPECT_EQ(stored[row].find_first_not_of("0123456789ABCDEF"), std::string::npos) << stored[row];
  }
  EXPECT_NE(stored[0], stored[1]);
  EXPECT_EQ(stored[2], "NULL");
  // The column that was not listed must come through the encryption unchanged.
  EXPECT_EQ(client("SELECT GROUP_CONCAT(note ORDER BY id) FROM secrets;\n"), std::vector<std::string>{"a,b,c"});

  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, spass FROM secrets ORDER BY id");
  // The query needs the same password to decrypt, so it shares the encryptor, and it decrypts only
  // the fields named in SetFields.
  query.Encryption()->SetEncryptor(&encryptor);
  query.Encryption()->SetFields(u"spass");
  query.Open();
  std::vector<std::string> plain;
  // NULL is written as a word, so it stays distinct from an empty string in the comparison.
  for (; !query.Eof(); query.Next())
    plain.push_back(query.FieldByName(u"spass")->IsNull() ? "NULL" : u8(query.FieldByName(u"spass")->AsString()));
  EXPECT_EQ(plain, (std::vector<std::string>{"parola1", "it's\\", "NULL"}));
}

}  // namespace
}  // namespace velmora::dac
