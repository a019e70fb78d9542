/*
 * Carries MySQL settings from property values to pooled connections. SetProp stores a setting
 * under its property id, Equals tells whether two parameter sets are interchangeable, and AssignTo
 * copies one set into another. For a new connection the pool's InitConnection plays the stored
 * settings back under the same ids. A new setting that matters to a session therefore needs a line
 * in each of these four methods.
 */
#include "dac/mysql/MyConnectionPool.h"

#include "dac/net/CRVio.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Variant;

// The list is created with the object and is never replaced, only its text changes, so EmbParams()
// can hand out a reference without a null check.
TMyConnectionParameters::TMyConnectionParameters() : FEmbParams(std::make_unique<rtl::TStringList>()) {}

TMyConnectionParameters::~TMyConnectionParameters() = default;

// Gives a fresh set with default values, not a copy of this one; copying is the work of AssignTo.
std::unique_ptr<TCRConnectionParameters> TMyConnectionParameters::Create() const {
  return std::make_unique<TMyConnectionParameters>();
}

// Copies only the text, so the caller keeps its list and may change or free it afterwards. A null
// list empties the stored one.
void TMyConnectionParameters::SetEmbParams(rtl::TStrings* Value) {
  FEmbParams->SetText(Value != nullptr ? Value->Text() : String());
}

// Handles the ids this class knows and returns true for them; any other id goes to the base, whose
// answer is passed on. Enumerations arrive as their ordinal numbers and are cast back, so the
// value has to be a valid ordinal of its type. The HTTP and proxy values go into option objects
// that come from the base.
bool TMyConnectionParameters::SetProp(TPropId Prop, const Variant& Value) {
  switch (Prop) {
    case prConnectionTimeout: ConnectionTimeout = Value.AsInteger(); return true;
    case prIsolationLevel: IsolationLevel = Value.AsInteger(); return true;
    case prDatabase: Database = Value.AsString(); return true;
    case prPort: Port = Value.AsInteger(); return true;
    case prHttpUrl: HttpOptions().SetUrl(Value.AsString()); return true;
    case prHttpUsername: HttpOptions().SetUsername(Value.AsString()); return true;
    case prHttpPassword: HttpOptions().SetPassword(Value.AsString()); return true;
    case prHttpTrustServerCertificate: HttpOptions().SetTrustServerCertificate(Value.AsBoolean()); return true;
    case prProxyHostname: ProxyOptions().SetHostname(Value.AsString()); return true;
    case prProxyPort: ProxyOptions().SetPort(Value.AsInteger()); return true;
    case prProxyUsername: ProxyOptions().SetUsername(Value.AsString()); return true;
    case prProxyPassword: ProxyOptions().SetPassword(Value.AsString()); return true;
    case prProxySocksVersion: ProxyOptions().SetSocksVersion(static_cast<TCRSocksVersion>(Value.AsInteger())); return true;
    case prProxyResolveDNS: ProxyOptions().SetResolveDNS(Value.AsBoolean()); return true;
    case prSSLCA: SSLCA = Value.AsString(); return true;
    case prSSLCert: SSLCert = Value.AsString(); return true;
    case prSSLKey: SSLKey = Value.AsString(); return true;
    case prSSLCipher: SSLCipherList = Value.AsString(); return true;
    case prIPVersion: IPVersion = static_cast<TIPVersion>(Value.AsInteger()); return true;
    case prUseUnicode: UseUnicode = Value.AsBoolean(); return true;
    case prCompress: Compress = Value.AsBoolean(); return true;
    case prCharset: Charset = Value.AsString(); return true;
    case prProtocol: Protocol = static_cast<TMyProtocol>(Value.AsInteger()); return true;
    // White space around the text is cut off here, so a value of blanks alone gives an empty text,
    // while SetEmbParams takes its text as it stands.
    case prEmbParams: FEmbParams->SetText(rtl::Trim(Value.AsString())); return true;
    case prEmbedded: Embedded = Value.AsBoolean(); return true;
    case prDirect: Direct = Value.AsBoolean(); return true;
    case prInteractive: Interactive = Value.AsBoolean(); return true;
    case prLocalInfile: LocalInfile = Value.AsBoolean(); return true;
    default: return TCRConnectionParameters::SetProp(Prop, Value);
  }
}

// The base comparison runs first and a difference there ends the test. Texts have to match to the
// letter: databases "Shop" and "shop" make two different sets even where the server treats them as
// one, which at worst costs an additional session.
bool TMyConnectionParameters::Equals(const TCRConnectionParameters* ConnectionParameters) const {
  if (!TCRConnectionParameters::Equals(ConnectionParameters)) return false;
  const auto* other = dynamic_cast<const TMyConnectionParameters*>(ConnectionParameters);
  if (other == nullptr) return true;
  // Every setting that decides where a session goes or how it talks is compared exactly.
  return Database == other->Database && Port == other->Port && ConnectionTimeout == other->ConnectionTimeout &&
         Compress == other->Compress && UseUnicode == other->UseUnicode && Charset == other->Charset &&
         Protocol == other->Protocol && Embedded == other->Embedded && Interactive == other->Interactive && LocalInfile == other->LocalInfile &&
         IsolationLevel == other->IsolationLevel && Direct == other->Direct && IPVersion == other->IPVersion &&
         SSLCipherList == other->SSLCipherList && SSLCA == other->SSLCA && SSLKey == other->SSLKey &&
         SSLCert == other->SSLCert;
}

