/*
 * Runs the client side of the MySQL protocol over net: choosing a transport, logging in, sending
 * commands and reading replies. Connect reads the greeting before it negotiates flags, since these
 * depend on the server's capabilities, and ReadAuthResult then answers packets until the login is
 * accepted. A command may start only when status is msReady and no further result is announced, so
 * rows opened by ReadQueryResult must first be drained by FreeQuery or DiscardResults. Reply reads
 * wrapped in guardStream mark the stream broken when they fail for anything but a server error,
 * and from then on draining and the quit command are skipped.
 */
#include "dac/mysql/MySqlSession.h"

#include <algorithm>

#include "dac/mysql/MySqlAuth.h"
#include "dac/mysql/MySqlStmt.h"
#include "dac/mysql/MySqlVioPipe.h"
#include "dac/net/CRVioHttp.h"
#include "dac/net/CRVioTcp.h"
#include "dac/net/CRVioTcpSSL.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Streams.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Integer;

namespace {

constexpr uint32_t kAlwaysRequested = 0x3A285;
// These bits survive negotiation only when the server announces them too; the other requested bits
// are sent regardless.
constexpr uint32_t kServerDecided = CLIENT_COMPRESS | CLIENT_PROTOCOL_41 | CLIENT_SSL;
constexpr Integer kDefaultPort = 3306;
// A larger column count in a reply is rejected as malformed before it is narrowed to Integer.
constexpr Integer kMaxFieldCount = 0xFFFF;
constexpr Integer kLocalInfileChunk = 8192;
constexpr int kSwitchPayloadPreSecure = 24;

AnsiString Ansi(const String& text) { return rtl::StringToAnsi(text); }

[[noreturn]] void RaiseUnknownPacket(Byte first) {
  throw EMySqlException(0, rtl::Format(u"Unknown paket type: %s", {rtl::IntToStr(first)}));
}

[[noreturn]] void RaiseUnsupportedAuth(const String& plugin) {
  throw EMySqlException(0, rtl::Format(u"Unsupported auth method: %s", {plugin}));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The file named by LOAD DATA ... LOCAL INFILE '<name>' in sql, or empty.
AnsiString LocalInfileName(const AnsiString& sql) {
  AnsiString upper = sql;
  // Only ASCII letters change and the length stays the same, so an offset found in upper is valid
  // in sql too.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  std::size_t at = 0;
  while (at < upper.size() && IsBlank(upper[at])) ++at;
  // Only blanks may come before LOAD. Any other start gives an empty name, and sendLocalFile
  // refuses a file request when the name is empty.
  if (upper.compare(at, 4, "LOAD") != 0) return {};
  std::size_t local = upper.find("LOCAL", at);
  // LOCAL may turn up elsewhere in the text, so each occurrence is tried until one is followed by
  // blanks and INFILE.
  while (local != AnsiString::npos) {
    std::size_t next = local + 5;
    if (next < upper.size() && IsBlank(upper[next])) {
      while (next < upper.size() && IsBlank(upper[next])) ++next;
      if (upper.compare(next, 6, "INFILE") == 0) {
        next += 6;
        while (next < upper.size() && IsBlank(upper[next])) ++next;
        if (next >= sql.size() || (sql[next] != '\'' && sql[next] != '"')) return {};
        // The name is copied from sql, not from upper, because it must keep its case to match the
        // server's request.
        const char quote = sql[next];
        AnsiString name;
        for (std::size_t i = next + 1; i < sql.size(); ++i) {
          // A backslash is dropped and the character after it is taken as it stands, so 'a\\b'
          // gives a\b and an escaped quote does not end the name.
          if (sql[i] == '\\' && i + 1 < sql.size()) {
            name += sql[++i];
          } else if (sql[i] == quote) {
            // A doubled quote stands for one quote inside the name: 'it''s' gives it's.
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
              name += quote;
              ++i;
            } else {
              return name;
            }
          } else {
            name += sql[i];
          }
        }
        // The closing quote never came, so there is no name.
        return {};
      }
    }
    local = upper.find("LOCAL", local + 5);
  }
  return {};
}

}  // namespace

TMySqlSession::TMySqlSession() : FScrambleBuff(SCRAMBLE_LENGTH, 0) {}

// The statements are not owned and may outlive the session, so those still attached are told that
// it is gone.
TMySqlSession::~TMySqlSession() {
  for (TMySqlStmt* stmt : statements_) stmt->SessionClosed();
}

// ---- Connecting ----

