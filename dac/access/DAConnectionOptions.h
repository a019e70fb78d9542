#pragma once
// The connection component's option objects (server-neutral options and the pool settings)
// and the text form in which the component stores its password.

#include "dac/core/MemData.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

class TCustomDAConnection;

// DefaultSortType is published by name.
VELMORA_ENUM_TYPE(TSortType, stCaseSensitive, stCaseInsensitive, stBinary)

// Server-neutral connection options. Those the provider connection needs reach it as
// property ids (19, 27, 28, 34, 47) when they change and the owner has a provider connection.
class TDAConnectionOptions : public rtl::TPersistent {
  VELMORA_CLASS(TDAConnectionOptions, rtl::TPersistent)

 public:
  // The owner outlives its options (it owns them).
  explicit TDAConnectionOptions(TCustomDAConnection* Owner);

  bool KeepDesignConnected() const { return FKeepDesignConnected; }
  void SetKeepDesignConnected(bool Value) { FKeepDesignConnected = Value; }
  bool DisconnectedMode() const { return FDisconnectedMode; }
  // A change disconnects the owner first.
  void SetDisconnectedMode(bool Value);
  bool LocalFailover() const { return FLocalFailover; }
  void SetLocalFailover(bool Value) { FLocalFailover = Value; }
  TSortType DefaultSortType() const { return FDefaultSortType; }
  void SetDefaultSortType(TSortType Value);
  bool EnableBCD() const { return FEnableBCD; }
  void SetEnableBCD(bool Value);
  bool EnableFMTBCD() const { return FEnableFMTBCD; }
  void SetEnableFMTBCD(bool Value);
  bool AllowImplicitConnect() const { return FAllowImplicitConnect; }
  void SetAllowImplicitConnect(bool Value) { FAllowImplicitConnect = Value; }
  bool UuidWithBraces() const { return FUuidWithBraces; }
  void SetUuidWithBraces(bool Value);

  // AllowImplicitConnect, KeepDesignConnected, DisconnectedMode, LocalFailover,
  // DefaultSortType; a provider's options class publishes them from its own table.
  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  // Into another TDAConnectionOptions every option but DefaultSortType, through the
  // setters where they reach the provider; any other destination raises.
  void AssignTo(rtl::TPersistent* Dest) override;
  TCustomDAConnection* Owner() const { return FOwner; }

 private:
  void passToProvider(Integer Prop, const rtl::Variant& Value);

  bool FKeepDesignConnected = true;
  bool FDisconnectedMode = false;
  bool FLocalFailover = false;
  TSortType FDefaultSortType = stCaseSensitive;
  bool FEnableBCD = false;
  bool FEnableFMTBCD = false;
  bool FAllowImplicitConnect = true;
  bool FUuidWithBraces = true;
  TCustomDAConnection* FOwner;

  friend class TDBAccessUtils;
};

// Settings of the connection pool; ConnectionLifetime is in milliseconds.
class TPoolingOptions : public rtl::TPersistent {
  VELMORA_CLASS(TPoolingOptions, rtl::TPersistent)

 public:
  explicit TPoolingOptions(TCustomDAConnection* Owner);

  Integer MaxPoolSize() const { return FMaxPoolSize; }
  void SetMaxPoolSize(Integer Value) { FMaxPoolSize = Value; }
  Integer MinPoolSize() const { return FMinPoolSize; }
  void SetMinPoolSize(Integer Value) { FMinPoolSize = Value; }
  Integer ConnectionLifetime() const { return FConnectionLifetime; }
  void SetConnectionLifetime(Integer Value) { FConnectionLifetime = Value; }
  bool Validate() const { return FValidate; }
  void SetValidate(bool Value) { FValidate = Value; }

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  // Copies the four settings into another TPoolingOptions; any other destination raises.
  void AssignTo(rtl::TPersistent* Dest) override;
  TCustomDAConnection* Owner() const { return FOwner; }

 private:
  TCustomDAConnection* FOwner;
  Integer FMaxPoolSize = 100;
  Integer FMinPoolSize = 0;
  Integer FConnectionLifetime = 0;
  bool FValidate = false;
};

// Stored password (obfuscation, not protection; see StoredPasswordText): the password's
// UTF-16LE bytes, each complemented, as upper-case hexadecimal text, four characters a
// character ("a" gives "9EFF"). Stored forms and saved logins rely on exactly this text.
String EncryptPassword(const String& Password);
String DecryptPassword(const String& Text);

}  // namespace velmora::dac
