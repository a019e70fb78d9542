/*
 * Holds a dataset's settings in two persistent objects, one for general options and one for smart
 * fetch. Each points back to its dataset and acts on it when a setting changes. Some settings are
 * only stored, some are passed on, and a few, such as DetailDelay, are kept by the dataset and
 * merely reached from here. Several setters refuse to work while the dataset is open, so options
 * are best set before opening. Copying goes through AssignTo, which mostly calls the destination's
 * setters so that its own dataset follows.
 */
#pragma once
// The query dataset's option objects. Each setter keeps its value and passes at once what
// concerns the provider to the installed record set or its command; a record set
// installed later receives all values then.
//
// Texts raised: the framework's open-dataset error from setters that need a closed dataset
// (the value stays); "IndexFieldNames must be empty when LiveBlock is True in SmartFetch
// mode" (EDatabaseError).

#include <memory>

#include "dac/access/CRAccessTypes.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

// A forward declaration is enough, as only pointers to the dataset appear here; code that calls
// the dataset must stay in the .cpp file, which includes the full class.
class TCustomDADataSet;

inline constexpr const char16_t* SIndexFieldNamesWithLiveBlock =
    u"IndexFieldNames must be empty when LiveBlock is True in SmartFetch mode";

// The constructor gives the real defaults, not the field initializers below: for example,
// UpdateBatchSize starts as 0 there and becomes 1.
class TDADataSetOptions : public rtl::TPersistent {
  VELMORA_CLASS(TDADataSetOptions, rtl::TPersistent)

 public:
  explicit TDADataSetOptions(TCustomDADataSet* Owner);

  bool SetFieldsReadOnly() const { return FSetFieldsReadOnly; }
  // Allowed on an open dataset.
  void SetSetFieldsReadOnly(bool Value);
  bool RequiredFields() const { return FRequiredFields; }
  // Also allowed on an open dataset, whose field definitions are then rebuilt at once.
  void SetRequiredFields(bool Value);
  bool StrictUpdate() const { return FStrictUpdate; }
  // Only stores the value, like the other setters written inline in this class; nothing is sent to
  // the record set.
  void SetStrictUpdate(bool Value) { FStrictUpdate = Value; }
  bool PrepareUpdateSQL() const { return FPrepareUpdateSQL; }
  void SetPrepareUpdateSQL(bool Value) { FPrepareUpdateSQL = Value; }
  bool NumberRange() const { return FNumberRange; }
  void SetNumberRange(bool Value);
  bool QueryRecCount() const { return FQueryRecCount; }
  void SetQueryRecCount(bool Value) { FQueryRecCount = Value; }
  bool AutoPrepare() const { return FAutoPrepare; }
  // A change unprepares the dataset first.
  void SetAutoPrepare(bool Value);
  bool ReturnParams() const { return FReturnParams; }
  void SetReturnParams(bool Value) { FReturnParams = Value; }
  bool TrimFixedChar() const { return FTrimFixedChar; }
  // Takes effect through the dataset's data object, if there is one, and may be called while the
  // dataset is open.
  void SetTrimFixedChar(bool Value);
  bool TrimVarChar() const { return FTrimVarChar; }
  void SetTrimVarChar(bool Value);
  bool SetEmptyStrToNull() const { return FSetEmptyStrToNull; }
  void SetSetEmptyStrToNull(bool Value);
  bool LongStrings() const { return FLongStrings; }
  // Needs a closed dataset even when the value does not change.
  void SetLongStrings(bool Value);
  bool FlatBuffers() const { return FFlatBuffers; }
  // Needs a closed dataset even when the value does not change.
  void SetFlatBuffers(bool Value);
  bool RemoveOnRefresh() const { return FRemoveOnRefresh; }
  void SetRemoveOnRefresh(bool Value) { FRemoveOnRefresh = Value; }
  bool QuoteNames() const { return FQuoteNames; }
  // May change on an open dataset, which is then told that its master/detail link has changed.
  void SetQuoteNames(bool Value);
  rtl::Cardinal DetailDelay() const;
  // Stored in the dataset, not in this object.
  void SetDetailDelay(rtl::Cardinal Value);
  TCompressBlobMode CompressBlobMode() const { return FCompressBlobMode; }
  // Needs a closed dataset, but only when the value really changes; setting the current value
  // again returns before the check.
  void SetCompressBlobMode(TCompressBlobMode Value);
  bool LocalMasterDetail() const { return FLocalMasterDetail; }
  // A change needs a closed dataset; turning the option on also marks the owner's SQL as modified.
  void SetLocalMasterDetail(bool Value);
  bool CacheCalcFields() const;
  void SetCacheCalcFields(bool Value);
  TFieldOrigins FieldOrigins() const { return FFieldOrigins; }
  void SetFieldOrigins(TFieldOrigins Value);
  // The older form of FieldOrigins: True keeps a finer origin, False clears it.
  bool FieldsOrigin() const { return FFieldOrigins != foNone; }
  void SetFieldsOrigin(bool Value);
  bool DefaultValues() const { return FDefaultValues; }
  void SetDefaultValues(bool Value);
  Integer UpdateBatchSize() const { return FUpdateBatchSize; }
  void SetUpdateBatchSize(Integer Value) { FUpdateBatchSize = Value; }
  bool UpdateAllFields() const { return FUpdateAllFields; }
  void SetUpdateAllFields(bool Value) { FUpdateAllFields = Value; }
  bool FullRefresh() const { return FFullRefresh; }
  void SetFullRefresh(bool Value);
  bool MasterFieldsNullable() const { return FMasterFieldsNullable; }
  // A change sets the dataset's master parameters again.
  void SetMasterFieldsNullable(bool Value);
  bool InsertAllSetFields() const { return FInsertAllSetFields; }
  void SetInsertAllSetFields(bool Value);
  bool ExtendedFieldsInfo() const { return FExtendedFieldsInfo; }
  void SetExtendedFieldsInfo(bool Value);
  bool EnableBCD() const { return FEnableBCD; }
  // Passed to the record set's command; a change needs a closed dataset.
  void SetEnableBCD(bool Value);
  bool EnableFMTBCD() const { return FEnableFMTBCD; }
  void SetEnableFMTBCD(bool Value);

