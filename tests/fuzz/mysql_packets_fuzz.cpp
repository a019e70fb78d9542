// Server byte streams: handshake, authentication exchanges (switch requests, more data, public
// keys, dialog), query replies with further results, column definitions and rows, plain and
// compressed; prepared statements with binary rows. The first byte picks the client's options.
#include <cstddef>
#include <cstdint>

#include "dac/mysql/MySqlSession.h"
#include "dac/mysql/MySqlStmt.h"
#include "tests/dac/mysql/MemoryVio.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  velmora::testing::MemoryIOHandler handler(dac::TBytes(data + 1, data + size));
  dac::TSSLOptions ssl;
  ssl.SetEnabled(true);
  dac::TMySqlSession session;
  session.SetIOHandler(&handler);
  session.SetSSLOptions(&ssl);
  session.SetLocalInfile((options & 1) != 0);
  if (options & 2) session.protocolType = dac::MYSQL_PROTOCOL_SSL;
  session.charset = (options & 4) ? u"utf8mb4" : u"";
  session.SetIsUTF8((options & 4) != 0);
  try {
    session.Connect(u"fuzz", u"kiosk", (options & 8) ? dac::CLIENT_COMPRESS : 0, u"", 0, u"db", u"secret");
    if (options & 16) {
      dac::TMySqlStmt stmt(&session);
      stmt.Prepare("SELECT a, b FROM t", 18);
      stmt.Execute(nullptr, false);
      dac::TMySqlBinds* binds = nullptr;
      for (int rows = 0; rows < 64 && stmt.Fetch(binds) == 0; ++rows) {
      }
      stmt.FreeResult();
    } else {
      session.Query("SELECT 1");
      if (session.fieldCount > 0) {
        session.status = dac::msUseResult;
        dac::TMySqlResultSet result(&session);
        for (int rows = 0; rows < 64 && result.Fetch(&result.Binds()); ++rows) {
        }
        result.ClearBuffer();
      }
    }
    // Whatever the first reply left behind, the next command finds the session in step.
    session.Query("DO 1");
    session.Close();
  } catch (const rtl::Exception&) {
    // Every malformed stream must end in an error of the library, never in a crash.
  }
  return 0;
}
