/*
 * Holds a connection component's server-neutral options and pool settings, and converts its
 * password to and from the stored text. Option setters keep the value in a field and, where the
 * provider connection needs it, forward it through passToProvider. Pool settings are only stored
 * here. Assigning one options object to another uses those same setters, so the target's provider
 * connection learns of the new values as well.
 */
#include "dac/access/DAConnectionOptions.h"

#include "dac/access/CRAccessConnection.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/net/CREncryption.h"
#include "platform/rtl/Reflection.h"

namespace velmora::dac {

// ---- Connection options

TDAConnectionOptions::TDAConnectionOptions(TCustomDAConnection* Owner) : FOwner(Owner) {}

// Without a provider connection the value stays in the option's field alone; nothing here sends it
// again later.
void TDAConnectionOptions::passToProvider(Integer Prop, const rtl::Variant& Value) {
  if (TCRConnection* connection = FOwner->GetIConnection()) connection->SetProp(Prop, Value);
}

void TDAConnectionOptions::SetDisconnectedMode(bool Value) {
  if (Value == FDisconnectedMode) return;
  // Runs before the field changes, so the owner disconnects under the old mode. The test above
  // keeps an unchanged value from dropping a live connection.
  FOwner->Disconnect();
  FDisconnectedMode = Value;
  passToProvider(prDisconnectedMode, Value);
}

void TDAConnectionOptions::SetDefaultSortType(TSortType Value) {
  if (Value == FDefaultSortType) return;
  FDefaultSortType = Value;
  // Sent as the enumeration's number, so the order of the TSortType values matters to the
  // provider.
  passToProvider(prDefaultSortType, static_cast<Integer>(Value));
}

void TDAConnectionOptions::SetEnableBCD(bool Value) {
  // No test for an unchanged value here: each call forwards it, even when the field already holds
  // it.
  FEnableBCD = Value;
  passToProvider(prEnableBCD, Value);
}

void TDAConnectionOptions::SetEnableFMTBCD(bool Value) {
  FEnableFMTBCD = Value;
  passToProvider(prEnableFMTBCD, Value);
}

void TDAConnectionOptions::SetUuidWithBraces(bool Value) {
  FUuidWithBraces = Value;
  passToProvider(prUuidWithBraces, Value);
}

// These defaults repeat the field initialisers in the class; change both together.
void TDAConnectionOptions::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TDAConnectionOptions, AllowImplicitConnect).Default(true);
  VELMORA_PROPERTY(Table, TDAConnectionOptions, KeepDesignConnected).Default(true);
  VELMORA_PROPERTY(Table, TDAConnectionOptions, DisconnectedMode).Default(false);
  VELMORA_PROPERTY(Table, TDAConnectionOptions, LocalFailover).Default(false);
  VELMORA_PROPERTY(Table, TDAConnectionOptions, DefaultSortType).Default(stCaseSensitive);
}

void TDAConnectionOptions::AssignTo(rtl::TPersistent* Dest) {
  auto* options = dynamic_cast<TDAConnectionOptions*>(Dest);
  if (options == nullptr) {
    TPersistent::AssignTo(Dest);
    return;
  }
  options->FKeepDesignConnected = FKeepDesignConnected;
  // Can disconnect the target's owner, when the two modes differ.
  options->SetDisconnectedMode(FDisconnectedMode);
  options->FLocalFailover = FLocalFailover;
  options->SetEnableBCD(FEnableBCD);
  options->SetEnableFMTBCD(FEnableFMTBCD);
  options->FAllowImplicitConnect = FAllowImplicitConnect;
  options->SetUuidWithBraces(FUuidWithBraces);
}

// ---- Pooling options

TPoolingOptions::TPoolingOptions(TCustomDAConnection* Owner) : FOwner(Owner) {}

void TPoolingOptions::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TPoolingOptions, MaxPoolSize).Default(100);
  VELMORA_PROPERTY(Table, TPoolingOptions, MinPoolSize).Default(0);
  VELMORA_PROPERTY(Table, TPoolingOptions, ConnectionLifetime).Default(0);
  VELMORA_PROPERTY(Table, TPoolingOptions, Validate).Default(false);
}

void TPoolingOptions::AssignTo(rtl::TPersistent* Dest) {
  // A derived options class is accepted too, but just these four settings are copied.
  auto* options = dynamic_cast<TPoolingOptions*>(Dest);
  if (options == nullptr) {
    TPersistent::AssignTo(Dest);
    return;
  }
  options->FMaxPoolSize = FMaxPoolSize;
  options->FMinPoolSize = FMinPoolSize;
  options->FConnectionLifetime = FConnectionLifetime;
  options->FValidate = FValidate;
}

// ---- Stored password

String EncryptPassword(const String& Password) { return StoredPasswordText(Password, ComplementBytes); }

// Complementing twice restores a byte, so both directions share ComplementBytes: "a" is 61 00,
// stored as 9E FF, and complemented again gives 61 00.
String DecryptPassword(const String& Text) { return PasswordFromStoredText(Text, ComplementBytes); }

}  // namespace velmora::dac
