/*
 * Registers the keys that a MySQL connection string may hold. Each AddParam call ties a key and
 * its synonyms to a provider property id, a kind of value and a default. The two classes build on
 * each other: InitParams first calls the one it overrides and then adds its own keys, so the full
 * builder ends up with the base, common and MySQL server keys.
 */
#include "dac/mysql/MyConnectionString.h"

#include "dac/access/CRAccessTypes.h"
#include "dac/mysql/MySqlClasses.h"
#include "dac/net/CRVio.h"

namespace velmora::dac {

using rtl::Variant;

void TCustomMyConnectionStringBuilder::InitParams() {
  TCRConnectionStringBuilder::InitParams();
  // The synonyms in braces lead to the same property, so "UID=root" and "User ID=root" both set
  // prUsername.
  AddParam(ppNormal, u"User ID", {u"User", u"UID", u"User Name", u"UserName"}, prUsername,
           varConnectionStringString, String());
  AddParam(ppNormal, u"Password", {u"PWD"}, prPassword, varConnectionStringString, String());
  // The default of 15 belongs to the connection string; a TMyConnectionParameters object starts
  // with 0.
  AddParam(ppNormal, u"Connection Timeout", {u"ConnectionTimeout", u"Connect Timeout", u"ConnectTimeout"},
           prConnectionTimeout, varConnectionStringInteger, 15);
  AddParam(ppNormal, u"Use Unicode", {u"UseUnicode"}, prUseUnicode, varConnectionStringBoolean, false);
  AddParam(ppNormal, u"Character Set", {u"CharacterSet", u"Charset"}, prCharset, varConnectionStringString, String());
}

void TMyConnectionStringBuilder::InitParams() {
  TCustomMyConnectionStringBuilder::InitParams();
  AddParam(ppNormal, u"Data Source", {u"Host", u"Server"}, prServer, varConnectionStringString, String());
  AddParam(ppNormal, u"Database", {}, prDatabase, varConnectionStringString, String());
  // 3306 is the standard MySQL port. Here too the parameters object itself starts with 0.
  AddParam(ppNormal, u"Port", {}, prPort, varConnectionStringInteger, 3306);
  AddParam(ppNormal, u"Compress", {}, prCompress, varConnectionStringBoolean, false);
  // An enumeration key needs the type information as well, because its value is written as a name
  // such as mpDefault; the default is given as the ordinal.
  AddParam(ppNormal, u"Protocol", {}, prProtocol, varConnectionStringEnum, static_cast<Integer>(mpDefault),
           rtl::TypeInfoOf<TMyProtocol>());
  AddParam(ppNormal, u"Embedded", {}, prEmbedded, varConnectionStringBoolean, false);
  AddParam(ppNormal, u"IP Version", {u"IPVersion"}, prIPVersion, varConnectionStringEnum, static_cast<Integer>(ivIPv4),
           rtl::TypeInfoOf<TIPVersion>());
  AddParam(ppNormal, u"Interactive", {}, prInteractive, varConnectionStringBoolean, false);
  AddParam(ppNormal, u"SSL CA Cert", {u"SSL CACert"}, prSSLCA, varConnectionStringString, String());
  AddParam(ppNormal, u"SSL Cert", {}, prSSLCert, varConnectionStringString, String());
  AddParam(ppNormal, u"SSL Key", {}, prSSLKey, varConnectionStringString, String());
  // The spellings with "Chipher" are accepted on purpose of compatibility with strings that use
  // them: without these entries such strings would no longer set the cipher list.
  AddParam(ppNormal, u"SSL Cipher List", {u"SSL Cipher", u"SSL Chipher List", u"SSL CipherList", u"SSL ChipherList"},
           prSSLCipher, varConnectionStringString, String());
  AddParam(ppNormal, u"Http Url", {}, prHttpUrl, varConnectionStringString, String());
  AddParam(ppNormal, u"Http User Name", {u"Http Username"}, prHttpUsername, varConnectionStringString, String());
  AddParam(ppNormal, u"Http Password", {}, prHttpPassword, varConnectionStringString, String());
  AddParam(ppNormal, u"Http Trust Server Certificate", {u"HttpTrustServerCertificate"}, prHttpTrustServerCertificate,
           varConnectionStringBoolean, false);
  AddParam(ppNormal, u"Proxy Host Name", {u"Proxy Hostname"}, prProxyHostname, varConnectionStringString, String());
  AddParam(ppNormal, u"Proxy Port", {}, prProxyPort, varConnectionStringInteger, 0);
  AddParam(ppNormal, u"Proxy User Name", {u"Proxy Username"}, prProxyUsername, varConnectionStringString, String());
  AddParam(ppNormal, u"Proxy Password", {}, prProxyPassword, varConnectionStringString, String());
}

}  // namespace velmora::dac
