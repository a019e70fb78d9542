/*
 * Checks the client side of the MySQL protocol packet by packet, without a database server.
 * FakeMySqlServer runs a scripted exchange over a local connection, while MemoryIOHandler replays
 * prepared bytes and records what the session writes. The tests go from authentication and
 * handshakes through uploads and malformed results to damaged streams. In a script the order of
 * Send and Receive has to match the client's turns, or both sides wait for each other. Results are
 * read as in production use: Query, status set to msUseResult, then a TMySqlResultSet on the
 * session.
 */
#include "dac/mysql/MySqlSession.h"

#include <gtest/gtest.h>

#include "dac/mysql/MySqlAuth.h"
#include "dac/mysql/MySqlErrors.h"
#include "dac/net/CRBase64.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/FakeMySqlServer.h"
#include "tests/support/Hex.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using ::velmora::testing::FakeConnection;
using ::velmora::testing::FakeMySqlServer;
using ::velmora::testing::Handshake;
using ::velmora::testing::OkPacket;
using ::velmora::testing::RunCommand;
using ::velmora::testing::TempFile;
using ::velmora::testing::ToHex;

// Neither TLS nor compression is offered, so sessions stay in plain text; the tests that need TLS
// add CLIENT_SSL back.
constexpr uint32_t kModernServer = 0x000FF7DF & ~CLIENT_SSL & ~CLIENT_COMPRESS;
// The 20 bytes differ from one another, so a shifted or shortened challenge gives a different
// scramble. The old scheme uses the first 8 of them.
const TBytes kScramble = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j',
                          'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't'};
const AnsiString kPassword = "s3cret";

// Adds no terminator; protocol strings that end in a zero byte get it as a separate part.
TBytes Bytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

// Within the braces {0} is a part of one zero byte, not an empty part.
TBytes Concat(std::initializer_list<TBytes> parts) { return ::velmora::testing::Concat(parts); }

// The handshake response of a protocol-4.1 client.
struct Response {
  uint32_t flags = 0;
  Byte charset = 0;
  std::string user;
  // The bytes after the length byte, without that byte.
  TBytes auth;
  std::string database;
  std::string plugin;
};

// The fixed part is 32 bytes: 4 of flags, 4 of maximum packet size, 1 of character set and 23 of
// filler. User, length-prefixed scramble, database and plugin follow. The flags are not consulted,
// so in a response without a database the plugin name would be read as the database. A packet
// shorter than 32 bytes gives the default Response.
Response ParseResponse(const TBytes& p) {
  Response r;
  if (p.size() < 32) return r;
  // The top byte is widened to unsigned first, since shifting a value of 0x80 or more by 24 would
  // not fit a signed int.
  r.flags = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
  r.charset = p[8];
  std::size_t at = 32;
  const auto zstring = [&] {
    std::string s;
    while (at < p.size() && p[at] != 0) s += char(p[at++]);
    // Steps over the terminator. If the packet ended without one, the offset lies past its end,
    // and the following calls return empty strings.
    ++at;
    return s;
  };
  r.user = zstring();
  if (at < p.size()) {
    const std::size_t n = p[at++];
    // A length that points past the packet is cut to what is there.
    r.auth.assign(p.begin() + at, p.begin() + std::min(p.size(), at + n));
    at += n;
  }
  r.database = zstring();
  r.plugin = zstring();
  return r;
}

// Success is -1 and not 0, because the client raises some of its own refusals, such as an
// unsupported plugin, with error code 0.
struct Outcome {
  int errorCode = -1;  // -1: connected
  std::string message;
};

// Turns the result of a login into a comparable value. User and database are fixed, and the
// parsing checks rely on them. An exception of another type is not caught and fails the test. The
// timeouts of 5 seconds keep a script that is out of step from blocking the run.
Outcome Connect(const FakeMySqlServer& server, TMySqlSession& session, const AnsiString& password = kPassword,
                uint32_t clientFlags = 0) {
  session.connectTimeout = 5;
  session.commandTimeout = 5;
  try {
    session.Connect(u"127.0.0.1", u"kiosk", clientFlags, u"", server.Port(), u"canteen",
                    rtl::UTF8ToString(password));
    return {};
  } catch (const EMySqlException& e) {
    return {e.ErrorCode(), e.what()};
  }
}

// An RSA key pair made by openssl; the server side decrypts what the client sends.
class RsaKeyPair {
 public:
  // Writes the private key to the temporary file, then derives the public PEM from it. Without a
  // working openssl the PEM can be empty, which the first test that uses the class asserts
  // against.
  RsaKeyPair() {
    RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + key_.Path() + "' 2>/dev/null");
    publicPem_ = RunCommand("openssl pkey -in '" + key_.Path() + "' -pubout").output;
  }
  const std::string& PublicPem() const { return publicPem_; }
  // The password the client encrypted, or empty when the block does not decrypt.
  std::string Decrypt(const TBytes& block, bool oaep, const TBytes& scramble) const {
    // The block is binary, so it goes to openssl through a file. Without the OAEP option pkeyutl
    // expects PKCS#1 v1.5 padding.
    TempFile input(std::string(block.begin(), block.end()));
    const auto plain = RunCommand("openssl pkeyutl -decrypt -inkey '" + key_.Path() + "' -in '" + input.Path() + "'" +
                                  (oaep ? " -pkeyopt rsa_padding_mode:oaep" : "") + " 2>/dev/null");
    if (plain.exitCode != 0) return {};
    std::string text = plain.output;
    // Before encrypting, the client XORs the password and its zero byte with the repeated
    // scramble. The same XOR restores them, so the returned text includes the terminator.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = char(text[i] ^ scramble[i % scramble.size()]);
    return text;
  }

 private:
  // Lives as long as the object, because Decrypt reads the private key from it on each call.
  TempFile key_{"", ".pem"};
  std::string publicPem_;
};

