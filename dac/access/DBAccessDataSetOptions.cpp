// The query dataset's option objects.
#include "dac/access/DBAccessDataSetOptions.h"

#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

// ---- TDADataSetOptions ----

TDADataSetOptions::TDADataSetOptions(TCustomDADataSet* Owner) : FOwner(Owner) {
  // The owner is closed and has no record set yet: only the values change.
  SetSetFieldsReadOnly(true);
  // The field starts as false, so true passes the setter's equality check and reaches the owner's
  // constraints and field definitions. The owner must therefore have these ready before it creates
  // this object.
  SetRequiredFields(true);
  FStrictUpdate = true;
  SetTrimFixedChar(true);
  SetLongStrings(true);
  SetFlatBuffers(false);
  FRemoveOnRefresh = true;
  FUpdateBatchSize = 1;
  // This value and foNone below equal the fields' initial values, so both setters return at once
  // and do not touch the owner's parameters or check its state.
  SetMasterFieldsNullable(false);
  SetFieldOrigins(foNone);
}

rtl::TPersistent* TDADataSetOptions::GetOwner() const { return FOwner; }

// Does nothing without a record set; callers store the value in their own field first, so it is
// not lost.
void TDADataSetOptions::setRecordSetProp(TPropId Prop, const rtl::Variant& Value) {
  if (TCRRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->SetProp(Prop, Value);
}

// The command is reached through the record set, so a record set found here must already have its
// command.
void TDADataSetOptions::setCommandProp(TPropId Prop, const rtl::Variant& Value) {
  if (TCRRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->GetCommand()->SetProp(Prop, Value);
}

// Raises an error while the dataset is open. Setters call it before they store anything, so a
// refused change leaves both the field and the record set as they were.
void TDADataSetOptions::checkInactive() { FOwner->CheckInactive(); }

void TDADataSetOptions::SetSetFieldsReadOnly(bool Value) {
  if (Value == FSetFieldsReadOnly) return;
  FSetFieldsReadOnly = Value;
  setRecordSetProp(prSetFieldsReadOnly, Value);
}

// May be called on an open dataset. The definitions are marked out of date first and then, if the
// dataset is open, rebuilt at once; on a closed one they just stay marked.
void TDADataSetOptions::SetRequiredFields(bool Value) {
  if (Value == FRequiredFields) return;
  FRequiredFields = Value;
  FOwner->SetLocalConstraints(Value);
  FOwner->FieldDefs().SetUpdated(false);
  if (FOwner->Active()) FOwner->FieldDefs().Update();
}

// Has no equality check, so the owner is told even when the value is the same.
void TDADataSetOptions::SetNumberRange(bool Value) {
  FNumberRange = Value;
  FOwner->SetNumberRange(Value);
}

void TDADataSetOptions::SetAutoPrepare(bool Value) {
  if (Value == FAutoPrepare) return;
  // Runs before the new value is stored: if unpreparing fails, the old setting stays in force.
  FOwner->UnPrepare();
  FAutoPrepare = Value;
}

// The trimming setters act on the dataset's data object and not through a record set property.
// They do not ask for a closed dataset.
void TDADataSetOptions::SetTrimFixedChar(bool Value) {
  FTrimFixedChar = Value;
  if (TData* data = FOwner->Data()) data->SetTrimFixedChar(Value);
}

void TDADataSetOptions::SetTrimVarChar(bool Value) {
  FTrimVarChar = Value;
  if (TData* data = FOwner->Data()) data->SetTrimVarChar(Value);
}

void TDADataSetOptions::SetSetEmptyStrToNull(bool Value) {
  FSetEmptyStrToNull = Value;
  if (TData* data = FOwner->Data()) data->SetSetEmptyStrToNull(Value);
}

void TDADataSetOptions::SetLongStrings(bool Value) {
  checkInactive();
  FLongStrings = Value;
  setRecordSetProp(prLongStrings, Value);
  // Definitions built under the old setting must not be used again, so they are marked for
  // rebuilding.
  FOwner->FieldDefs().SetUpdated(false);
}

// Unlike SetLongStrings, this leaves the field definitions marked as they were.
void TDADataSetOptions::SetFlatBuffers(bool Value) {
  checkInactive();
  FFlatBuffers = Value;
  setRecordSetProp(prFlatBuffers, Value);
}

void TDADataSetOptions::SetQuoteNames(bool Value) {
  if (Value == FQuoteNames) return;
  FQuoteNames = Value;
  TCRRecordSet* recordSet = FOwner->GetIRecordSet();
  if (recordSet == nullptr) return;
  // The command must have the new value before MasterDetailChanged runs, so that whatever the
  // dataset does in response already sees the new quoting.
  recordSet->GetCommand()->SetProp(prQuoteNames, Value);
  FOwner->MasterDetailChanged();
}

// The delay is kept by the dataset itself; this object has no field for it, so the two cannot
// differ.
Cardinal TDADataSetOptions::DetailDelay() const { return FOwner->DetailDelay(); }

void TDADataSetOptions::SetDetailDelay(Cardinal Value) { FOwner->SetDetailDelay(Value); }

void TDADataSetOptions::SetCompressBlobMode(TCompressBlobMode Value) {
  if (Value == FCompressBlobMode) return;
  checkInactive();
  FCompressBlobMode = Value;
  // The property value is a variant, so the enumeration is passed as its integer.
  setRecordSetProp(prCompressBlobMode, static_cast<Integer>(Value));
  FOwner->FieldDefs().SetUpdated(false);
}

void TDADataSetOptions::SetLocalMasterDetail(bool Value) {
  if (Value == FLocalMasterDetail) return;
  checkInactive();
  FLocalMasterDetail = Value;
  // The filter function is updated only after the field has its new value, since the owner can
  // read the option from here. The SQL is marked as modified only when the option is turned on.
  FOwner->UpdateFilterMDFunc();
  if (Value) FOwner->SQLModified();
}

bool TDADataSetOptions::CacheCalcFields() const { return FOwner->CacheCalcFields(); }

void TDADataSetOptions::SetCacheCalcFields(bool Value) {
  // Compares with the owner's value, because no copy is kept here. Setting the same value is thus
  // allowed on an open dataset.
  if (Value == FOwner->CacheCalcFields()) return;
  checkInactive();
  FOwner->SetCacheCalcFields(Value);
}

void TDADataSetOptions::SetFieldOrigins(TFieldOrigins Value) {
  if (Value == FFieldOrigins) return;
  checkInactive();
  FFieldOrigins = Value;
  setRecordSetProp(prFieldOrigins, static_cast<Integer>(Value));
}

void TDADataSetOptions::SetFieldsOrigin(bool Value) {
  if (!Value) FFieldOrigins = foNone;
  else if (FFieldOrigins == foNone) FFieldOrigins = foTableAndField;
}

void TDADataSetOptions::SetDefaultValues(bool Value) {
  if (Value == FDefaultValues) return;
  checkInactive();
  FDefaultValues = Value;
  setRecordSetProp(prDefaultValues, Value);
}

// May change while the dataset is open; the record set gets the new value at once.
void TDADataSetOptions::SetFullRefresh(bool Value) {
  if (Value == FFullRefresh) return;
  FFullRefresh = Value;
  setRecordSetProp(prFullRefresh, Value);
}

void TDADataSetOptions::SetMasterFieldsNullable(bool Value) {
  if (Value == FMasterFieldsNullable) return;
  FMasterFieldsNullable = Value;
  // Sets the master parameters again, so that values filled in under the old setting are replaced.
  FOwner->SetMasterParams(FOwner->Params());
}

void TDADataSetOptions::SetInsertAllSetFields(bool Value) {
  if (Value == FInsertAllSetFields) return;
  checkInactive();
  FInsertAllSetFields = Value;
  setRecordSetProp(prInsertAllSetFields, Value);
}

void TDADataSetOptions::SetExtendedFieldsInfo(bool Value) {
  if (Value == FExtendedFieldsInfo) return;
  checkInactive();
  FExtendedFieldsInfo = Value;
  setRecordSetProp(prExtendedFieldsInfo, Value);
}

void TDADataSetOptions::SetEnableBCD(bool Value) {
  if (Value == FEnableBCD) return;
  checkInactive();
  FEnableBCD = Value;
  // This option and EnableFMTBCD belong to the command, not to the record set.
  setCommandProp(prEnableBCD, Value);
}

void TDADataSetOptions::SetEnableFMTBCD(bool Value) {
  if (Value == FEnableFMTBCD) return;
  checkInactive();
  FEnableFMTBCD = Value;
  setCommandProp(prEnableFMTBCD, Value);
}

// Copies mostly through the destination's setters, so that its own dataset and record set follow.
// The destination must be closed: SetLongStrings and SetFlatBuffers raise an error on an open
// dataset even for equal values.
void TDADataSetOptions::AssignTo(rtl::TPersistent* Dest) {
  auto* dest = dynamic_cast<TDADataSetOptions*>(Dest);
  if (dest == nullptr) {
    rtl::TPersistent::AssignTo(Dest);
    return;
  }
  dest->SetSetFieldsReadOnly(FSetFieldsReadOnly);
  dest->SetRequiredFields(FRequiredFields);
  dest->SetStrictUpdate(FStrictUpdate);
  dest->SetNumberRange(FNumberRange);
  dest->SetQueryRecCount(FQueryRecCount);
  dest->SetAutoPrepare(FAutoPrepare);
  dest->SetReturnParams(FReturnParams);
  dest->SetTrimFixedChar(FTrimFixedChar);
  dest->SetLongStrings(FLongStrings);
  dest->SetFlatBuffers(FFlatBuffers);
  dest->SetRemoveOnRefresh(FRemoveOnRefresh);
  dest->SetQuoteNames(FQuoteNames);
  dest->SetDetailDelay(DetailDelay());
  dest->SetCompressBlobMode(FCompressBlobMode);
  dest->SetLocalMasterDetail(FLocalMasterDetail);
  dest->SetCacheCalcFields(CacheCalcFields());
  dest->SetFieldOrigins(FFieldOrigins);
  dest->SetDefaultValues(FDefaultValues);
  dest->SetUpdateBatchSize(FUpdateBatchSize);
  dest->SetUpdateAllFields(FUpdateAllFields);
  dest->SetFullRefresh(FFullRefresh);
  dest->SetTrimVarChar(FTrimVarChar);
  dest->SetSetEmptyStrToNull(FSetEmptyStrToNull);
  dest->SetPrepareUpdateSQL(FPrepareUpdateSQL);
  dest->SetExtendedFieldsInfo(FExtendedFieldsInfo);
  dest->SetEnableBCD(FEnableBCD);
  dest->SetEnableFMTBCD(FEnableFMTBCD);
  // Written to the field directly, so copying does not set the destination's master parameters
  // again.
  dest->FMasterFieldsNullable = FMasterFieldsNullable;
  dest->SetInsertAllSetFields(FInsertAllSetFields);
}

void TDADataSetOptions::readFieldsOrigin(rtl::TReader& Reader) {
  // Goes through the setter, so the record set receives the loaded value as well. True becomes
  // foTableAndField, the same origin that SetFieldsOrigin picks when none is set.
  SetFieldOrigins(Reader.ReadBoolean() ? foTableAndField : foNone);
}

void TDADataSetOptions::DefineProperties(rtl::TFiler& Filer) {
  rtl::TPersistent::DefineProperties(Filer);
  Filer.DefineProperty(
      u"FieldsOrigin", [this](rtl::TReader& Reader) { readFieldsOrigin(Reader); }, nullptr, false);
}

// ---- TSmartFetchOptions ----

TSmartFetchOptions::TSmartFetchOptions(TCustomDADataSet* Owner)
    : FOwner(Owner),
      FSQLGetKeyValues(std::make_unique<rtl::TStringList>()),
      FSQLGetDataValues(std::make_unique<rtl::TStringList>()) {
  // Must agree with Default(true) in DefinePublished. It is set directly, so the owner is not
  // asked for its state or its IndexFieldNames during construction.
  FLiveBlock = true;
}

rtl::TPersistent* TSmartFetchOptions::GetOwner() const { return FOwner; }

void TSmartFetchOptions::DefinePublished(rtl::TPublishedTable& Table) {
  // The defaults given here must match the values of a new object: a value equal to its default is
  // normally left out when a form is saved, and on loading the object keeps what its constructor
  // gave it.
  VELMORA_PROPERTY(Table, TSmartFetchOptions, Enabled).Default(false);
  VELMORA_PROPERTY(Table, TSmartFetchOptions, LiveBlock).Default(true);
  VELMORA_PROPERTY(Table, TSmartFetchOptions, PrefetchedFields);
}

// Takes both flags as arguments so that a setter can test its new value with the other's current
// one before storing it. With both true and IndexFieldNames "ID" it raises an error; with either
// flag false or no index fields it passes.
void TSmartFetchOptions::checkIndexFieldNames(bool Enabled, bool LiveBlock) {
  if (Enabled && LiveBlock && !FOwner->IndexFieldNames().empty())
    db::DatabaseError(SIndexFieldNamesWithLiveBlock, FOwner);
}

void TSmartFetchOptions::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FOwner->CheckInactive();
  checkIndexFieldNames(Value, FLiveBlock);
  FEnabled = Value;
  // Turning the option on puts the record set in the sfMetaInfo state; turning it off returns it
  // to sfNone.
  if (TCRRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->SetSmartFetchState(Value ? sfMetaInfo : sfNone);
}

void TSmartFetchOptions::SetLiveBlock(bool Value) {
  if (Value == FLiveBlock) return;
  FOwner->CheckInactive();
  // The test comes before the assignment, so a refused combination leaves the old value in place.
  checkIndexFieldNames(FEnabled, Value);
  FLiveBlock = Value;
  if (TCRRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->SetProp(prLiveBlockOnSmartFetch, Value);
}

void TSmartFetchOptions::SetPrefetchedFields(const String& Value) {
  if (Value == FPrefetchedFields) return;
  FOwner->CheckInactive();
  FPrefetchedFields = Value;
  if (TCRRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->SetProp(prPrefetchedFields, Value);
}

void TSmartFetchOptions::AssignTo(rtl::TPersistent* Dest) {
  auto* dest = dynamic_cast<TSmartFetchOptions*>(Dest);
  if (dest == nullptr) {
    rtl::TPersistent::AssignTo(Dest);
    return;
  }
  // These three setters need a closed destination dataset only where the value differs.
  dest->SetEnabled(FEnabled);
  dest->SetLiveBlock(FLiveBlock);
  dest->SetPrefetchedFields(FPrefetchedFields);
  // The lists are copied by content; each object keeps its own list, so references to the
  // destination's lists stay valid.
  dest->FSQLGetKeyValues->Assign(FSQLGetKeyValues.get());
  dest->FSQLGetDataValues->Assign(FSQLGetDataValues.get());
}

}  // namespace velmora::dac