void TMySqlSession::createVio(const String& unix_socket) {
  // The order of these tests matters: an IO handler with enabled SSL options wins whatever
  // protocolType says, and enabled HTTP options are looked at before plain TCP, which serves only
  // the default and TCP protocols.
  if (FIOHandler != nullptr && FSSLOptions != nullptr && FSSLOptions->Enabled()) {
    net.Setvio(std::make_unique<TCRVioHandler>(host, port, FIOHandler, FHttpOptions, FProxyOptions, FSSLOptions,
                                               FSSHOptions, FIPVersion));
    hostInfo = host + u" via " + FIOHandler->ClassName();
  } else if (protocolType == MYSQL_PROTOCOL_SSL && FHttpOptions != nullptr && FHttpOptions->Enabled()) {
    throw EMySqlException(CR_WRONG_PROTOCOL, u"Can't create SSL connection via HTTP");
  } else if (protocolType == MYSQL_PROTOCOL_SSL) {
    const auto path = [](const String& name) { return rtl::StringReplace(name, u"\\", u"/", rtl::rfReplaceAll); };
    // SSL options are not required for this protocol; without them the transport gets empty texts.
    const bool haveOptions = FSSLOptions != nullptr;
    net.Setvio(std::make_unique<TCRVioTcpSSL>(host, port, haveOptions ? path(FSSLOptions->Key()) : String(),
                                              haveOptions ? path(FSSLOptions->Cert()) : String(),
                                              haveOptions ? path(FSSLOptions->CA()) : String(), String(),
                                              haveOptions ? FSSLOptions->Cipher() : String(), FIPVersion));
    hostInfo = host + u" via SSL";
  } else if (protocolType == MYSQL_PROTOCOL_PIPE) {
    net.Setvio(std::make_unique<TMySqlVioPipe>(host, unix_socket, port));
    hostInfo = host + u" via pipes";
  } else if (FHttpOptions != nullptr && FHttpOptions->Enabled()) {
    net.Setvio(std::make_unique<TCRVioHttp>(FIOHandler, FIPVersion, port, host, FProxyOptions, FHttpOptions));
    hostInfo = host + u" via HTTP";
  } else if (protocolType == MYSQL_PROTOCOL_DEFAULT || protocolType == MYSQL_PROTOCOL_TCP) {
    net.Setvio(std::make_unique<TCRVioTcp>(FProxyOptions, u"MySQL", host, port, FIPVersion));
    hostInfo = host + u" via TCP/IP";
  } else {
    throw EMySqlException(CR_WRONG_PROTOCOL);
  }
}

// A host, port, user or password given here is stored in the session's fields, so a later call may
// leave it out and reuse it.
void TMySqlSession::Connect(const String& host_, const String& user_, uint32_t clientflag,
                            const String& unix_socket, Integer port_, const String& db, const String& passwd) {
  host = host_.empty() ? host : host_;
  if (host.empty()) host = u"localhost";
  port = port_ != 0 ? port_ : port;
  if (port == 0) port = kDefaultPort;
  if (!user_.empty()) user = user_;
  if (!passwd.empty()) password = passwd;
  // Kept apart from the database field, which changes only once the name has been written into the
  // login packet.
  const String databaseName = db.empty() ? database : db;
  serverStatus = 2;
  // The marks left by an earlier connection are cleared here; a remaining FStreamBroken would stop
  // draining, and a remaining FIsClosed would turn Close into a no-op.
  FIsSecure = false;
  FStreamBroken = false;
  FIsClosed = false;
  status = msReady;

  createVio(unix_socket);
  TCRVio* vio = net.vio();
  vio->SetTimeout(connectTimeout);
  try {
    vio->Connect();
  } catch (const EMySqlException&) {
    throw;
  } catch (const rtl::Exception& e) {
    // Errors from a TCRVioHandler pass through unchanged. Those of the other transports become a
    // host error, which prefers the transport's own text to the exception's.
    if (dynamic_cast<TCRVioHandler*>(vio) != nullptr) throw;
    const String text = !vio->LastError().empty() ? vio->LastError() : e.Message();
    throw EMySqlException(CR_CONN_HOST_ERROR, text, {host, 10061});
  }
  net.SetSkipUTF8Check(true);
  net.NewCommand();
  readHandshake();

  const uint32_t flags = negotiateFlags(clientflag);
  writeClientHeader(flags);
  // The switch to TLS takes two steps: the bare header goes out in plain text, the transport turns
  // secure, and the header is written again as the start of the full login packet. User name and
  // password are thus written only after the switch.
  if (flags & CLIENT_SSL) {
    auto* handler = dynamic_cast<TCRVioHandler*>(vio);
    auto* tls = dynamic_cast<TCRVioTcpSSL*>(vio);
    // Without a transport that can switch to TLS the session must not go on in plain text.
    if (handler == nullptr && tls == nullptr) throw EMySqlException(CR_SSL_CONNECTION_ERROR);
    net.Send();
    try {
      if (handler != nullptr)
        handler->SetIsSecure(true);
      else
        tls->SetIsSecure(true);
    } catch (const EMySqlException&) {
      throw;
    } catch (const rtl::Exception& e) {
      throw EMySqlException(CR_SSL_CONNECTION_ERROR, !vio->LastError().empty() ? vio->LastError() : e.Message());
    }
    // Set only after the switch succeeded, because the authentication code relies on it before
    // writing a clear password.
    FIsSecure = true;
    writeClientHeader(flags);
  }
  net.SetSkipUTF8Check(false);
  // Protocol41 tests these flags together with the server's, so they must be stored before replies
  // are parsed.
  FClientFlag = flags;

  const AnsiString passwordBytes = Ansi(password);
  net.WriteString(Ansi(user));
  writeAuthResponse(passwordBytes);
  if (serverCapabilities & CLIENT_CONNECT_WITH_DB) {
    net.WriteString(Ansi(databaseName));
    database = databaseName;
  }
  // Names the plugin whose response was just written, so the server can tell whether it must ask
  // for a switch.
  if ((serverCapabilities & CLIENT_PLUGIN_AUTH) && !FAuthPluginName.empty()) net.WriteString(Ansi(FAuthPluginName));
  net.Send();
  ReadAuthResult(passwordBytes);
  // The login exchange itself is not compressed, so this must wait until the server has accepted
  // it.
  net.SetCompress((flags & CLIENT_COMPRESS) != 0);
}