TEST(MySqlSession, CachingSha2FastAuthentication) {
  FakeMySqlServer server([](FakeConnection& c) {
    c.Send(Handshake("8.0.33", kModernServer, kScramble, "caching_sha2_password"));
    const Response r = ParseResponse(c.Receive());
    EXPECT_EQ(r.user, "kiosk");
    EXPECT_EQ(r.database, "canteen");
    EXPECT_EQ(r.plugin, "caching_sha2_password");
    EXPECT_EQ(r.charset, 8);  // no character set asked for
    // Local files are off unless SetLocalInfile turns them on, so the capability must not be
    // announced.
    EXPECT_EQ(r.flags & CLIENT_LOCAL_FILES, 0u);
    EXPECT_EQ(r.flags & CLIENT_SSL, 0u);
    EXPECT_EQ(ToHex(r.auth), ToHex(CachingSha2Scramble(kPassword, kScramble)));
    // 0x01 introduces extra authentication data and 0x03 reports that the cached hash matched. The
    // client has nothing to answer, so the OK packet follows at once.
    c.Send({0x01, 0x03});
    c.Send(OkPacket());
  });
  TMySqlSession session;
  EXPECT_EQ(Connect(server, session).errorCode, -1);
  EXPECT_EQ(session.serverVersion, u"8.0.33");
  EXPECT_EQ(session.threadId, 42);
  EXPECT_EQ(session.hostInfo, u"127.0.0.1 via TCP/IP");
}

// Full authentication over plain TCP: the key is requested and the password goes RSA-encrypted,
// with OAEP only for servers after 8.0.4.
TEST(MySqlSession, CachingSha2FullAuthenticationWithRsa) {
  const RsaKeyPair key;
  ASSERT_FALSE(key.PublicPem().empty());
  struct Case {
    std::string version;
    bool oaep;
  };
  // 8.0.4 and 8.0.5 sit on both sides of the boundary: the first still gets the older padding, the
  // second OAEP.
  for (const Case& version : {Case{"8.0.33", true}, Case{"8.0.4", false}, Case{"8.0.5", true}}) {
    std::string decrypted;
    FakeMySqlServer server([&](FakeConnection& c) {
      c.Send(Handshake(version.version, kModernServer, kScramble, "caching_sha2_password"));
      c.Receive();
      // 0x04 asks for full authentication. The client replies with the single byte 0x02 to request
      // the public key, which comes back behind a 0x01.
      c.Send({0x01, 0x04});
      EXPECT_EQ(ToHex(c.Receive()), "02");
      c.Send(Concat({{0x01}, Bytes(key.PublicPem())}));
      // Assigned before the OK packet goes out. Connect succeeds after that packet has arrived, so
      // the value is complete when the test reads it.
      decrypted = key.Decrypt(c.Receive(), version.oaep, kScramble);
      c.Send(OkPacket());
    });
    TMySqlSession session;
    EXPECT_EQ(Connect(server, session).errorCode, -1) << version.version;
    EXPECT_EQ(decrypted, std::string(kPassword) + '\0') << version.version;
  }
}

TEST(MySqlSession, SwitchToSha256RequestsTheKey) {
  const RsaKeyPair key;
  std::string decrypted;
  // Differs from the handshake scramble, so the decrypted text is right only if the client took
  // the challenge of the switch request.
  const TBytes newScramble(20, 'Z');
  FakeMySqlServer server([&](FakeConnection& c) {
    c.Send(Handshake("5.7.40", kModernServer, kScramble, "mysql_native_password"));
    const Response r = ParseResponse(c.Receive());
    EXPECT_EQ(ToHex(r.auth), ToHex(NativeScramble(kPassword, kScramble)));
    // A switch request is 0xFE, the plugin name with its terminator, then the new scramble with a
    // closing zero.
    c.Send(Concat({{0xFE}, Bytes("sha256_password"), {0}, newScramble, {0}}));
    // sha256_password requests the key with 0x01, where caching_sha2_password uses 0x02.
    EXPECT_EQ(ToHex(c.Receive()), "01");
    c.Send(Concat({{0x01}, Bytes(key.PublicPem())}));
    // OAEP is expected although the server calls itself 5.7.40: the version rule of
    // caching_sha2_password does not apply to this plugin.
    decrypted = key.Decrypt(c.Receive(), true, newScramble);
    c.Send(OkPacket());
  });
  TMySqlSession session;
  EXPECT_EQ(Connect(server, session).errorCode, -1);
  EXPECT_EQ(decrypted, std::string(kPassword) + '\0');
  EXPECT_EQ(session.AuthPluginName(), u"sha256_password");
}

