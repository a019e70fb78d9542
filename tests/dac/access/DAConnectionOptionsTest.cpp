/*
 * Checks how a password is encoded for storage and how a connection component's options take
 * effect, are assigned and travel through form descriptions. The two password tests run the
 * encoding functions directly over tables of pairs. The other tests share a fixture whose
 * connection points at a temporary database file. A test there opens the connection, changes an
 * option, and then looks either at whether the connection is still open or at what the provider
 * connection beneath it reports.
 */
#include "dac/access/DAConnectionOptions.h"

#include <gtest/gtest.h>

#include "dac/access/CRAccessConnection.h"
#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/support/Process.h"

namespace velmora::dac::testing {
namespace {

struct PasswordCase {
  const char16_t* password;
  const char16_t* stored;
};

// Each UTF-16 unit is complemented and written low byte first as upper-case hex. For "a", 0x0061
// becomes 0xFF9E and is stored as 9EFF. The unit 0xFFFF becomes 0000, so zero bytes are valid
// stored text.
TEST(StoredPasswordTest, ComplementedUtf16HexBothWays) {
  const PasswordCase cases[] = {
      {u"", u""},
      {u"a", u"9EFF"},
      {u"abc", u"9EFF9DFF9CFF"},
      {u"Parola1!", u"AFFF9EFF8DFF90FF93FF9EFFCEFFDEFF"},
      {u"ăî", u"FCFE11FF"},
      {u"\uFFFFx", u"000087FF"},
  };
  for (const PasswordCase& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.stored));
    EXPECT_EQ(EncryptPassword(c.password), c.stored);
    EXPECT_EQ(DecryptPassword(c.stored), c.password);
  }
}

// Decoding yields whole units of four digits. In "9EFF9DF" the last F has no partner and the 9D
// left over is half a unit, so just "a" comes back. Malformed text raises no error.
TEST(StoredPasswordTest, DecodingKeepsWhatPrecedesMalformedText) {
  const PasswordCase cases[] = {
      {u"a", u"9EFF9"},         // an odd last character is ignored
      {u"a", u"9EFF9DF"},       // so is half a character
      {u"a", u"9EFFzz9DFF"},    // decoding stops at the first pair that is not hexadecimal
      {u"a", u"9EFF9G9DFF"},
      {u"", u"zz9EFF"},
      {u"a", u"9eff"},          // lower-case digits read too
  };
  for (const PasswordCase& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.stored));
    EXPECT_EQ(DecryptPassword(c.stored), c.password);
  }
}

class ConnectionOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection.SetLoginPrompt(false);
    connection.SetServer(rtl::UTF8ToString(file.Path()));
  }

  // The provider connection's value of a property id.
  rtl::Variant provider(TPropId Prop) {
    rtl::Variant value;
    EXPECT_TRUE(connection.GetIConnection()->GetProp(Prop, value));
    return value;
  }

  // Declared before the connection so that it is destroyed after it; the connection is gone by the
  // time the temporary file object is.
  const velmora::testing::TempFile file{"", ".db"};
  TSqliteDAConnection connection{nullptr};
};

TEST_F(ConnectionOptionsTest, ChangingDisconnectedModeDisconnectsOnlyOnAChange) {
  connection.Connect();
  connection.Options().SetDisconnectedMode(false);
  EXPECT_TRUE(connection.Connected());
  connection.Options().SetDisconnectedMode(true);
  EXPECT_FALSE(connection.Connected());
  EXPECT_TRUE(connection.Options().DisconnectedMode());
}

TEST_F(ConnectionOptionsTest, ProviderOptionsReachTheOpenProviderConnection) {
  connection.Connect();
  // Both values are written in turn, so a provider that ignored the setter would fail one of the
  // two checks whatever its default is.
  connection.Options().SetUuidWithBraces(false);
  EXPECT_FALSE(provider(prUuidWithBraces).AsBoolean());
  connection.Options().SetUuidWithBraces(true);
  EXPECT_TRUE(provider(prUuidWithBraces).AsBoolean());
}

TEST_F(ConnectionOptionsTest, AssignCopiesEverythingButTheSortType) {
  TSqliteDAConnection source(nullptr);
  TDAConnectionOptions& from = source.Options();
  from.SetKeepDesignConnected(false);
  from.SetDisconnectedMode(true);
  from.SetLocalFailover(true);
  from.SetEnableBCD(true);
  from.SetEnableFMTBCD(true);
  from.SetAllowImplicitConnect(false);
  from.SetUuidWithBraces(false);
  from.SetDefaultSortType(stBinary);

  connection.Connect();
  TDAConnectionOptions& to = connection.Options();
  // Differs from the source's stBinary, so a sort type copied by Assign would show in the check
  // below.
  to.SetDefaultSortType(stCaseInsensitive);
  to.Assign(&from);
  EXPECT_FALSE(connection.Connected()) << "DisconnectedMode went through its setter";
  EXPECT_FALSE(to.KeepDesignConnected());
  EXPECT_TRUE(to.DisconnectedMode());
  EXPECT_TRUE(to.LocalFailover());
  EXPECT_TRUE(to.EnableBCD());
  EXPECT_TRUE(to.EnableFMTBCD());
  EXPECT_FALSE(to.AllowImplicitConnect());
  EXPECT_FALSE(to.UuidWithBraces());
  EXPECT_EQ(to.DefaultSortType(), stCaseInsensitive);

  TPoolingOptions& pool = source.PoolingOptions();
  pool.SetMaxPoolSize(7);
  pool.SetMinPoolSize(2);
  pool.SetConnectionLifetime(60000);
  pool.SetValidate(true);
  connection.PoolingOptions().Assign(&pool);
  EXPECT_EQ(connection.PoolingOptions().MaxPoolSize(), 7);
  EXPECT_EQ(connection.PoolingOptions().MinPoolSize(), 2);
  EXPECT_EQ(connection.PoolingOptions().ConnectionLifetime(), 60000);
  EXPECT_TRUE(connection.PoolingOptions().Validate());

  // Pooling options are not connection options, so assigning them here must raise a conversion
  // error.
  EXPECT_THROW(to.Assign(&pool), rtl::EConvertError);
}

TEST_F(ConnectionOptionsTest, FormDescriptionsHoldThePasswordOnlyObfuscated) {
  connection.SetName(u"Conn");
  connection.SetPassword(u"Parola1!");
  const std::string xml = rtl::TWriter().WriteRootComponent(&connection);
  EXPECT_NE(xml.find("\"EncryptedPassword\">AFFF9EFF8DFF90FF93FF9EFFCEFFDEFF<"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("Parola1!"), std::string::npos) << xml;

  TSqliteDAConnection read(nullptr);
  rtl::TReader(xml).ReadRootComponent(&read);
  EXPECT_EQ(read.Password(), u"Parola1!");

  // Older forms hold it in plain text.
  TSqliteDAConnection plain(nullptr);
  rtl::TReader(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<object class=\"TSqliteDAConnection\" name=\"C\">\n"
      "  <string name=\"Password\">cantina</string>\n</object>\n")
      .ReadRootComponent(&plain);
  EXPECT_EQ(plain.Password(), u"cantina");

  TSqliteDAConnection empty(nullptr);
  // The search text also occurs inside "EncryptedPassword", so this shows that an empty password
  // writes neither property.
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(&empty).find("Password"), std::string::npos);
}

}  // namespace
}  // namespace velmora::dac::testing