// Reads the greeting in stages, because a short one may end after the first 8 scramble bytes or
// after the low capability word. Scramble bytes that do not arrive stay zero.
void TMySqlSession::readHandshake() {
  net.ReceiveRow();
  const Byte protocolVersion = net.ReadByte();
  if (protocolVersion != 10) throw EMySqlException(CR_VERSION_ERROR, String(), {int{protocolVersion}, 10});
  serverVersion = rtl::AnsiToString(net.ReadString());
  threadId = net.ReadInt32();
  FScrambleBuff.assign(SCRAMBLE_LENGTH, 0);
  net.ReadBytes(FScrambleBuff.data(), 0, 8);
  const Integer afterPart1 = net.GetPosition();
  serverCapabilities = 0;
  if (net.Remaining() > 2) {
    // Offsets from afterPart1: byte 0 is skipped, 1-2 hold the low capabilities, 3 the language,
    // 4-5 the status, 6-7 the high capabilities, 8 the scramble length, and the second scramble
    // part starts at 19.
    net.SetPosition(afterPart1 + 1);
    serverCapabilities = net.ReadInt16();
  }
  if (net.GetLength() - afterPart1 < 18) return;
  FServerLanguage = net.ReadByte();
  serverStatus = static_cast<int16_t>(net.ReadInt16());
  serverCapabilities |= static_cast<uint32_t>(net.ReadInt16()) << 16;
  const Integer authDataLength = (serverCapabilities & CLIENT_PLUGIN_AUTH) ? net.ReadByte() : 21;
  net.SetPosition(afterPart1 + 19);
  // An announced length of 21 gives max(13, 13) = 13 bytes: 12 of scramble and a closing zero.
  // Smaller lengths still count as 13.
  const Integer part2 = std::max(13, authDataLength - 8);
  if (net.Remaining() < part2) {
    // An announced length past the packet end is a broken handshake, not a short scramble.
    if (serverCapabilities & CLIENT_PLUGIN_AUTH) throw EMySqlException(CR_MALFORMED_PACKET);
    return;
  }
  const Integer kept = std::min(part2 - 1, SCRAMBLE_LENGTH - 8);
  net.ReadBytes(FScrambleBuff.data(), 8, kept);
  // Steps over the closing zero and any scramble bytes beyond the buffer, so that the plugin name
  // is read from its first character.
  net.SetPosition(net.GetPosition() + part2 - kept);
  FAuthPluginName = u"mysql_native_password";
  if (serverCapabilities & CLIENT_PLUGIN_AUTH) FAuthPluginName = rtl::AnsiToString(net.ReadString());
}

