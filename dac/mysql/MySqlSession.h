#pragma once
// One MySQL session: connecting and authenticating, sending commands and reading their replies.

#include <functional>
#include <memory>
#include <vector>

#include "dac/mysql/MyCall.h"
#include "dac/mysql/MySqlErrors.h"
#include "dac/mysql/MySqlNet.h"
#include "dac/mysql/MySqlResultSet.h"
#include "dac/net/CRVio.h"
#include "platform/rtl/Object.h"

namespace velmora::dac {

// Question in, answer out; the dialog plugin asks through it.
using TMyDialogAuthPluginEvent = std::function<void(const String& Question, String& Answer)>;

class TMySqlStmt;

class TMySqlSession : public rtl::TObject {
 public:
  TMySqlSession();
  ~TMySqlSession() override;

  // Empty texts and port 0 take the session's fields; raises EMySqlException.
  void Connect(const String& host, const String& user, uint32_t clientflag, const String& unix_socket,
               rtl::Integer port, const String& db, const String& passwd);

  void WriteCommand(TServerCommand command);
  void SimpleCommand(TServerCommand command, const TBytes* args, bool skipCheck);
  void ReadQueryResult();
  // Discards what is left of the pending result; further results of the command stay.
  void FreeQuery();
  // Discards the pending result and every further result of the command.
  void DiscardResults();
  // The server announced another result of the last command that has not been read.
  bool MoreResults() const { return (serverStatus & SERVER_MORE_RESULTS_EXISTS) != 0; }
  void Close();
  void SelectDb(const String& Database);
  String Statistics();
  void Ping();
  // The query command and its reply.
  void Query(const AnsiString& sql);
  // Sends the query command without reading the reply (ReadQueryResult reads it).
  void SendQuery(const AnsiString& sql);
  void SetIsUTF8(bool Value) { net.SetIsUTF8(Value); }

  bool Protocol41() const {
    return (serverCapabilities & CLIENT_PROTOCOL_41) != 0 && (FClientFlag & CLIENT_PROTOCOL_41) != 0;
  }
  bool SkipPacket() const { return FSkipPacket; }
  void SetSkipPacket(bool value) { FSkipPacket = value; }
  uint32_t ClientFlag() const { return FClientFlag; }
  void SetClientFlag(uint32_t value) { FClientFlag = value; }
  const String& AuthPluginName() const { return FAuthPluginName; }
  TIPVersion IPVersion() const { return FIPVersion; }
  void SetIPVersion(TIPVersion value) { FIPVersion = value; }
  // Transport settings; the session does not own them.
  void SetIOHandler(TCRIOHandler* value) { FIOHandler = value; }
  void SetHttpOptions(THttpOptions* value) { FHttpOptions = value; }
  void SetProxyOptions(TProxyOptions* value) { FProxyOptions = value; }
  void SetSSLOptions(TSSLOptions* value) { FSSLOptions = value; }
  void SetSSHOptions(TSSHOptions* value) { FSSHOptions = value; }
  void SetOnDialogAuthPlugin(TMyDialogAuthPluginEvent value) { FOnDialogAuthPlugin = std::move(value); }
  // Answers the server's LOCAL INFILE requests that follow our own LOAD DATA LOCAL statements.
  bool LocalInfile() const { return FLocalInfile; }
  void SetLocalInfile(bool value) { FLocalInfile = value; }
  // The transport finished its TLS handshake: passwords may go in clear text.
  bool IsSecure() const { return FIsSecure; }

  // The last error kept by the client interface, which reports failures by result.
  uint32_t FErrno = 0;
  String FError;
  bool FIsServerError = false;
  // The streaming result handed out by the client interface; not owned.
  TMySqlResultSet* FResultSet = nullptr;
  // The prepared statements made on this session (not owned); they are told when it goes.
  void AttachStatement(TMySqlStmt* stmt) { statements_.push_back(stmt); }
  void DetachStatement(TMySqlStmt* stmt) { std::erase(statements_, stmt); }

  TMySqlNet net;
  String host, user, password, database, serverVersion, hostInfo, info, charset;
  rtl::Integer port = 0;
  rtl::Integer connectTimeout = 0;
  rtl::Integer commandTimeout = 0;
  rtl::Integer threadId = 0;
  rtl::Integer serverStatus = 0;
  rtl::Integer warningCount = 0;
  TMySqlStatus status = msReady;
  MYSQL_PROTOCOL_TYPE protocolType = MYSQL_PROTOCOL_DEFAULT;
  uint32_t serverCapabilities = 0;
  TMySqlFieldInfos fields;
  uint64_t affectedRows = 0;
  uint64_t insertId = 0;
  int64_t extraInfo = 0;
  rtl::Integer fieldCount = 0;
  rtl::Integer FServerLanguage = 0;

 private:
  friend class TMySqlResultSet;
  friend class TMySqlStmt;

  std::vector<TMySqlStmt*> statements_;

  void createVio(const String& unix_socket);
  void readHandshake();
  uint32_t negotiateFlags(uint32_t clientflag) const;
  void writeClientHeader(uint32_t flags);
  void writeAuthResponse(const AnsiString& password);
  void ReadAuthResult(const AnsiString& password);
  void authSwitch(const AnsiString& password);
  void authMoreData(const AnsiString& password);
  // Takes the switch request's challenge, which must hold at least needed bytes (else 2027).
  void readSwitchScramble(rtl::Integer needed);
  // Refuses, before anything is sent, an exchange that would put the password on the wire
  // unencrypted while the connection is neither TLS nor a local socket.
  void requireClearTextAllowed() const;
  // Warning count and status word of the EOF packet in the current slot.
  void readEofStatus();
  void writeClearPassword(const AnsiString& password);
  void DialogAuth(const AnsiString& password);
  void sendLocalFile(const AnsiString& fileName);
  void rememberLocalInfile(const AnsiString& sql);
  // A read of the reply stream failed outside a server error: nothing more can be drained.
  template <typename F>
  auto guardStream(F&& read) -> decltype(read()) {
    try {
      return read();
    } catch (const EMySqlException& e) {
      if (!e.IsServerError()) FStreamBroken = true;
      throw;
    } catch (...) {
      FStreamBroken = true;
      throw;
    }
  }

  bool FSkipPacket = false;
  uint32_t FClientFlag = 0;
  TBytes FScrambleBuff;
  String FAuthPluginName;
  TMyPacketType FPacketType = ptUnknown;
  bool FIsClosed = false;
  bool FStreamBroken = false;
  bool FIsSecure = false;
  bool FLocalInfile = false;
  AnsiString FLocalInfileName;
  bool FAwaitingPublicKey = false;
  TIPVersion FIPVersion = ivIPv4;
  TCRIOHandler* FIOHandler = nullptr;
  THttpOptions* FHttpOptions = nullptr;
  TProxyOptions* FProxyOptions = nullptr;
  TSSLOptions* FSSLOptions = nullptr;
  TSSHOptions* FSSHOptions = nullptr;
  TMyDialogAuthPluginEvent FOnDialogAuthPlugin;
};

}  // namespace velmora::dac
