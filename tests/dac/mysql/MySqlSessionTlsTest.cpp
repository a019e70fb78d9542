/*
 * Connects a client session to a scripted Python server on loopback and checks that the user name
 * and password arrive inside the TLS channel, after an SSL request sent in plain form. The script
 * chooses a free port and passes it back through a file, so the test polls that file before
 * connecting. What the server saw comes back as its printed output, compared once the process has
 * ended. A second test expects SSL combined with HTTP options to be refused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "dac/mysql/MySqlErrors.h"
#include "dac/mysql/MySqlSession.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using ::velmora::testing::RunCommand;
using ::velmora::testing::RunPython;
using ::velmora::testing::TempFile;

// Python's ssl module plays a server that asks for TLS: it answers the SSL request with a
// TLS handshake and reports what arrived inside the encrypted channel.
const char* const kTlsServer = R"PY(
import socket, ssl, struct, sys
cert, key, portfile = sys.argv[1:4]
def readn(sock, n):
    data = b''
    while len(data) < n:
        part = sock.recv(n - len(data))
        if not part:
            raise SystemExit('closed')
        data += part
    return data
def send(sock, payload, seq):
    sock.sendall(struct.pack('<I', len(payload))[:3] + bytes([seq]) + payload)
def recv(sock):
    h = readn(sock, 4)
    return h[3], readn(sock, h[0] | h[1] << 8 | h[2] << 16)
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(1)
server.settimeout(20)
open(portfile + '.tmp', 'w').write(str(server.getsockname()[1]))
import os; os.rename(portfile + '.tmp', portfile)
c, _ = server.accept()
caps = (0x000FF7DF | 0x800) & ~0x20
scramble = b'abcdefghijklmnopqrst'
hs = (b'\x0a8.0.33\x00' + struct.pack('<I', 7) + scramble[:8] + b'\x00' + struct.pack('<H', caps & 0xffff)
      + b'\x2d' + struct.pack('<H', 2) + struct.pack('<H', caps >> 16) + bytes([21]) + b'\x00' * 10
      + scramble[8:] + b'\x00' + b'sha256_password\x00')
send(c, hs, 0)
seq, request = recv(c)
print('request', len(request), seq, struct.unpack('<I', request[:4])[0] & 0x800 != 0)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
t = ctx.wrap_socket(c, server_side=True)
seq, response = recv(t)
at = 32
user_end = response.index(b'\x00', at)
n = response[user_end + 1]
print('response', seq, response[at:user_end].decode(), response[user_end + 2:user_end + 2 + n])
send(t, b'\x00\x00\x00\x02\x00\x00\x00', seq + 1)
try:
    t.recv(100)
except Exception:
    pass
)PY";

TEST(MySqlSessionTls, SslRequestThenPasswordInsideTls) {
  TempFile key("", ".pem"), cert("", ".pem"), portFile("", ".port");
  // The key is written without a passphrase (-nodes), so the script can load it without a prompt.
  ASSERT_EQ(RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 -keyout '" +
                       key.Path() + "' -out '" + cert.Path() + "' 2>/dev/null")
                .exitCode,
            0);
  // With the path absent, the polling loop finds nothing until the script renames its fully
  // written port file into place.
  std::remove(portFile.Path().c_str());
  TempFile script(kTlsServer, ".py");
  ::velmora::testing::CommandResult server;
  // The thread writes into server, which is declared earlier and so outlives it; an early return
  // from a failed assertion still joins here through the jthread destructor.
  std::jthread serverThread([&] {
    server = RunCommand("python3 '" + script.Path() + "' '" + cert.Path() + "' '" + key.Path() + "' '" +
                        portFile.Path() + "'");
  });
  // The interpreter can take many seconds to start on a loaded machine.
  int port = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (port == 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(portFile.Path());
    if (!(in >> port)) {
      port = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_NE(port, 0);
  {
    TMySqlSession session;
    session.protocolType = MYSQL_PROTOCOL_SSL;
    session.connectTimeout = 10;
    try {
      session.Connect(u"127.0.0.1", u"kiosk", 0, u"", port, u"", u"s3cret");
    } catch (const rtl::Exception& e) {
      FAIL() << e.what();
    }
    EXPECT_TRUE(session.IsSecure());
    EXPECT_EQ(session.hostInfo, u"127.0.0.1 via SSL");
    // The script ends by waiting in a last recv, so the session must close before the join below
    // can finish.
    session.Close();
  }
  // Joining first makes server.output complete and free of a race with the thread.
  serverThread.join();
  // Sequence numbers run on across the TLS handshake: greeting 0, SSL request 1, login response 2.
  // The request is the 32-byte fixed part alone, with bit 0x800 set, and the password is followed
  // by a zero byte.
  EXPECT_EQ(server.output, "request 32 1 True\nresponse 2 kiosk b's3cret\\x00'\n");
}

TEST(MySqlSessionTls, SslOverHttpIsRefused) {
  // Declared before the session, which is given its address, so it is destroyed after it.
  THttpOptions http;
  http.SetEnabled(true);
  TMySqlSession session;
  session.SetHttpOptions(&http);
  session.protocolType = MYSQL_PROTOCOL_SSL;
  try {
    session.Connect(u"127.0.0.1", u"kiosk", 0, u"", 1, u"", u"x");
    FAIL();
  } catch (const EMySqlException& e) {
    EXPECT_EQ(e.ErrorCode(), CR_WRONG_PROTOCOL);
    EXPECT_EQ(e.Message(), u"Wrong or unknown protocol\r\nCan't create SSL connection via HTTP");
  }
}

}  // namespace
}  // namespace velmora::dac