uint32_t TMySqlSession::negotiateFlags(uint32_t clientflag) const {
  uint32_t flags = FClientFlag | clientflag | kAlwaysRequested;
  // The server may ask for any file it likes; offer uploads only when they were enabled.
  if (!FLocalInfile) flags &= ~CLIENT_LOCAL_FILES;
  if (protocolType == MYSQL_PROTOCOL_SSL) flags |= CLIENT_SSL;
  flags |= CLIENT_PLUGIN_AUTH | CLIENT_CONNECT_WITH_DB;
  // Remembered before the mask below can clear the bit; otherwise a server without TLS would
  // quietly get a plain connection. A missing compression bit, by contrast, is simply dropped.
  const bool wantSsl = (flags & CLIENT_SSL) != 0;
  flags = (flags & ~kServerDecided) | (flags & serverCapabilities & kServerDecided);
  if (wantSsl && !(serverCapabilities & CLIENT_SSL)) throw EMySqlException(CR_SSL_CONNECTION_ERROR);
  return flags;
}

void TMySqlSession::writeClientHeader(uint32_t flags) {
  // Connect calls this a second time after the TLS switch, so the packet is built from scratch
  // each time.
  net.Clear();
  if (flags & CLIENT_PROTOCOL_41) {
    net.WriteInt32(flags);
    net.WriteInt32(MAX_ALLOWED_PACKET);
    const uint16_t charsetId = GetCharsetID(charset);
    // One byte holds the character set; an id of 0 is replaced by 8.
    net.WriteByte(static_cast<Byte>(charsetId != 0 ? charsetId : 8));
    // Reserved zero bytes, which put the user name at the offset where the server expects it.
    net.Fill(0, 23);
  } else {
    net.WriteInt16(static_cast<uint16_t>(flags));
    net.WriteInt24(MAX_ALLOWED_PACKET & 0xFFFF);
  }
}

// The closing zero belongs to the answer, so callers that write a length must count it.
void TMySqlSession::writeClearPassword(const AnsiString& password) {
  net.WriteBytes(password.data(), 0, static_cast<Integer>(password.size()));
  net.WriteByte(0);
}

// Writes the password part of the login packet. With CLIENT_SECURE_CONNECTION a length byte comes
// first; without it the old scramble is written bare.
void TMySqlSession::writeAuthResponse(const AnsiString& password) {
  FAwaitingPublicKey = false;
  if (!(serverCapabilities & CLIENT_SECURE_CONNECTION)) {
    if (password.empty())
      net.WriteByte(0);
    else
      net.WriteBytes(OldScramble(password, FScrambleBuff));
    return;
  }
  // An empty password is a zero length whatever the plugin, and nothing is scrambled.
  if (password.empty()) {
    net.WriteByte(0);
    return;
  }
  switch (AuthPluginKind(FAuthPluginName)) {
    case TMyAuthPluginKind::Native:
      net.WriteByte(SCRAMBLE_LENGTH);
      net.WriteBytes(NativeScramble(password, FScrambleBuff));
      break;
    case TMyAuthPluginKind::CachingSha2:
      net.WriteByte(32);
      net.WriteBytes(CachingSha2Scramble(password, FScrambleBuff));
      break;
    case TMyAuthPluginKind::Old:
      net.WriteByte(OLD_SCRAMBLE_LENGTH);
      // The length byte already delimits the scramble, so exactly that many bytes are written,
      // while other callers send the whole result.
      net.WriteBytes(OldScramble(password, FScrambleBuff), 0, OLD_SCRAMBLE_LENGTH);
      break;
    case TMyAuthPluginKind::Sha256:
      if (FIsSecure) {
        // The length includes the closing zero, so an 8-byte password is announced as 9.
        net.WriteByte(static_cast<Byte>(std::min<std::size_t>(password.size() + 1, 250)));
        writeClearPassword(password);
      } else {
        // A response of length 1 holding the byte 1 asks for the server's public key. The key
        // arrives in authMoreData, which accepts it only while FAwaitingPublicKey is set.
        net.WriteByte(1);
        net.WriteByte(1);
        FAwaitingPublicKey = true;
      }
      break;
    default:
      // Nothing to offer: the server switches to a plugin we know, or refuses.
      net.WriteByte(0);
      break;
  }
}