// The MySQL fields are copied only when the target is of this class or derived from it; the cast
// gives null for any other target.
void TMyConnectionParameters::AssignTo(rtl::TPersistent* Dest) {
  if (auto* dest = dynamic_cast<TMyConnectionParameters*>(Dest)) {
    dest->Database = Database;
    dest->Port = Port;
    dest->ConnectionTimeout = ConnectionTimeout;
    dest->Compress = Compress;
    dest->UseUnicode = UseUnicode;
    dest->Charset = Charset;
    dest->Protocol = Protocol;
    dest->Embedded = Embedded;
    dest->Direct = Direct;
    dest->IPVersion = IPVersion;
    dest->Interactive = Interactive;
    dest->LocalInfile = LocalInfile;
    dest->IsolationLevel = IsolationLevel;
    dest->SSLCipherList = SSLCipherList;
    dest->SSLCA = SSLCA;
    dest->SSLKey = SSLKey;
    dest->SSLCert = SSLCert;
    // The target keeps its own list and receives the text, so the two objects can later change or
    // be destroyed independently.
    dest->FEmbParams->SetText(FEmbParams->Text());
  }
  // Stands outside the condition, so the base also gets to handle a target of another class.
  TCRConnectionParameters::AssignTo(Dest);
}

// Port 3306 and database shop add "Port=3306\rDatabase=shop\r". Each pair ends with a carriage
// return, so the next level can append without adding a separator first.
String TMyConnectionParameters::LoginInfoAsString() const {
  return TCRConnectionParameters::LoginInfoAsString() + rtl::Format(u"Port=%d\rDatabase=%s\r", {Port, Database});
}

// A class reference is the address of a template function, here made for TMySQLConnection seen as
// a TCRConnection, so the pool can work through the base type alone.
TCRConnectionClass TMyLocalConnectionPool::GetConnectionClass() const {
  return &ProviderClassOf<TCRConnection, TMySQLConnection>;
}

void TMyLocalConnectionPool::InitConnection(TCRConnection& Connection) {
  // The cast is not checked, so the pool has to be created with a TMyConnectionParameters.
  const auto& params = static_cast<const TMyConnectionParameters&>(*FConnectionParameters);
  Connection.SetProp(prDatabase, params.Database);
  Connection.SetProp(prConnectionTimeout, params.ConnectionTimeout);
  Connection.SetProp(prPort, params.Port);
  Connection.SetProp(prEmbedded, params.Embedded);
  Connection.SetProp(prDirect, params.Direct);
  // Enumerations travel as integers, the form in which SetProp of the parameters takes them too.
  Connection.SetProp(prIPVersion, static_cast<Integer>(params.IPVersion));
  Connection.SetProp(prCompress, params.Compress);
  Connection.SetProp(prUseUnicode, params.UseUnicode);
  Connection.SetProp(prCharset, params.Charset);
  Connection.SetProp(prProtocol, static_cast<Integer>(params.Protocol));
  Connection.SetProp(prInteractive, params.Interactive);
  Connection.SetProp(prLocalInfile, params.LocalInfile);
  Connection.SetProp(prIsolationLevel, params.IsolationLevel);
  Connection.SetIOHandler(params.IOHandler);
  Connection.SetProp(prSSLCipher, params.SSLCipherList);
  Connection.SetProp(prSSLCA, params.SSLCA);
  Connection.SetProp(prSSLKey, params.SSLKey);
  Connection.SetProp(prSSLCert, params.SSLCert);
  const THttpOptions& http = params.HttpOptions();
  Connection.SetProp(prHttpUrl, http.Url());
  Connection.SetProp(prHttpUsername, http.Username());
  Connection.SetProp(prHttpPassword, http.Password());
  Connection.SetProp(prHttpTrustServerCertificate, http.TrustServerCertificate());
  const TProxyOptions& proxy = params.ProxyOptions();
  Connection.SetProp(prProxyHostname, proxy.Hostname());
  Connection.SetProp(prProxyPort, proxy.Port());
  Connection.SetProp(prProxyUsername, proxy.Username());
  Connection.SetProp(prProxyPassword, proxy.Password());
  Connection.SetProp(prProxySocksVersion, static_cast<Integer>(proxy.SocksVersion()));
  Connection.SetProp(prProxyResolveDNS, proxy.ResolveDNS());
  // A property carries a value and not an object, so the list goes over as one text.
  Connection.SetProp(prEmbParams, params.EmbParams().Text());
  // Errors of the pooled connection go to the handler that was set on the parameters.
  Connection.FOnError = params.OnError;
  // Comes last, so the base finds the MySQL settings already in place.
  TCRLocalConnectionPool::InitConnection(Connection);
}

// The caller owns the new pool. Whatever set is passed here is the one InitConnection later casts
// to TMyConnectionParameters.
std::unique_ptr<TCRConnectionPool> TMyConnectionPoolManager::CreateConnectionPool(
    const TCRConnectionParameters& ConnectionParameters) {
  return std::make_unique<TMyLocalConnectionPool>(this, ConnectionParameters);
}

}  // namespace velmora::dac
