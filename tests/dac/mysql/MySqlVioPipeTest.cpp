/*
 * Checks the error raised when the socket path does not exist: its code, and a message with host,
 * path and the system's reason.
 */
#include "dac/mysql/MySqlVioPipe.h"

#include <gtest/gtest.h>

#include "dac/mysql/MySqlErrors.h"

namespace velmora::dac {
namespace {

TEST(MySqlVioPipe, ConnectFailureNamesHostAndSocket) {
  struct Case {
    String host;
    String expected;
  };
  // LocalHost, in mixed case, is expected as a dot in the message, while db appears as given.
  const Case cases[] = {
      {u"LocalHost", u"Can't open named pipe to host: .  pipe: /nonexistent/velmora.sock (/nonexistent/velmora.sock)"
                     u"\r\nNo such file or directory"},
      {u"db", u"Can't open named pipe to host: db  pipe: /nonexistent/velmora.sock (/nonexistent/velmora.sock)"
              u"\r\nNo such file or directory"},
  };
  for (const Case& c : cases) {
    TMySqlVioPipe pipe(c.host, u"/nonexistent/velmora.sock", 0);
    try {
      pipe.Connect();
      FAIL();
    } catch (const EMySqlException& e) {
      EXPECT_EQ(e.ErrorCode(), CR_NAMEDPIPEOPEN_ERROR);
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
}

}  // namespace
}  // namespace velmora::dac