// The challenge is the rest of the switch request before its closing zero byte.
void TMySqlSession::readSwitchScramble(Integer needed) {
  // The plugin name has been read already. With 21 bytes left the challenge has 20; with none
  // left, rest is -1 and the check below fails.
  const Integer rest = net.Remaining() - 1;
  if (rest < needed) throw EMySqlException(CR_MALFORMED_PACKET);
  // Zeroed first, so a challenge shorter than the buffer leaves no bytes of the previous one
  // behind it.
  FScrambleBuff.assign(SCRAMBLE_LENGTH, 0);
  net.ReadBytes(FScrambleBuff.data(), 0, std::min(rest, SCRAMBLE_LENGTH));
}

void TMySqlSession::requireClearTextAllowed() const {
  if (FIsSecure || protocolType == MYSQL_PROTOCOL_PIPE) return;
  throw EMySqlException(CR_SSL_CONNECTION_ERROR,
                        rtl::Format(u"Authentication plugin %s sends the password in clear text and needs a TLS "
                                    u"connection or a local socket",
                                    {FAuthPluginName}));
}

// Each round handles one server packet and then receives the next, until an OK packet arrives.
// Other packet types are answered or raise an exception.
void TMySqlSession::ReadAuthResult(const AnsiString& password) {
  net.ReceiveRow();
  for (;;) {
    FPacketType = net.GetPacketType(true);
    const Byte first = net.GetLength() > 0 ? net.GetRow()[0] : 0;
    if (FPacketType == ptOK) return;
    // Without this capability no further exchange is supported, so anything but OK is an error.
    if (!(serverCapabilities & CLIENT_SECURE_CONNECTION)) RaiseUnknownPacket(first);
    switch (FPacketType) {
      case ptAuthSwitchResponse:
        // Skips the type byte. Reading the name leaves the position at the challenge, or for the
        // dialog plugin at its first question.
        net.SetPosition(1);
        FAuthPluginName = rtl::AnsiToString(net.ReadString());
        if (AuthPluginKind(FAuthPluginName) == TMyAuthPluginKind::Dialog) {
          // The dialog receives its own packets up to the final one, so receiving again here would
          // wait for a reply that is not coming.
          DialogAuth(password);
          return;
        }
        authSwitch(password);
        break;
      case ptAuthMoreData:
        authMoreData(password);
        break;
      case ptOldAuthSwitchRequest:
        net.Clear();
        // No challenge is read from this packet; the scramble already held is used again.
        net.WriteBytes(OldScramble(password, FScrambleBuff));
        net.Send();
        break;
      default:
        RaiseUnknownPacket(first);
    }
    net.ReceiveRow();
  }
}

void TMySqlSession::authSwitch(const AnsiString& password) {
  // A public key asked for under the previous plugin no longer counts once the server switches.
  FAwaitingPublicKey = false;
  switch (AuthPluginKind(FAuthPluginName)) {
    case TMyAuthPluginKind::Native:
      if (net.GetLength() == kSwitchPayloadPreSecure && net.Remaining() > 0 && net.GetRow()[net.GetPosition()] != 0) {
        // A pre-4.1.1 challenge: 4 bytes, then the scramble.
        const TBytes challenge(net.GetRow() + net.GetPosition(), net.GetRow() + net.GetLength());
        // The first challenge byte picks the answer: '*' means the old scramble, anything else the
        // native one.
        const bool old = challenge[0] == '*';
        if (challenge.size() < std::size_t{4} + (old ? OLD_SCRAMBLE_LENGTH : SCRAMBLE_LENGTH))
          throw EMySqlException(CR_MALFORMED_PACKET);
        // challenge is a copy, so building the answer in net cannot disturb it.
        net.Clear();
        if (old) {
          FScrambleBuff.assign(SCRAMBLE_LENGTH, 0);
          // The first 4 bytes are the prefix checked above, not part of the scramble.
          std::copy_n(challenge.begin() + 4, std::min<std::size_t>(SCRAMBLE_LENGTH, challenge.size() - 4),
                      FScrambleBuff.begin());
          net.WriteBytes(OldScramble(password, FScrambleBuff));
        } else {
          net.WriteBytes(PreSecureNativeScramble(password, challenge));
        }
      } else {
        readSwitchScramble(SCRAMBLE_LENGTH);
        net.Clear();
        if (password.empty()) {
          // No password is answered with an empty packet, as in the handshake response: the
          // server takes a scramble of the empty text for a wrong password.
          net.SendEmpty();
          // The empty packet is already on its way; falling through would send a second one.
          return;
        }
        net.WriteBytes(NativeScramble(password, FScrambleBuff));
      }
      break;
    case TMyAuthPluginKind::Old:
      readSwitchScramble(OLD_SCRAMBLE_LENGTH);
      net.Clear();
      net.WriteBytes(OldScramble(password, FScrambleBuff));
      break;
    case TMyAuthPluginKind::Sha256:
      readSwitchScramble(SCRAMBLE_LENGTH);
      net.Clear();
      if (password.empty()) {
        // An empty password is one zero byte here too, so no key is requested for it.
        net.WriteByte(0);
      } else if (FIsSecure) {
        writeClearPassword(password);
      } else {
        // Without TLS the password is withheld and the public key requested; authMoreData sends
        // the encrypted form.
        net.WriteByte(1);
        FAwaitingPublicKey = true;
      }
      break;
    case TMyAuthPluginKind::CachingSha2:
      readSwitchScramble(SCRAMBLE_LENGTH);
      net.Clear();
      // The plugin's own answer for no password: one zero byte.
      if (password.empty())
        net.WriteByte(0);
      else
        net.WriteBytes(CachingSha2Scramble(password, FScrambleBuff));
      break;
    default:
      RaiseUnsupportedAuth(FAuthPluginName);
  }
  net.Send();
}