 protected:
  void AssignTo(rtl::TPersistent* Dest) override;
  // Reads the Boolean "FieldsOrigin" of older forms; never writes it.
  void DefineProperties(rtl::TFiler& Filer) override;
  rtl::TPersistent* GetOwner() const override;

  // Not owned, and used without a null check, so the dataset must be given at construction and
  // must outlive this object.
  TCustomDADataSet* FOwner;

 private:
  friend class TDBAccessUtils;

  // These two helpers do nothing while no record set is installed.
  void setRecordSetProp(TPropId Prop, const rtl::Variant& Value);
  void setCommandProp(TPropId Prop, const rtl::Variant& Value);
  void checkInactive();
  void readFieldsOrigin(rtl::TReader& Reader);

  // The flags start as false so that the constructor's calls count as changes. If FRequiredFields
  // began as true, SetRequiredFields(true) would return early and the owner's constraints would
  // not be set.
  bool FSetFieldsReadOnly = false;
  bool FRequiredFields = false;
  bool FStrictUpdate = false;
  bool FPrepareUpdateSQL = false;
  bool FNumberRange = false;
  bool FQueryRecCount = false;
  bool FAutoPrepare = false;
  bool FReturnParams = false;
  bool FTrimFixedChar = false;
  bool FTrimVarChar = false;
  bool FSetEmptyStrToNull = false;
  bool FLongStrings = false;
  bool FFlatBuffers = false;
  bool FRemoveOnRefresh = false;
  bool FQuoteNames = false;
  TCompressBlobMode FCompressBlobMode = cbNone;
  bool FLocalMasterDetail = false;
  TFieldOrigins FFieldOrigins = foNone;
  bool FDefaultValues = false;
  Integer FUpdateBatchSize = 0;
  bool FUpdateAllFields = false;
  bool FFullRefresh = false;
  bool FMasterFieldsNullable = false;
  bool FInsertAllSetFields = false;
  bool FExtendedFieldsInfo = false;
  bool FEnableBCD = false;
  bool FEnableFMTBCD = false;
};

// Enabled and LiveBlock depend on each other: both may be true only while the dataset's
// IndexFieldNames is empty. Their setters check this, so change them there and not through the
// fields.
class TSmartFetchOptions : public rtl::TPersistent {
  VELMORA_CLASS(TSmartFetchOptions, rtl::TPersistent)

 public:
  explicit TSmartFetchOptions(TCustomDADataSet* Owner);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool LiveBlock() const { return FLiveBlock; }
  void SetLiveBlock(bool Value);
  const String& PrefetchedFields() const { return FPrefetchedFields; }
  void SetPrefetchedFields(const String& Value);
  rtl::TStrings& SQLGetKeyValues() const { return *FSQLGetKeyValues; }
  // Copies the lines into the existing list, so references returned earlier stay valid. The
  // const_cast is needed only because Assign takes a pointer to a non-const list.
  void SetSQLGetKeyValues(const rtl::TStrings& Value) { FSQLGetKeyValues->Assign(const_cast<rtl::TStrings*>(&Value)); }
  // Gives the list itself, even from a const object: callers edit it in place, with no check that
  // the dataset is closed and no notice to the record set.
  rtl::TStrings& SQLGetDataValues() const { return *FSQLGetDataValues; }

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  void AssignTo(rtl::TPersistent* Dest) override;
  rtl::TPersistent* GetOwner() const override;

  TCustomDADataSet* FOwner;

 private:
  // Raises an error if the two values cannot be used together; it stores nothing.
  void checkIndexFieldNames(bool Enabled, bool LiveBlock);

  bool FEnabled = false;
  // Becomes true in the constructor, unlike FEnabled.
  bool FLiveBlock = false;
  String FPrefetchedFields;
  // Both lists are created in the constructor and are not replaced later, which is why the
  // accessors can dereference them without a check.
  std::unique_ptr<rtl::TStringList> FSQLGetKeyValues;
  std::unique_ptr<rtl::TStringList> FSQLGetDataValues;
};

}  // namespace velmora::dac
