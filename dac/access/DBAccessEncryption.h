#pragma once
// The dataset's field-encryption settings: the encryptor component and the fields whose
// values are stored encrypted. The record set does the encrypting and decrypting; this
// object hands it the settings and answers whether a value of the current record arrived
// encrypted.

#include "dac/net/CREncryption.h"
#include "platform/rtl/Persistent.h"

namespace velmora::dac {

class TCustomDADataSet;
class TFieldDesc;

class TDAEncryption : public rtl::TPersistent {
  VELMORA_CLASS(TDAEncryption, rtl::TPersistent)

 public:
  explicit TDAEncryption(TCustomDADataSet* Owner) : FOwner(Owner) {}

  TCREncryptor* Encryptor() const { return FEncryptor; }
  // A new encryptor closes and unprepares the owner; the owner hears when it is freed.
  void SetEncryptor(TCREncryptor* Value);
  const rtl::String& Fields() const { return FFields; }
  // Only while the owner is closed.
  void SetFields(const rtl::String& Value);
  // False without a record set, a current record or such a field.
  bool IsFieldEncrypted(const rtl::String& FieldName) const;
  bool IsFieldEncrypted(rtl::Integer FieldNo) const;

  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  bool isEncrypted(const TFieldDesc* FieldDesc) const;

  TCREncryptor* FEncryptor = nullptr;
  rtl::String FFields;
  TCustomDADataSet* FOwner;
};

}  // namespace velmora::dac