void TMySqlSession::authMoreData(const AnsiString& password) {
  const TMyAuthPluginKind kind = AuthPluginKind(FAuthPluginName);
  // A two-byte packet carries a state after its type byte; a longer one can only be the public
  // key.
  if (kind == TMyAuthPluginKind::CachingSha2 && net.GetLength() == 2) {
    const Byte state = net.GetRow()[1];
    if (state == 3) return;  // fast authentication: the OK follows
    // The server wants the password itself: in clear text over TLS, otherwise encrypted with its
    // public key.
    if (state == 4) {
      net.Clear();
      if (FIsSecure) {
        writeClearPassword(password);
      } else {
        // This plugin's key request is the byte 2, whereas the Sha256 plugin uses 1.
        net.WriteByte(2);
        FAwaitingPublicKey = true;
      }
      net.Send();
      return;
    }
    RaiseUnknownPacket(1);
  }
  // A key is used only if this side asked for it; an unrequested one ends in the exception below.
  if ((kind == TMyAuthPluginKind::CachingSha2 || kind == TMyAuthPluginKind::Sha256) && FAwaitingPublicKey) {
    net.SetPosition(1);
    const AnsiString key = net.ReadString();
    bool oaep = true;
    if (kind == TMyAuthPluginKind::CachingSha2) {
      const TMySqlServerVersion v = ParseServerVersion(serverVersion);
      // For this plugin the padding depends on the server version: 5.7.30 and 8.0.4 give false,
      // 8.0.5 and 8.1.0 give true. The Sha256 plugin keeps true.
      oaep = v.Major > 8 || (v.Major == 8 && (v.Minor > 0 || v.Patch > 4));
    }
    // Reset before the answer goes out, so a second key packet is refused.
    FAwaitingPublicKey = false;
    net.Clear();
    net.WriteBytes(RsaEncryptedPassword(password, FScrambleBuff, key, oaep));
    net.Send();
    return;
  }
  RaiseUnknownPacket(1);
}

// Answers the server's questions one by one. The first follows the plugin name in the switch
// packet, and each later one starts its own packet with the type byte.
void TMySqlSession::DialogAuth(const AnsiString& password) {
  Byte questionType = net.ReadByte();
  for (;;) {
    if (questionType != 4 && questionType != 5)
      throw EMySqlException(0, rtl::Format(u"Authentication plugin %s reported error: %s",
                                           {FAuthPluginName, String(u"Unsupported dialog plugin question: ") +
                                                                 rtl::IntToStr(questionType)}));
    // Checked for each question and before the handler is called, so nobody is asked for an answer
    // that could not be sent.
    requireClearTextAllowed();
    const String question = rtl::AnsiToString(net.ReadString());
    String answer = rtl::AnsiToString(password);
    // The answer starts out as the password, which is what gets sent if there is no handler or it
    // leaves the text alone.
    if (FOnDialogAuthPlugin) FOnDialogAuthPlugin(question, answer);
    net.Clear();
    writeClearPassword(Ansi(answer));
    net.Send();
    net.ReceiveRow();
    questionType = net.ReadByte();
    // A leading zero byte is the OK packet, which ends the dialog and the login.
    if (questionType == 0) return;
  }
}

// ---- Commands ----

void TMySqlSession::WriteCommand(TServerCommand command) {
  // Results the server still holds would be read as the reply to this command.
  if (status != msReady || MoreResults()) throw EMySqlException(CR_COMMANDS_OUT_OF_SYNC);
  // Cleared so that a command whose reply sets neither does not show the previous command's
  // values.
  info.clear();
  affectedRows = 0;
  net.NewCommand();
  net.WriteByte(command);
}

