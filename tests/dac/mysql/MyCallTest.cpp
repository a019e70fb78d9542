/*
 * Checks, without a server, how character set names, server version texts and column types are
 * interpreted. Each test runs a table of inputs through one or two functions and compares the
 * plain results, so a new rule is covered by adding a row.
 */
#include "dac/mysql/MyCall.h"

#include <gtest/gtest.h>

namespace velmora::dac {
namespace {

TEST(MyCall, CharsetLookups) {
  struct Case {
    String name;
    uint16_t id;
    rtl::Integer width;
  };
  // Names match exactly: "eucjpms" gives 97 and 3, but a trailing space or capitals give the
  // fallback of id 0 and width 1, as does an empty name.
  const Case cases[] = {
      {u"utf8mb4", 45, 4}, {u"UTF8", 0, 1}, {u"", 0, 1}, {u"latin1", 8, 1},
      {u"eucjpms", 97, 3}, {u"eucjpms ", 0, 1}, {u"big5", 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetCharsetID(c.name), c.id);
    EXPECT_EQ(GetCharsetWidth(c.name), c.width);
  }
  EXPECT_EQ(MySqlCharsets().size(), 40u);
}

TEST(MyCall, ServerVersion) {
  struct Case {
    String text;
    rtl::Integer major, minor, patch;
    bool mariaDb;
  };
  // A leading "5.5.5-" is skipped when a real version follows, yet a bare "5.5.5" stands for
  // itself. Missing parts become 0.
  const Case cases[] = {
      {u"5.5.5-10.3.7-MariaDB-log", 10, 3, 7, true},
      {u"8.0.33", 8, 0, 33, false},
      {u"8.0", 8, 0, 0, false},
      {u"11.4.2-MariaDB-ubu2404", 11, 4, 2, true},
      {u"5.5.5", 5, 5, 5, false},
      {u"", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    const TMySqlServerVersion v = ParseServerVersion(c.text);
    EXPECT_EQ(v.Major, c.major) << rtl::AnsiString(c.text.begin(), c.text.end());
    EXPECT_EQ(v.Minor, c.minor);
    EXPECT_EQ(v.Patch, c.patch);
    EXPECT_EQ(v.IsMariaDB, c.mariaDb);
  }
}

TEST(MyCall, NumericRule) {
  struct Case {
    TMySqlFieldType type;
    uint32_t length;
    bool numeric;
  };
  // For TIMESTAMP the length decides: 14 and 8 are numeric, 19 is not.
  const Case cases[] = {
      {FIELD_TYPE_TIMESTAMP, 19, false}, {FIELD_TYPE_TIMESTAMP, 14, true}, {FIELD_TYPE_TIMESTAMP, 8, true},
      {FIELD_TYPE_LONG, 11, true},       {FIELD_TYPE_DECIMAL, 10, true},   {FIELD_TYPE_YEAR, 4, true},
      {FIELD_TYPE_DATE, 10, false},      {FIELD_TYPE_VAR_STRING, 20, false},
  };
  for (const Case& c : cases) {
    TMySqlFieldInfo info;
    EXPECT_EQ(FillFieldInfo(info, "a", "b", "t", "t", "d", c.length, 0, 1, 63, c.type), c.numeric);
    EXPECT_EQ((info.Flags & NUM_FLAG) != 0, c.numeric);
    EXPECT_EQ(info.Flags & 1, 1);
  }
}

}  // namespace
}  // namespace velmora::dac
