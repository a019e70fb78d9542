/*
 * Checks the texts kept for client error numbers and how an exception builds its message from a
 * number, a detail text and format arguments. The exceptions sit in a table and their finished
 * messages are compared in one loop. Numbers on either side of the table, 1999 and 2048, have an
 * empty text.
 */
#include "dac/mysql/MySqlErrors.h"

#include <gtest/gtest.h>

namespace velmora::dac {
namespace {

TEST(MySqlErrors, TableTexts) {
  EXPECT_EQ(MySqlErrorText(2000), u"Unknown MySQL error");
  EXPECT_EQ(MySqlErrorText(2047), u"Invalid connection handle");
  EXPECT_EQ(MySqlErrorText(2020), u"Got packet bigger than 'max_allowed_packet'");
  EXPECT_EQ(MySqlErrorText(1999), u"");
  EXPECT_EQ(MySqlErrorText(2048), u"");
}

TEST(MySqlErrors, Messages) {
  struct Case {
    EMySqlException error;
    String message;
  };
  // A detail is appended after a line break for 2014 but replaces the whole text for 2003, whose
  // arguments then go unused. Number 1157 lies outside the table, so its message is empty.
  const Case cases[] = {
      {EMySqlException(2014, u"mysql.status = 1"),
       u"Commands out of sync;  You can't run this command now\r\nmysql.status = 1"},
      {EMySqlException(2003, String(), {u"db", 10061}), u"Can't connect to MySQL server on 'db' (10061)"},
      {EMySqlException(2003, String(u"Connection refused"), {u"db", 10061}), u"Connection refused"},
      {EMySqlException(2007, String(), {9, 10}), u"Protocol mismatch. Server Version = 9 Client Version = 10"},
      {EMySqlException(1157), u""},
      {EMySqlException(1045, true, u"#28000Access denied"), u"#28000Access denied"},
      {EMySqlException(2013), u"Lost connection to MySQL server during query"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.Message(), c.message);
  EXPECT_TRUE(EMySqlException(1045, true, u"x").IsServerError());
  EXPECT_FALSE(EMySqlException(2013).IsServerError());
  EXPECT_EQ(EMySqlException(2013).ErrorCode(), 2013);
}

}  // namespace
}  // namespace velmora::dac