// With skipCheck the reply stays unread and the caller must fetch it, as SendQuery leaves it to
// ReadQueryResult. Without a transport nothing happens.
void TMySqlSession::SimpleCommand(TServerCommand command, const TBytes* args, bool skipCheck) {
  if (net.vio() == nullptr) return;
  net.vio()->SetReceiveTimeout(commandTimeout);
  WriteCommand(command);
  if (args != nullptr) net.WriteOrSendBytes(args->data(), 0, static_cast<Integer>(args->size()));
  net.Send();
  if (!skipCheck) net.ReceiveRow();
}

void TMySqlSession::Query(const AnsiString& sql) {
  SendQuery(sql);
  ReadQueryResult();
}

void TMySqlSession::SendQuery(const AnsiString& sql) {
  // Noted before sending, because the server may answer with a file request that sendLocalFile
  // compares with this name.
  FLocalInfileName = LocalInfileName(sql);
  const TBytes text(sql.begin(), sql.end());
  SimpleCommand(scQuery, &text, true);
}

// The leading number of the reply decides: 0 is an OK packet with counts, -1 a request for a local
// file, and anything else the number of columns of a result set.
void TMySqlSession::ReadQueryResult() {
  serverStatus = 2;
  guardStream([&] { net.ReceiveRow(); });
  for (;;) {
    const int64_t count = guardStream([&] { return net.ReadFieldLength(); });
    if (count < -1 || count > kMaxFieldCount) {
      // This check runs outside guardStream, so the stream has to be marked broken by hand.
      FStreamBroken = true;
      throw EMySqlException(CR_MALFORMED_PACKET);
    }
    fieldCount = static_cast<Integer>(count);
    if (fieldCount == 0) {
      // The statement is finished, so a later reply must not be able to use its file name.
      FLocalInfileName.clear();
      guardStream([&] {
        affectedRows = net.ReadUnsignedFieldLength();
        insertId = net.ReadUnsignedFieldLength();
        // The fields after the two counts are optional, hence each is read only if enough bytes
        // remain.
        if ((Protocol41() || (serverCapabilities & CLIENT_TRANSACTIONS)) && net.Remaining() >= 2)
          serverStatus = static_cast<int16_t>(net.ReadInt16());
        if (Protocol41() && net.Remaining() >= 2) warningCount = static_cast<int16_t>(net.ReadInt16());
        // Servers send the info text with a length prefix.
        if (net.Remaining() > 0) {
          const int64_t length = net.ReadFieldLength();
          // A length beyond the packet end is cut to the bytes that are there.
          info = length > 0 ? rtl::AnsiToString(net.ReadString(static_cast<Integer>(std::min<int64_t>(length, net.Remaining()))))
                            : String();
        }
      });
      return;
    }
    if (fieldCount == -1) {
      const AnsiString fileName = net.ReadString();
      sendLocalFile(fileName);
      // sendLocalFile has left the server's final reply in net, so the loop parses it from the
      // start like any other.
      net.SetPosition(0);
      continue;
    }
    if (net.Remaining() > 0) extraInfo = guardStream([&] { return net.ReadFieldLength(); });
    // A temporary reader that only parses the column definitions; the rows stay unread on the
    // connection.
    TMySqlResultSet reader(this, 0, {});
    fields = reader.ReadFieldsInfo(fieldCount);
    // From here WriteCommand refuses new commands until the rows are drained.
    status = msGetResult;
    warningCount = 0;
    return;
  }
}

