#include "dac/access/DBAccessEncryption.h"

#include "dac/access/DBAccessDataSet.h"

namespace velmora::dac {

void TDAEncryption::SetEncryptor(TCREncryptor* Value) {
  if (Value == FEncryptor) return;
  if (FEncryptor != nullptr) FEncryptor->RemoveFreeNotification(FOwner);
  FOwner->Disconnect(true);
  FEncryptor = Value;
  if (FEncryptor != nullptr) FEncryptor->FreeNotification(FOwner);
  if (TCRRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->SetEncryptor(Value);
}

void TDAEncryption::SetFields(const rtl::String& Value) {
  if (Value == FFields) return;
  FOwner->CheckInactive();
  FFields = Value;
  if (TCRRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->SetProp(prEncryptedFields, Value);
}

bool TDAEncryption::isEncrypted(const TFieldDesc* FieldDesc) const {
  if (FieldDesc == nullptr || !FOwner->Active() || FOwner->IsEmpty()) return false;
  const Byte* buffer = FOwner->GetNewValueRecBuf();
  return buffer != nullptr && FOwner->GetIRecordSet()->GetEncrypted(*FieldDesc, buffer);
}

bool TDAEncryption::IsFieldEncrypted(const rtl::String& FieldName) const {
  TCRRecordSet* recordSet = FOwner->GetIRecordSet();
  return recordSet != nullptr && isEncrypted(recordSet->FindField(FieldName));
}

bool TDAEncryption::IsFieldEncrypted(rtl::Integer FieldNo) const {
  TCRRecordSet* recordSet = FOwner->GetIRecordSet();
  if (recordSet == nullptr) return false;
  for (Integer i = 0; i < recordSet->Fields().Count(); ++i)
    if (recordSet->Fields()[i]->FieldNo() == FieldNo) return isEncrypted(recordSet->Fields()[i]);
  return false;
}

void TDAEncryption::AssignTo(rtl::TPersistent* Dest) {
  auto* target = dynamic_cast<TDAEncryption*>(Dest);
  if (target == nullptr) {
    TPersistent::AssignTo(Dest);
    return;
  }
  target->SetEncryptor(FEncryptor);
  target->SetFields(FFields);
}

}  // namespace velmora::dac
