#pragma once
// Shared vocabulary of the provider layer: property ids, statement and cursor states,
// the fail-over signal and the callback shapes that components wire into providers.

#include "platform/rtl/Events.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

using rtl::Integer;
using rtl::String;

// Property ids: components pass every setting to a provider object as (id, Variant).
// Ids from 1001 belong to a server provider; so do 9, 36, 43, 80, 90, 103 and 114.
using TPropId = Integer;
constexpr TPropId prUsername = 1;
constexpr TPropId prPassword = 2;
constexpr TPropId prServer = 3;
constexpr TPropId prConnectionTimeout = 4;
constexpr TPropId prAutoCommit = 5;
constexpr TPropId prScanParams = 7;
constexpr TPropId prRowsAffected = 9;
constexpr TPropId prUniDirectional = 10;
constexpr TPropId prFetchRows = 11;
constexpr TPropId prFetchAll = 12;
constexpr TPropId prLongStrings = 14;
constexpr TPropId prFlatBuffers = 15;
constexpr TPropId prConvertEOL = 16;
constexpr TPropId prIndexFieldNames = 17;
constexpr TPropId prCompressBlobMode = 18;
constexpr TPropId prDisconnectedMode = 19;
constexpr TPropId prDisableParamScan = 20;
constexpr TPropId prQuoteNames = 21;
constexpr TPropId prIsolationLevel = 22;
constexpr TPropId prTransactionReadOnly = 23;
constexpr TPropId prDatabase = 24;
constexpr TPropId prPort = 25;
constexpr TPropId prMaxStringSize = 26;
constexpr TPropId prEnableBCD = 27;
constexpr TPropId prEnableFMTBCD = 28;
constexpr TPropId prCanReadParams = 29;
constexpr TPropId prReadOnly = 30;
constexpr TPropId prIsStoredProc = 31;
constexpr TPropId prIsSelectParams = 32;
constexpr TPropId prLockFetchAll = 33;
constexpr TPropId prDefaultSortType = 34;
constexpr TPropId prLastInsertId = 35;
constexpr TPropId prExtendedFieldsInfo = 37;
constexpr TPropId prDefaultValues = 38;
constexpr TPropId prFieldOrigins = 39;
constexpr TPropId prParamsDescribed = 40;
constexpr TPropId prRoAfterUpdate = 41;
constexpr TPropId prEncryptedFields = 42;
constexpr TPropId prUuidWithBraces = 47;
constexpr TPropId prUseHttp = 50;
constexpr TPropId prHttpUrl = 51;
constexpr TPropId prHttpUsername = 52;
constexpr TPropId prHttpPassword = 53;
constexpr TPropId prHttpTrustServerCertificate = 54;
constexpr TPropId prProxyHostname = 55;
constexpr TPropId prProxyPort = 56;
constexpr TPropId prProxyUsername = 57;
constexpr TPropId prProxyPassword = 58;
constexpr TPropId prProxySocksVersion = 59;
constexpr TPropId prProxyResolveDNS = 60;
constexpr TPropId prUseSSL = 61;
constexpr TPropId prSSLCA = 62;
constexpr TPropId prSSLCert = 63;
constexpr TPropId prSSLKey = 64;
constexpr TPropId prSSLCipher = 65;
constexpr TPropId prSSLIgnoreServerCertificateValidity = 66;
constexpr TPropId prSSLIgnoreServerCertificateConstraints = 67;
constexpr TPropId prSSLTrustServerCertificate = 68;
constexpr TPropId prSSLIgnoreServerCertificateInsecurity = 69;
constexpr TPropId prFullRefresh = 81;
constexpr TPropId prSetFieldsReadOnly = 82;
constexpr TPropId prKeyFields = 83;
constexpr TPropId prUpdatingTable = 84;
constexpr TPropId prKeySequence = 85;
constexpr TPropId prPrefetchedFields = 86;
constexpr TPropId prLiveBlockOnSmartFetch = 87;
constexpr TPropId prParamsProcessed = 88;
constexpr TPropId prCommandTimeout = 89;
constexpr TPropId prInsertAllSetFields = 91;
constexpr TPropId prNonBlocking = 92;
constexpr TPropId prBatchIters = 93;
constexpr TPropId prBatchOffset = 94;
constexpr TPropId prUseBlankValues = 95;

// An id the receiving class does not know is a programming error: EAssertionFailed whose
// message is the id in decimal.
[[noreturn]] void RaiseUnknownProp(TPropId Prop);

enum TCRIsolationLevel { ilReadCommitted, ilReadUnCommitted, ilRepeatableRead, ilIsolated, ilSnapshot, ilCustom };
enum TFieldOrigins { foNone, foField, foTableAndField, foTableAliasAndField };
enum TCompressBlobMode { cbNone, cbClient, cbServer, cbClientServer };
enum TParamDirection { pdUnknown, pdInput, pdOutput, pdInputOutput, pdResult };

enum TCommandType { ctUnknown, ctStatement, ctCursor };
// Later states compare greater.
enum TCursorState {
  csInactive,
  csOpen,
  csParsed,
  csPrepared,
  csBound,
  csExecuteFetchAll,
  csExecuting,
  csExecuted,
  csFetching,
  csFetchingAll,
  csFetched
};
enum TParsedSQLType {
  qtUnparsed,
  qtUnknown,
  qtSelect,
  qtCursor,
  qtInsert,
  qtUpdate,
  qtDelete,
  qtInsertReturning,
  qtUpdateReturning,
  qtExecuteBlock,
  qtCreate,
  qtDrop,
  qtSelectProc,
  qtSelectInto
};

// The kind of operation a lost connection interrupted; compared by order.
enum TConnLostCause {
  clUnknown,
  clExecute,
  clOpen,
  clRefresh,
  clApply,
  clServiceQuery,
  clTransStart,
  clConnectionApply,
  clConnect
};

// The repeat signal of fail-over: the connection was restored and the failed operation
// of ConnLostCause is to run again. Its message is empty.
class EFailOver : public rtl::Exception {
 public:
  explicit EFailOver(TConnLostCause ConnLostCause) : Exception(String()), FConnLostCause(ConnLostCause) {}
  String ClassName() const override { return u"EFailOver"; }
  TConnLostCause ConnLostCause() const { return FConnLostCause; }

 private:
  TConnLostCause FConnLostCause;
};

using TErrorProc = rtl::Event<void(rtl::Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute,
                                   Integer ReconnectAttempt, TConnLostCause& ConnLostCause)>;
using TInfoMessageProc = rtl::Event<void(rtl::Exception& E)>;
using TReconnectProc = rtl::Event<void()>;
using TBoolProc = rtl::Event<void(bool Value)>;
using TCRErrorProc = rtl::Event<void(rtl::Exception& E, bool& Fail)>;
using TBeforeFetchProc = rtl::Event<void(bool& Cancel)>;
using TAfterFetchProc = rtl::Event<void()>;
using TDataChangeProc = rtl::Event<void()>;
using TConnectProc = rtl::Event<void()>;
using TReadParamsProc = rtl::Event<void()>;
using TGetDBKeyListProc = rtl::Event<String(const String& TableName, const String& IndexName)>;
using TFillExtFieldsInfoProc = rtl::Event<void()>;
// The user's text for a pass of smart fetch; empty to let the generator write it.
using TGetSQLProc = rtl::Event<String()>;

inline constexpr const char16_t* SOperationNotSupported = u"Operation is not supported by the database";
inline constexpr const char16_t* SMustBeOverrided = u"Must be overrided";

}  // namespace velmora::dac
