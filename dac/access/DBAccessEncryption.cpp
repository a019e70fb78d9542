/*
 * Keeps a dataset's encryption settings in step with its record set and can rewrite the stored
 * rows under them. Both setters store the value and pass it on to the record set if there is one.
 * The rewrite needs both settings, an open dataset in browse state and no pending updates. It then
 * edits and posts each record inside the update transaction, and puts cursor, controls and options
 * back whether it succeeds or fails.
 */
#include "dac/access/DBAccessEncryption.h"

#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessTransaction.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

void TDAEncryption::SetEncryptor(TCREncryptor* Value) {
  // Setting the same encryptor again returns here and so does not close the dataset.
  if (Value == FEncryptor) return;
  if (FEncryptor != nullptr) FEncryptor->RemoveFreeNotification(FOwner);
  // The owner is disconnected before the switch, so no open records are handled by two encryptors.
  FOwner->Disconnect(true);
  FEncryptor = Value;
  if (FEncryptor != nullptr) FEncryptor->FreeNotification(FOwner);
  if (TCRRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->SetEncryptor(Value);
}

void TDAEncryption::SetFields(const rtl::String& Value) {
  if (Value == FFields) return;
  // The equality test comes first, so assigning the present list is accepted even while the
  // dataset is open.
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
  // Matches the descriptor's FieldNo, not its position in the list.
  for (Integer i = 0; i < recordSet->Fields().Count(); ++i)
    if (recordSet->Fields()[i]->FieldNo() == FieldNo) return isEncrypted(recordSet->Fields()[i]);
  return false;
}

namespace {
constexpr const char16_t* SEncryptSavepoint = u"ENCRYPT_DATASET";
}  // namespace

void TDAEncryption::EncryptDataSet(bool AutoCommitExplicitTransaction) {
  TCustomDADataSet& owner = *FOwner;
  owner.CheckActive();
  if (owner.State() != db::dsBrowse)
    db::DatabaseError(rtl::StringReplace(u"DataSet must be in the %s state", u"%s", u"dsBrowse"), &owner);
  if (owner.UpdatesPending()) db::DatabaseError(u"DataSet must not have pending updates", &owner);
  if (FEncryptor == nullptr) db::DatabaseError(u"Encryptor is not defined", &owner);
  if (FFields.empty()) db::DatabaseError(u"Fields for encryption are not defined", &owner);

  db::TBookmark bookmark = owner.GetBookmark();
  owner.DisableControls();
  const bool savedUpdateAllFields = owner.Options().UpdateAllFields();
  TDATransaction* transaction = owner.UsedUpdateTransaction();
  const bool multiple = owner.UsedConnection()->IsMultipleTransactionsSupported();
  bool startedHere = false;
  bool savepoint = false;
  // Shared by success and failure. The bookmark is checked first, as the dataset may have closed
  // or the record may be gone.
  auto restore = [&] {
    owner.Options().SetUpdateAllFields(savedUpdateAllFields);
    if (owner.Active() && owner.BookmarkValid(bookmark)) owner.GotoBookmark(bookmark);
    owner.FreeBookmark(bookmark);
    owner.EnableControls();
  };
  try {
    // If starting the transaction or setting the savepoint fails, only the outer handler runs, as
    // there are no writes to undo yet.
    startedHere = !transaction->Active();
    if (startedHere) {
      transaction->StartTransaction();
    } else {
      // The application's own uncommitted work must survive a failure of this rewrite.
      transaction->DoSavepoint(SEncryptSavepoint);
      savepoint = true;
    }
    // Each field gets back the value it already has, so an update limited to changed fields would
    // leave the stored values as they were.
    owner.Options().SetUpdateAllFields(true);
    try {
      for (owner.First(); !owner.Eof(); owner.Next()) {
        owner.Edit();
        for (db::TField* field : owner.Fields())
          if (field->CanModify()) field->SetValue(field->AsVariant());
        owner.Post();
      }
      if (owner.CachedUpdates()) owner.ApplyUpdates();
      if (startedHere || AutoCommitExplicitTransaction) {
        if (multiple) {
          transaction->DoCommitRetaining();
        } else {
          transaction->Commit();
        }
        // The cached changes are confirmed only after the commit, so a failed commit can still
        // cancel them below.
        if (owner.CachedUpdates()) owner.CommitUpdates();
      } else if (savepoint) {
        transaction->DoReleaseSavepoint(SEncryptSavepoint);
      }
    } catch (...) {
      // A record left half-edited would be posted again by the move back.
      if (owner.State() == db::dsEdit) owner.Cancel();
      if (owner.CachedUpdates()) owner.CancelUpdates();
      if (startedHere) {
        transaction->Rollback();
      } else if (savepoint && transaction->Active()) {
        transaction->DoRollbackToSavepoint(SEncryptSavepoint);
        // Rolling back to a savepoint does not remove it, hence the separate release.
        transaction->DoReleaseSavepoint(SEncryptSavepoint);
      }
      throw;
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TDAEncryption::AssignTo(rtl::TPersistent* Dest) {
  auto* target = dynamic_cast<TDAEncryption*>(Dest);
  if (target == nullptr) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // The encryptor goes first: a different one closes the target, which SetFields requires. With
  // the same encryptor, an open target refuses a different field list.
  target->SetEncryptor(FEncryptor);
  target->SetFields(FFields);
}

}  // namespace velmora::dac
