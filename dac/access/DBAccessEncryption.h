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
  // Writes every record of the open owner again, so that the listed fields are stored
  // encrypted. Runs in the owner's update transaction: one started here is committed, one
  // the application started stays open unless AutoCommitExplicitTransaction. A failure
  // undoes only this call's writes (a savepoint inside the application's transaction) and
  // leaves the cursor where it was.
  // Texts: "DataSet must be in the %s state", "DataSet must not have pending updates",
  // "Encryptor is not defined", "Fields for encryption are not defined".
  void EncryptDataSet(bool AutoCommitExplicitTransaction);

  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  bool isEncrypted(const TFieldDesc* FieldDesc) const;

  TCREncryptor* FEncryptor = nullptr;
  rtl::String FFields;
  TCustomDADataSet* FOwner;
};

}  // namespace velmora::dac