void TMySqlSession::sendLocalFile(const AnsiString& fileName) {
  // All three must hold: uploads enabled, a name found in our own statement, and the very same
  // bytes asked for by the server.
  const bool allowed = FLocalInfile && !FLocalInfileName.empty() && fileName == FLocalInfileName;
  // Cleared before the upload, so one statement permits at most one file request.
  FLocalInfileName.clear();
  net.Clear();
  if (!allowed) {
    // A refusal still has to finish the exchange: the server waits for the empty packet and then
    // replies. Only after that is the exception raised.
    net.SendEmpty();
    guardStream([&] { net.ReceiveRow(); });
    throw EMySqlException(CR_UNKNOWN_ERROR,
                          rtl::Format(u"LOAD DATA LOCAL INFILE request refused for file '%s'",
                                      {rtl::AnsiToString(fileName)}));
  }
  std::exception_ptr failure;
  try {
    rtl::TFileStream file(rtl::AnsiToString(fileName), rtl::fmOpenRead | rtl::fmShareDenyWrite);
    TBytes chunk(kLocalInfileChunk);
    for (;;) {
      const Integer n = file.Read(chunk.data(), kLocalInfileChunk);
      // An empty packet would mean the end of the upload, so none is sent here; an empty file
      // sends just the closing one.
      if (n <= 0) break;
      net.WriteBytes(chunk.data(), 0, n);
      net.Send();
    }
  } catch (const EMySqlException&) {
    // The connection failed in the middle of the upload, so the exchange cannot be completed.
    FStreamBroken = true;
    throw;
  } catch (...) {
    // The file failed, for instance on opening, but the connection still works. The error is held
    // back until the exchange is finished, which keeps the session usable.
    failure = std::current_exception();
  }
  // The upload always ends with an empty packet and the server's reply.
  net.Clear();
  net.SendEmpty();
  guardStream([&] { net.ReceiveRow(); });
  if (failure) std::rethrow_exception(failure);
}

void TMySqlSession::readEofStatus() {
  // One type byte, two of warnings and two of status make 5; a shorter packet leaves both values
  // as they were.
  if (net.GetLength() >= 5) {
    net.SetPosition(1);
    warningCount = static_cast<int16_t>(net.ReadInt16());
    serverStatus = static_cast<int16_t>(net.ReadInt16());
  }
}

void TMySqlSession::FreeQuery() {
  if (status == msReady) return;
  try {
    if (!FStreamBroken) {
      // With compression the packets are received in full; otherwise SkipRow reports just the
      // first byte and the length, which is enough to spot the end.
      if (net.Compress()) {
        do {
          guardStream([&] { net.ReceiveRow(); });
        } while (!(net.GetLength() <= 8 && net.GetLength() > 0 && net.GetRow()[0] == 0xFE));
      } else {
        Byte first = 0;
        Integer length = 0;
        do {
          length = guardStream([&] { return net.SkipRow(first); });
        } while (!(length <= 8 && length > 0 && first == 0xFE));
      }
      // The end of the rows tells whether another result follows.
      readEofStatus();
    }
  } catch (const EMySqlException& e) {
    // Reset on failure too, or WriteCommand would keep refusing commands because of a result
    // nobody can read.
    status = msReady;
    // An error ends the command's reply: no further result follows it.
    if (e.IsServerError()) serverStatus &= ~SERVER_MORE_RESULTS_EXISTS;
    throw;
  } catch (...) {
    status = msReady;
    throw;
  }
  status = msReady;
  if (FSkipPacket) {
    // Cleared before the read, so the extra packet is expected only once even if receiving it
    // fails.
    FSkipPacket = false;
    guardStream([&] { net.ReceiveRow(); });
  }
}

void TMySqlSession::DiscardResults() {
  FreeQuery();
  // Each pass reads one more reply, whose status tells whether another follows. A broken stream
  // ends the loop, as nothing more can be read from it.
  while (MoreResults() && !FStreamBroken) {
    ReadQueryResult();
    FreeQuery();
  }
}

void TMySqlSession::Close() {
  if (FIsClosed) return;
  FIsClosed = true;
  // This and the flag below are reset first because WriteCommand would otherwise refuse the quit
  // command.
  status = msReady;
  // Unread results die with the connection.
  serverStatus &= ~SERVER_MORE_RESULTS_EXISTS;
  if (net.vio() != nullptr && !FStreamBroken) {
    try {
      WriteCommand(scQuit);
      // No reply is awaited after quit.
      net.Send();
    } catch (const rtl::Exception&) {
      // The server may already be gone; the session closes either way.
    }
  }
  net.Close();
}

void TMySqlSession::SelectDb(const String& Database) {
  const AnsiString name = Ansi(Database);
  const TBytes args(name.begin(), name.end());
  SimpleCommand(scInitDb, &args, false);
  // Reached only if the command raised nothing, so a failed change keeps the old name.
  database = Database;
}

String TMySqlSession::Statistics() {
  SimpleCommand(scStatistics, nullptr, false);
  // The whole packet is the text, without a type byte or length in front.
  return rtl::AnsiToString(AnsiString(reinterpret_cast<const char*>(net.GetRow()), static_cast<std::size_t>(net.GetLength())));
}

// Receiving a reply is the whole test; its content is not looked at.
void TMySqlSession::Ping() { SimpleCommand(scPing, nullptr, false); }

}  // namespace velmora::dac