// Plugin exchanges, each checked byte for byte: what the client answers and how it ends.
TEST(MySqlSession, PluginExchanges) {
  // One repeated letter serves both schemes: the 8-byte challenge of the old plugin gives the same
  // scramble as the first 8 of these 20 bytes.
  const TBytes newScramble(20, 'N');
  struct Case {
    const char* name;
    std::string defaultPlugin;
    std::vector<TBytes> serverPackets;  // sent after the handshake response, one per client packet
    std::vector<std::string> clientHex;  // what the client sends after its handshake response
    int errorCode;
    std::string message;
  };
  // Expected code -1 means connected and 0 a refusal by the client without a number of its own.
  // Numbers from the server are little-endian: 0x15 0x04 is 0x0415, or 1045. In the case of the
  // unknown packet, 254 in the message is the first byte 0xFE in decimal.
  const Case cases[] = {
      {"switch to native carries a new scramble, answered without a length byte",
       "mysql_native_password",
       {Concat({{0xFE}, Bytes("mysql_native_password"), {0}, newScramble, {0}}), OkPacket()},
       {ToHex(NativeScramble(kPassword, newScramble))},
       -1,
       ""},
      {"switch to the old scheme",
       "mysql_native_password",
       {Concat({{0xFE}, Bytes("mysql_old_password"), {0}, TBytes(8, 'N'), {0}}), OkPacket()},
       {ToHex(OldScramble(kPassword, newScramble))},
       -1,
       ""},
      {"old switch request keeps the handshake scramble",
       "mysql_native_password",
       {{0xFE}, OkPacket()},
       {ToHex(OldScramble(kPassword, kScramble))},
       -1,
       ""},
      {"dialog in plain text is refused before the password goes out",
       "mysql_native_password",
       {Concat({{0xFE}, Bytes("dialog"), {0}, {4}, Bytes("Password: ")})},
       {},
       CR_SSL_CONNECTION_ERROR,
       "SSL connection error\r\nAuthentication plugin dialog sends the password in clear text and needs a TLS "
       "connection or a local socket"},
      {"dialog question of an unknown type",
       "mysql_native_password",
       {Concat({{0xFE}, Bytes("dialog"), {0}, {7}, Bytes("?")})},
       {},
       0,
       "Authentication plugin dialog reported error: Unsupported dialog plugin question: 7"},
      {"switch to a plugin we do not have",
       "mysql_native_password",
       {Concat({{0xFE}, Bytes("client_ed25519"), {0}, newScramble, {0}})},
       {},
       0,
       "Unsupported auth method: client_ed25519"},
      {"windows authentication is not available",
       "mysql_native_password",
       {Concat({{0xFE}, Bytes("authentication_windows_client"), {0}, newScramble, {0}})},
       {},
       0,
       "Unsupported auth method: authentication_windows_client"},
      {"a packet that is neither OK nor error after the exchange",
       "caching_sha2_password",
       {{0x01, 0x03}, {0xFE, 0, 0, 2, 0}},
       {},
       0,
       "Unknown paket type: 254"},
      {"a server error ends the exchange",
       "caching_sha2_password",
       {Concat({{0xFF, 0x15, 0x04}, Bytes("#28000Access denied for user 'kiosk'")})},
       {},
       1045,
       "#28000Access denied for user 'kiosk'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> sent;
    FakeMySqlServer server([&](FakeConnection& connection) {
      connection.Send(Handshake("10.11.6-MariaDB", kModernServer, kScramble, c.defaultPlugin));
      connection.Receive();
      for (std::size_t i = 0; i < c.serverPackets.size(); ++i) {
        connection.Send(c.serverPackets[i]);
        // Reads an answer just after the packets that have one listed. After a fast-authentication
        // notice or a final OK the client sends nothing, and waiting there would stall the
        // exchange.
        if (i < c.clientHex.size()) sent.push_back(ToHex(connection.Receive()));
      }
    });
    TMySqlSession session;
    const Outcome outcome = Connect(server, session);
    EXPECT_EQ(outcome.errorCode, c.errorCode);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(sent, c.clientHex);
  }
}

// A user without a password sends nothing where a scramble would go, in the handshake
// response and in the answer to a switch of plugin.
TEST(MySqlSession, EmptyPasswordAnswersASwitchWithoutAScramble) {
  const TBytes newScramble(20, 'N');
  struct Case {
    const char* defaultPlugin;
    TBytes switchRequest;
    std::string answerHex;
  };
  // The empty answer depends on the plugin switched to: mysql_native_password sends a packet
  // without payload, caching_sha2_password and mysql_old_password send a single zero byte.
  const Case cases[] = {
      {"caching_sha2_password", Concat({{0xFE}, Bytes("mysql_native_password"), {0}, newScramble, {0}}), ""},
      {"mysql_native_password", Concat({{0xFE}, Bytes("mysql_native_password"), {0}, newScramble, {0}}), ""},
      {"mysql_native_password", Concat({{0xFE}, Bytes("caching_sha2_password"), {0}, newScramble, {0}}), "00"},
      {"mysql_native_password", Concat({{0xFE}, Bytes("mysql_old_password"), {0}, TBytes(8, 'N'), {0}}), "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.defaultPlugin) + " then " + ToHex(c.switchRequest));
    Response first;
    // Tells a reply that was not read at all from an empty packet, whose hex form is "".
    std::string answer = "none";
    FakeMySqlServer server([&](FakeConnection& connection) {
      connection.Send(Handshake("10.11.6-MariaDB", kModernServer, kScramble, c.defaultPlugin));
      first = ParseResponse(connection.Receive());
      connection.Send(c.switchRequest);
      answer = ToHex(connection.Receive());
      connection.Send(OkPacket());
    });
    TMySqlSession session;
    const Outcome outcome = Connect(server, session, "");
    EXPECT_EQ(outcome.errorCode, -1) << outcome.message;
    EXPECT_TRUE(first.auth.empty());
    EXPECT_EQ(answer, c.answerHex);
  }
}

TEST(MySqlSession, HandshakeResponses) {
  struct Case {
    const char* name;
    std::string plugin;
    AnsiString password;
    std::string authHex;
  };
  // 16 hex digits are the 8 scramble bytes of the old plugin; what OldScramble returns after them
  // is not part of the length-prefixed field. A plugin the client does not know is no error at
  // this point: its name is sent back with an empty response, and the server may still accept it
  // or ask for a switch.
  const Case cases[] = {
      {"empty password: zero length", "mysql_native_password", "", ""},
      {"old plugin: 8 bytes after the length 8", "mysql_old_password", kPassword,
       ToHex(OldScramble(kPassword, kScramble)).substr(0, 16)},
      {"sha256 without TLS asks for the key", "sha256_password", kPassword, "01"},
      {"unknown plugin: empty response", "client_ed25519", kPassword, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response response;
    FakeMySqlServer server([&](FakeConnection& connection) {
      connection.Send(Handshake("10.11.6-MariaDB", kModernServer, kScramble, c.plugin));
      response = ParseResponse(connection.Receive());
      connection.Send(OkPacket());
    });
    TMySqlSession session;
    // The outcome is left unchecked, because the test is about the content of the handshake
    // response.
    Connect(server, session, c.password);
    EXPECT_EQ(ToHex(response.auth), c.authHex);
    EXPECT_EQ(response.plugin, c.plugin);
  }
}

// A 3.23-era server: no 4.1 protocol, no secure connection, an 8-byte scramble.
TEST(MySqlSession, ServerBeforeProtocol41) {
  TBytes request;
  FakeMySqlServer server([&](FakeConnection& c) {
    // The greeting holds protocol 10, the version, a 4-byte thread id, 8 scramble bytes, a filler
    // and 2 bytes of capabilities. CLIENT_PROTOCOL_41 is not among them, so the client has to use
    // the short form of the response.
    TBytes handshake = Concat({{10}, Bytes("3.23.58"), {0}, {7, 0, 0, 0}, TBytes(kScramble.begin(), kScramble.begin() + 8),
                               {0}, {Byte(CLIENT_LONG_FLAG | CLIENT_CONNECT_WITH_DB), 0}});
    c.Send(handshake);
    request = c.Receive();
    // An OK packet from before 4.1 ends after the marker, affected rows and insert id; it has no
    // status or warning count.
    c.Send({0, 0, 0});
  });
  TMySqlSession session;
  EXPECT_EQ(Connect(server, session).errorCode, -1);
  // 2-byte flags, 3-byte maximum packet size, user, old scramble, database.
  const std::string oldScramble = ToHex(OldScramble(kPassword, kScramble));
  // Skips the 2 flag bytes, which are 4 hex digits; they are checked on their own below.
  EXPECT_EQ(ToHex(request).substr(4), "000000" + ToHex(Bytes("kiosk")) + "00" + oldScramble + ToHex(Bytes("canteen")) + "00");
  // Clearing CLIENT_LOCAL_FILES (0x80) and CLIENT_PROTOCOL_41 (0x200) turns 0xA285 into 0xA005,
  // and CLIENT_CONNECT_WITH_DB (8) makes it 0xA00D.
  EXPECT_EQ(request[0] | request[1] << 8, int(0xA285 & ~CLIENT_LOCAL_FILES & ~CLIENT_PROTOCOL_41) | int(CLIENT_CONNECT_WITH_DB));
}

TEST(MySqlSession, BrokenHandshakes) {
  TBytes longAuthData = Handshake("8.0.33", kModernServer, kScramble, "mysql_native_password");
  // The index adds up to 28: protocol 1, version with terminator 7, thread id 4, first scramble
  // part 8, filler 1, then 7 bytes of capabilities, character set and status. It holds for a
  // version of six characters.
  longAuthData[1 + 7 + 4 + 8 + 1 + 7] = 200;  // auth data length past the packet
  TBytes truncated = Handshake("8.0.33", kModernServer, kScramble, "mysql_native_password");
  // Twelve bytes end right after the thread id (1 + 7 + 4), so the scramble is missing.
  truncated.resize(12);
  struct Case {
    const char* name;
    TBytes handshake;
    uint32_t clientFlags;
    int errorCode;
    std::string message;
  };
  // When the caller asks for CLIENT_SSL and the server does not offer it, Connect has to fail and
  // not carry on in plain text. The last case is an error packet in place of a greeting, with
  // 0x046A = 1130 as its code.
  const Case cases[] = {
      {"protocol 9", Handshake("8.0.33", kModernServer, kScramble, "x", 9), 0, CR_VERSION_ERROR,
       "Protocol mismatch. Server Version = 9 Client Version = 10"},
      {"truncated", truncated, 0, CR_MALFORMED_PACKET, "Malformed packet"},
      {"auth data longer than the packet", longAuthData, 0, CR_MALFORMED_PACKET, "Malformed packet"},
      {"TLS asked for but not offered", Handshake("8.0.33", kModernServer, kScramble, "mysql_native_password"),
       CLIENT_SSL, CR_SSL_CONNECTION_ERROR, "SSL connection error"},
      {"host not allowed", Concat({{0xFF, 0x6A, 0x04}, Bytes("Host '10.0.0.9' is not allowed")}), 0, 1130,
       "Host '10.0.0.9' is not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMySqlServer server([&](FakeConnection& connection) {
      connection.Send(c.handshake);
      connection.Receive();
    });
    TMySqlSession session;
    const Outcome outcome = Connect(server, session, kPassword, c.clientFlags);
    EXPECT_EQ(outcome.errorCode, c.errorCode);
    EXPECT_EQ(outcome.message, c.message);
  }
}

// Only a file named by our own LOAD DATA LOCAL goes out; any other request gets the empty packet.
TEST(MySqlSession, LocalInfileRequestsAreChecked) {
  TempFile secret("top secret\n", ".txt");
  struct Case {
    bool enabled;
    std::string sql;
    std::string requested;
    std::string uploaded;
  };
  // The server names the same file in each case. The upload needs three things together: local
  // files enabled, a LOAD DATA LOCAL statement and the same path in it. The last case also shows
  // that lower-case keywords are recognised.
  const Case cases[] = {
      {true, "SELECT 1", secret.Path(), ""},
      {true, "LOAD DATA LOCAL INFILE '/tmp/other.txt' INTO TABLE t", secret.Path(), ""},
      {false, "LOAD DATA LOCAL INFILE '" + secret.Path() + "' INTO TABLE t", secret.Path(), ""},
      {true, "load data local infile '" + secret.Path() + "' into table t", secret.Path(), "top secret\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string uploaded;
    FakeMySqlServer server([&](FakeConnection& connection) {
      connection.Send(Handshake("10.11.6-MariaDB", kModernServer, kScramble, "mysql_native_password"));
      connection.Receive();
      connection.Send(OkPacket());
      connection.Receive();  // the query
      // 0xFB followed by a file name is the server's request for an upload.
      connection.Send(Concat({{0xFB}, Bytes(c.requested)}));
      // An empty packet ends the upload. The client sends it after a refusal as well; otherwise
      // the script would wait here and the session would lose step.
      for (TBytes packet = connection.Receive(); !packet.empty(); packet = connection.Receive())
        uploaded.append(packet.begin(), packet.end());
      connection.Send({0, 1, 0, 2, 0, 0, 0});
    });
    TMySqlSession session;
    session.SetLocalInfile(c.enabled);
    ASSERT_EQ(Connect(server, session).errorCode, -1);
    if (c.uploaded.empty()) {
      // The server answers OK with one affected row even here, yet the refusal still reaches the
      // caller as an exception. That OK must have been read, since the status is msReady
      // afterwards.
      EXPECT_THROW(session.Query(c.sql), EMySqlException);
    } else {
      session.Query(c.sql);
      EXPECT_EQ(session.affectedRows, 1);
    }
    EXPECT_EQ(uploaded, c.uploaded);
    EXPECT_EQ(session.status, msReady);
  }
}

// Replies that do not parse, 0xFF length prefixes among them, are the client's own errors.
TEST(MySqlSession, MalformedResults) {
  struct Case {
    const char* name;
    std::vector<TBytes> reply;
    int errorCode;
    bool fetch = false;  // the fault lies in the rows
  };
  // A column definition is a run of length-prefixed strings: catalog, schema, table, original
  // table, name and original name. Then 12 gives the size of the fixed part with character set,
  // display length, type, flags, decimals and filler.
  const TBytes column = Concat({{3}, Bytes("def"), {0}, {0}, {0}, {1}, Bytes("a"), {0}, {12}, {33, 0, 10, 0, 0, 0, 253, 0, 0, 0, 0, 0}});
  TBytes badColumn = column;
  // Index 4 is the length byte of the schema name, right after the 4 bytes of the catalog. 0xFF is
  // not a valid length prefix.
  badColumn[4] = 0xFF;
  // 0xFD takes 3 length bytes, so the third case claims 16,777,215 columns. 0xFE takes 8, and 2^32
  // + 1 would turn into a plausible count of 1 if it were cut to 32 bits. In the last case the
  // definitions are sound and the second value of the row is at fault, so Query succeeds and Fetch
  // has to throw.
  const Case cases[] = {
      {"too few column definitions", {{2}, column, {0xFE, 0, 0, 2, 0}}, CR_UNKNOWN_ERROR},
      {"column definition cut short", {{1}, TBytes(column.begin(), column.end() - 5), {0xFE, 0, 0, 2, 0}},
       CR_MALFORMED_PACKET},
      {"column count past any table", {{0xFD, 0xFF, 0xFF, 0xFF}}, CR_MALFORMED_PACKET},
      {"column count of 2^32 + 1", {{0xFE, 1, 0, 0, 0, 1, 0, 0, 0}}, CR_MALFORMED_PACKET},
      {"OK packet with 0xFF affected rows", {{0x00, 0xFF, 0, 2, 0, 0, 0}}, CR_MALFORMED_PACKET},
      {"column definition with 0xFF", {{1}, badColumn, {0xFE, 0, 0, 2, 0}}, CR_MALFORMED_PACKET},
      {"row with 0xFF", {{2}, column, column, {0xFE, 0, 0, 2, 0}, {1, 'x', 0xFF}, {0xFE, 0, 0, 2, 0}},
       CR_MALFORMED_PACKET, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMySqlServer server([&](FakeConnection& connection) {
      connection.Send(Handshake("10.11.6-MariaDB", kModernServer, kScramble, "mysql_native_password"));
      connection.Receive();
      connection.Send(OkPacket());
      connection.Receive();
      for (const TBytes& packet : c.reply) connection.Send(packet);
    });
    TMySqlSession session;
    ASSERT_EQ(Connect(server, session).errorCode, -1);
    try {
      session.Query("SELECT a");
      // The other cases must throw in Query itself; getting past this block counts as a failure.
      if (c.fetch) {
        session.status = msUseResult;
        TMySqlResultSet result(&session);
        while (result.Fetch(&result.Binds())) {
        }
      }
      ADD_FAILURE() << "no error";
    } catch (const EMySqlException& e) {
      EXPECT_EQ(e.ErrorCode(), c.errorCode);
    }
  }
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

// The SSL request goes out, the transport switches to TLS, and only then the password in clear.
TEST(MySqlSession, SwitchToTlsBeforeClearTextPassword) {
  using ::velmora::testing::MemoryIOHandler;
  using ::velmora::testing::Packet;
  // Sequence numbers run on across both sides: greeting 0, SSL request 1, handshake response 2, so
  // the OK packet carries 3.
  MemoryIOHandler handler(::velmora::testing::Concat(
      {Packet(Handshake("8.0.33", kModernServer | CLIENT_SSL, kScramble, "sha256_password"), 0),
       Packet(OkPacket(), 3)}));
  TSSLOptions ssl;
  ssl.SetEnabled(true);
  TMySqlSession session;
  session.SetIOHandler(&handler);
  session.SetSSLOptions(&ssl);
  session.protocolType = MYSQL_PROTOCOL_SSL;
  session.Connect(u"db", u"kiosk", 0, u"", 0, u"", rtl::UTF8ToString(kPassword));
  EXPECT_TRUE(handler.Secure());
  // Port 0 in the call stands for the default port.
  EXPECT_EQ(session.port, 3306);
  const TBytes& out = handler.Output();
  ASSERT_GE(out.size(), 36u);
  // The SSL request has a payload of 32 bytes and a header of 4, so exactly 36 bytes may leave
  // before the transport turns secure.
  EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16, 32);  // the SSL request
  EXPECT_EQ(out[3], 1);
  EXPECT_EQ(handler.SecureAtOutput(), 36u);
  // The response packet starts at offset 36, and its payload 4 bytes later.
  const Response response = ParseResponse(TBytes(out.begin() + 40, out.end()));
  EXPECT_NE(response.flags & CLIENT_SSL, 0u);
  // Over TLS sha256_password puts the password with its terminator straight into the handshake
  // response and needs no RSA step.
  EXPECT_EQ(std::string(response.auth.begin(), response.auth.end()), std::string(kPassword) + '\0');
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

// A result cut short by a server error or by a lost connection leaves nothing to drain:
// FreeQuery returns at once instead of waiting for an end that never comes.
TEST(MySqlSession, ResultEndedEarly) {
  const TBytes column = Concat({{3}, Bytes("def"), {0}, {0}, {0}, {1}, Bytes("a"), {0}, {12},
                                {33, 0, 10, 0, 0, 0, 253, 0, 0, 0, 0, 0}});
  struct Case {
    const char* name;
    TBytes ending;  // raw bytes after the first row
    int errorCode;
    bool usable;
  };
  // Column count, definition, end marker and first row take sequence numbers 1 to 4, so both
  // endings carry 5. The error code is 0x0525 = 1317. The second ending announces 5 bytes and
  // delivers one before the script closes the connection.
  const Case cases[] = {
      {"server error",
       ::velmora::testing::Packet(Concat({{0xFF, 0x25, 0x05}, Bytes("#70100Query execution was interrupted")}), 5),
       1317, true},
      {"lost connection", {0x05, 0, 0, 5, 'a'}, CR_SERVER_LOST, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMySqlServer server([&](FakeConnection& connection) {
      connection.Send(Handshake("10.11.6-MariaDB", kModernServer, kScramble, "mysql_native_password"));
      connection.Receive();
      connection.Send(OkPacket());
      connection.Receive();
      for (const TBytes& packet : {TBytes{1}, column, TBytes{0xFE, 0, 0, 2, 0}, TBytes{1, 'x'}}) connection.Send(packet);
      connection.SendRaw(c.ending);
      // After a server error the connection is still in step, so the script serves one more
      // command. In the other case it returns, which cuts the row off.
      if (c.usable) {
        connection.Receive();
        connection.Send(OkPacket());
      }
    });
    TMySqlSession session;
    ASSERT_EQ(Connect(server, session).errorCode, -1);
    session.Query("SELECT a");
    session.status = msUseResult;
    TMySqlResultSet result(&session);
    ASSERT_TRUE(result.Fetch(&result.Binds()));
    try {
      result.Fetch(&result.Binds());
      ADD_FAILURE() << "no error";
    } catch (const EMySqlException& e) {
      EXPECT_EQ(e.ErrorCode(), c.errorCode);
    }
    session.FreeQuery();
    EXPECT_EQ(session.status, msReady);
    if (c.usable) {
      session.Query("DO 1");
      // DO returns no rows and is answered with a plain OK packet, so the column count goes back
      // to 0.
      EXPECT_EQ(session.fieldCount, 0);
    }
  }
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

using ::velmora::testing::MemoryIOHandler;
using ::velmora::testing::Packet;

// Switch requests whose challenge is shorter than the plugin needs: the scramble never reads
// past the packet, the client answers nothing and reports a malformed packet.
TEST(MySqlSessionHostile, ShortSwitchChallengesAreMalformed) {
  struct Case {
    std::string plugin;
    std::size_t challengeLength;
  };
  // 19 and 7 are one byte below what the plugins need, 20 and 8; the lengths 1 to 3 leave hardly
  // any challenge at all.
  const Case cases[] = {
      {"mysql_native_password", 1}, {"mysql_native_password", 2}, {"mysql_native_password", 3},
      {"mysql_native_password", 19}, {"caching_sha2_password", 19}, {"sha256_password", 3},
      {"mysql_old_password", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin + " " + std::to_string(c.challengeLength));
    std::size_t answers = 0;
    {
      FakeMySqlServer server([&](FakeConnection& connection) {
        connection.Send(Handshake("10.11.6-MariaDB", kModernServer, kScramble, "mysql_native_password"));
        connection.Receive();
        // The closing zero makes the data after the name one byte longer: a challenge of 19
        // arrives as 20 bytes, which must not pass as a full scramble.
        connection.Send(Concat({{0xFE}, Bytes(c.plugin), {0}, TBytes(c.challengeLength, 'x'), {0}}));
        for (TBytes packet = connection.Receive(); !packet.empty(); packet = connection.Receive()) ++answers;
      });
      // Declared after the server and so destroyed first: the connection closes, the counting loop
      // in the script can end, and the counter is read when both are gone.
      TMySqlSession session;
      EXPECT_EQ(Connect(server, session).errorCode, CR_MALFORMED_PACKET);
    }
    EXPECT_EQ(answers, 0u);
  }
}

// The dialog plugin answers with the password itself: only over TLS. A plugin whose name only
// contains "dialog" is no dialog plugin at all.
TEST(MySqlSessionHostile, ClearTextPasswordOnlyOverTls) {
  struct Case {
    std::string plugin;
    bool tls;
    int errorCode;
  };
  // Code 0 is the refusal of an unsupported plugin. The plugin name has to match as a whole, and
  // TLS does not make a similar name acceptable.
  const Case cases[] = {
      {"dialog", false, CR_SSL_CONNECTION_ERROR},
      {"dialog", true, -1},
      {"not_a_dialog", false, 0},
      {"dialog_v2", true, 0},
  };
  const std::string passwordHex = ToHex(Concat({Bytes(std::string(kPassword)), {0}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin + (c.tls ? " over TLS" : " in plain text"));
    // In plain text the greeting is 0, the response 1, the switch 2, the answer 3 and the OK 4.
    // Over TLS the SSL request moves these up by one from the response on. In both cases the OK is
    // two after the switch.
    const Byte first = c.tls ? 3 : 2;  // the SSL request takes one sequence number
    MemoryIOHandler handler(::velmora::testing::Concat(
        {Packet(Handshake("10.11.6-MariaDB", kModernServer | CLIENT_SSL, kScramble, "mysql_native_password"), 0),
         Packet(Concat({{0xFE}, Bytes(c.plugin), {0}, {4}, Bytes("Password: ")}), first),
         Packet(OkPacket(), static_cast<Byte>(first + 2))}));
    TSSLOptions ssl;
    // The options are enabled in both variants; the protocol type decides whether the session asks
    // for TLS.
    ssl.SetEnabled(true);
    TMySqlSession session;
    session.SetIOHandler(&handler);
    session.SetSSLOptions(&ssl);
    if (c.tls) session.protocolType = MYSQL_PROTOCOL_SSL;
    int errorCode = -1;
    std::string message;
    try {
      session.Connect(u"db", u"kiosk", 0, u"", 0, u"", rtl::UTF8ToString(kPassword));
    } catch (const EMySqlException& e) {
      errorCode = e.ErrorCode();
      message = e.what();
    }
    EXPECT_EQ(errorCode, c.errorCode) << message;
    const std::string written = ToHex(handler.Output());
    // The handler records what the session hands over, before encryption. The password with its
    // terminator must therefore appear in the record when the login succeeds, and be absent in the
    // refused cases.
    EXPECT_EQ(written.find(passwordHex) != std::string::npos, c.errorCode == -1);
    if (c.errorCode == CR_SSL_CONNECTION_ERROR) {
      EXPECT_EQ(message,
                "SSL connection error\r\nAuthentication plugin dialog sends the password in clear text and needs a TLS "
                "connection or a local socket");
    }
  }
}

// A PEM public key around an RSAPublicKey of the given modulus and exponent magnitudes.
std::string PublicKeyPem(const TBytes& modulus, const TBytes& exponent) {
  // Writes a DER INTEGER: tag 0x02, then 0x82 for a length in two bytes, high byte first. That
  // allows up to 65,535 bytes, enough for the 65,000 used below. The magnitude goes in as given,
  // without a leading zero byte.
  const auto integer = [](const TBytes& magnitude) {
    TBytes element = {0x02, 0x82, Byte(magnitude.size() >> 8), Byte(magnitude.size())};
    element.insert(element.end(), magnitude.begin(), magnitude.end());
    return element;
  };
  // Lengths of the enclosing elements are not needed to read the key; 0x82 forms with any value do.
  const TBytes image = Concat({{0x30, 0x82, 0xFF, 0xFF},
                               {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00},
                               {0x03, 0x82, 0xFF, 0xFF, 0x00},
                               {0x30, 0x82, 0xFF, 0xFF},
                               integer(modulus),
                               integer(exponent)});
  const TBytes base64 = TBase64::Encode(image);
  std::string pem = "-----BEGIN PUBLIC KEY-----\n";
  // PEM text is broken into lines of 64 characters; min cuts the last one to what is left.
  for (std::size_t at = 0; at < base64.size(); at += 64)
    pem.append(base64.begin() + at, base64.begin() + std::min(base64.size(), at + 64)).push_back('\n');
  return pem + "-----END PUBLIC KEY-----\n";
}

// Keys a server hands over for the RSA step: oversized or weak ones are refused by the key check
// itself, before any encryption runs, and come out as the client's malformed-packet error.
TEST(MySqlSessionHostile, ServerPublicKeysAreChecked) {
  // The top bit of the first byte is set, so the full length counts: 65,000 * 8 = 520,000 bits,
  // the number in the expected message.
  TBytes hugeOdd(65000, 0xA7);
  hugeOdd.back() |= 1;
  // 256 bytes with the top bit set are 2,048 bits, an acceptable size, so the cases with this
  // modulus are judged by their exponent.
  TBytes modulus2048(256, 0xC5);
  modulus2048.back() |= 1;
  struct Case {
    const char* name;
    std::string pem;
    std::string message;
  };
  // 01 00 01 is the usual exponent 65,537 and 01 00 00 is the even 65,536. Exponent 1 is odd and
  // short enough to pass the rule on size and parity, and is caught by the general check for a
  // broken key.
  const Case cases[] = {
      {"65,000-byte modulus", PublicKeyPem(hugeOdd, {0x01, 0x00, 0x01}),
       "Malformed packet\r\nRSA key refused: the modulus has 520000 bits, more than 16384"},
      {"65,000-byte exponent", PublicKeyPem(modulus2048, hugeOdd),
       "Malformed packet\r\nRSA key refused: the public exponent must be odd and at most 64 bits long"},
      {"even exponent", PublicKeyPem(modulus2048, {0x01, 0x00, 0x00}),
       "Malformed packet\r\nRSA key refused: the public exponent must be odd and at most 64 bits long"},
      {"exponent 1", PublicKeyPem(modulus2048, {0x01}), "Malformed packet\r\nKey is broken"},
      {"not a key", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
       "Malformed packet\r\nKey is broken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t answers = 0;
    Outcome outcome;
    {
      FakeMySqlServer server([&](FakeConnection& connection) {
        connection.Send(Handshake("8.0.33", kModernServer, kScramble, "caching_sha2_password"));
        connection.Receive();
        connection.Send({0x01, 0x04});
        connection.Receive();  // the key request
        connection.Send(Concat({{0x01}, Bytes(c.pem)}));
        for (TBytes packet = connection.Receive(); !packet.empty(); packet = connection.Receive()) ++answers;
      });
      TMySqlSession session;
      outcome = Connect(server, session);
    }
    EXPECT_EQ(outcome.errorCode, CR_MALFORMED_PACKET);
    EXPECT_EQ(outcome.message, c.message);
    // A refused key ends the login before a packet goes out, so no form of the password reaches
    // the server.
    EXPECT_EQ(answers, 0u);
  }
}

// Affected rows and insert ids are unsigned 64-bit counters.
TEST(MySqlSessionHostile, CountersAreUnsigned64Bit) {
  FakeMySqlServer server([](FakeConnection& connection) {
    connection.Send(Handshake("10.11.6-MariaDB", kModernServer, kScramble, "mysql_native_password"));
    connection.Receive();
    connection.Send(OkPacket());
    connection.Receive();
    // The prefix 0xFE announces 8 little-endian bytes. Eight 0xFF give 2^64 - 1, and 0x80 in the
    // last place gives 2^63. Both would come out negative in a signed 64-bit field.
    connection.Send(Concat({{0x00}, {0xFE}, TBytes(8, 0xFF), {0xFE, 0, 0, 0, 0, 0, 0, 0, 0x80}, {2, 0, 0, 0}}));
  });
  TMySqlSession session;
  ASSERT_EQ(Connect(server, session).errorCode, -1);
  session.Query("UPDATE t SET v = 1");
  EXPECT_EQ(session.affectedRows, UINT64_MAX);
  EXPECT_EQ(session.insertId, uint64_t{1} << 63);
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

// What a MariaDB server sends for one session: greeting, login OK, a query with two columns and
// two rows, an OK with affected rows and info, and an error packet.
TBytes RecordedServerStream() {
  using ::velmora::testing::Packet;
  // The name supplies its own length byte, which works as a one-byte prefix for names below 251
  // bytes.
  const auto column = [](const std::string& name) {
    return Concat({{3}, Bytes("def"), {8}, Bytes("velmora_"), {1}, Bytes("t"), {1}, Bytes("t"),
                   {Byte(name.size())}, Bytes(name), {Byte(name.size())}, Bytes(name), {12},
                   {33, 0, 11, 0, 0, 0, 253, 0, 0, 0, 0, 0}});
  };
  // The numbering starts afresh with each command: the client's query is 0 and the reply begins at
  // 1. In the second row 0xFB stands for NULL. The info text of the update is prefixed with its
  // length, 40, and the error code is 0x0428 = 1064.
  return ::velmora::testing::Concat({
      Packet(Handshake("10.11.6-MariaDB", kModernServer, kScramble, "mysql_native_password"), 0),
      Packet(OkPacket(), 2),
      Packet({2}, 1),
      Packet(column("id"), 2),
      Packet(column("name"), 3),
      Packet({0xFE, 0, 0, 0x22, 0}, 4),
      Packet(Concat({{1}, Bytes("1"), {5}, Bytes("ciorb")}), 5),
      Packet(Concat({{1}, Bytes("2"), {0xFB}}), 6),
      Packet({0xFE, 0, 0, 0x22, 0}, 7),
      Packet(Concat({{0, 2, 0, 0x22, 0, 0, 0, 40}, Bytes("Rows matched: 2  Changed: 2  Warnings: 0")}), 1),
      Packet(Concat({{0xFF, 0x28, 0x04}, Bytes("#42000You have an error in your SQL syntax")}), 1),
  });
}

// Drives the recorded session; anything that goes wrong must be the client's own error.
void ReplaySession(const TBytes& serverBytes) {
  MemoryIOHandler handler(serverBytes);
  TSSLOptions ssl;
  ssl.SetEnabled(true);
  TMySqlSession session;
  session.SetIOHandler(&handler);
  session.SetSSLOptions(&ssl);
  session.connectTimeout = 1;
  try {
    session.Connect(u"db", u"kiosk", 0, u"", 0, u"canteen", rtl::UTF8ToString(kPassword));
    session.Query("SELECT id, name FROM t");
    // A damaged reply may parse as a statement without columns; then there is no result to read.
    if (session.fieldCount > 0) {
      session.status = msUseResult;
      TMySqlResultSet result(&session);
      // At most 16 rows are fetched, so a damaged stream cannot keep this loop busy; ClearBuffer
      // then deals with the rest.
      for (int rows = 0; rows < 16 && result.Fetch(&result.Binds()); ++rows) {
      }
      result.ClearBuffer();
    }
    session.Query("UPDATE t SET name = name");
    // With an intact stream this statement meets the recorded error packet, so even a good replay
    // ends in the handler for EMySqlException.
    session.Query("SELEC 1");
  } catch (const EMySqlException&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not the client's error: " << e.what();
  }
}

// The recorded stream cut at every offset, and with every byte flipped in turn, ends in the
// client's error or a result; never in a crash, a hang or another exception.
TEST(MySqlSessionHostile, TruncatedAndFlippedSessionStreams) {
  const TBytes stream = RecordedServerStream();
  // Starts with an empty stream and stops one byte short of the whole, which
  // RecordedSessionReplays covers.
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ReplaySession(TBytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
  for (std::size_t at = 0; at < stream.size(); ++at) {
    SCOPED_TRACE("byte " + std::to_string(at) + " flipped");
    TBytes flipped = stream;
    // Inverts all eight bits, so markers change their meaning: the 0x00 of an OK packet becomes
    // the 0xFF of an error packet.
    flipped[at] ^= 0xFF;
    ReplaySession(flipped);
  }
}

// The unflipped stream is a working session: rows, counters and the server's error text.
TEST(MySqlSessionHostile, RecordedSessionReplays) {
  // Gives the test above its value: if the recording already failed at login, the damaged copies
  // would pass without reaching the code for rows, counters and errors.
  MemoryIOHandler handler(RecordedServerStream());
  TSSLOptions ssl;
  ssl.SetEnabled(true);
  TMySqlSession session;
  session.SetIOHandler(&handler);
  session.SetSSLOptions(&ssl);
  session.Connect(u"db", u"kiosk", 0, u"", 0, u"canteen", rtl::UTF8ToString(kPassword));
  session.Query("SELECT id, name FROM t");
  ASSERT_EQ(session.fieldCount, 2);
  session.status = msUseResult;
  TMySqlResultSet result(&session);
  ASSERT_TRUE(result.Fetch(&result.Binds()));
  ASSERT_TRUE(result.Fetch(&result.Binds()));
  EXPECT_TRUE(result.Binds().Items[1].IsNull);
  // The third Fetch reads the end of the rows, which frees the session for the next query.
  EXPECT_FALSE(result.Fetch(&result.Binds()));
  session.Query("UPDATE t SET name = name");
  EXPECT_EQ(session.affectedRows, 2u);
  EXPECT_EQ(session.info, u"Rows matched: 2  Changed: 2  Warnings: 0");
  try {
    session.Query("SELEC 1");
    ADD_FAILURE() << "no error";
  } catch (const EMySqlException& e) {
    EXPECT_EQ(e.ErrorCode(), 1064);
    // The SQL state with its leading # stays part of the message.
    EXPECT_EQ(std::string(e.what()), "#42000You have an error in your SQL syntax");
  }
}

}  // namespace
}  // namespace velmora::dac
