#pragma once
// The database framework: datasets with their record-buffer protocol, fields, field and
// index definitions, parameters, data sources and links, and connections.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"

namespace velmora::rtl {
// Type information finds an event's name through its parameter types; these two have
// runtime types only.
VELMORA_EVENT_TYPE(TConnectChangeEvent, void(TObject* sender, bool connecting))
VELMORA_EVENT_TYPE(TLoginEvent, void(TObject* sender, const String& userName, const String& password))
}  // namespace velmora::rtl

namespace velmora::db {

using rtl::AnsiString;
using rtl::Int64;
using rtl::Integer;
using rtl::NativeInt;
using rtl::TBytes;
using rtl::TComponent;
using rtl::TDateTime;
using rtl::TObject;
using rtl::TPersistent;
using rtl::Variant;
using rtl::Word;

// ---------------------------------------------------------------------------------------
// Types and constants

// Stored by number; new types only ever go at the end.
enum TFieldType : std::uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
  ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
  ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference,
  ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd,
  ftFixedWideChar, ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended,
  ftConnection, ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle
};
constexpr int FieldTypeCount = ftSingle + 1;
// "Unknown", "String", "SmallInt", ..., "Single".
const String& FieldTypeName(TFieldType type);

enum TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue,
  dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
  deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl, deParentScroll,
  deConnectChange, deDisabledStateChange
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : std::uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

enum TResyncModeItem { rmExact, rmCenter };
using TResyncMode = rtl::EnumSet<TResyncModeItem, rmCenter>;
enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = rtl::EnumSet<TLocateOption, loPartialKey>;
enum TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = rtl::EnumSet<TFilterOption, foNoPartialCompare>;
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = rtl::EnumSet<TFieldAttribute, faFixed>;
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
enum TUpdateRecordType { rtModified, rtInserted, rtDeleted, rtUnmodified };
using TUpdateRecordTypes = rtl::EnumSet<TUpdateRecordType, rtUnmodified>;
enum TUpdateKind { ukModify, ukInsert, ukDelete };
// uaDefault asks the caller to carry on with its own processing.
enum TUpdateAction { uaFail = 0, uaAbort = 1, uaSkip = 2, uaRetry = 3, uaApplied = 4, uaDefault = 10 };
enum TDataAction { daFail, daAbort, daRetry };
enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
enum TProviderFlag { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using TProviderFlags = rtl::EnumSet<TProviderFlag, pfHidden>;
enum TAutoRefreshFlag { arNone, arAutoInc, arDefault };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

VELMORA_ENUM_TYPE(TFieldType, ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
                  ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
                  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
                  ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface,
                  ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo, ftOraTimeStamp,
                  ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection, ftParams, ftStream,
                  ftTimeStampOffset, ftObject, ftSingle)
VELMORA_ENUM_TYPE(TFilterOption, foCaseInsensitive, foNoPartialCompare)
VELMORA_ENUM_TYPE(TFieldKind, fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate)
VELMORA_ENUM_TYPE(TFieldAttribute, faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed)
VELMORA_ENUM_TYPE(TParamType, ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult)
VELMORA_ENUM_TYPE(TProviderFlag, pfInUpdate, pfInWhere, pfInKey, pfHidden)
VELMORA_ENUM_TYPE(TAutoRefreshFlag, arNone, arAutoInc, arDefault)
VELMORA_ENUM_TYPE(TAlignment, taLeftJustify, taRightJustify, taCenter)

// Record buffers are raw blocks laid out by the dataset class that allocates them.
using TRecordBuffer = std::uint8_t*;
using TBookmark = TBytes;

constexpr int DefaultPieceSize = 65514;

// ---------------------------------------------------------------------------------------
// Errors

VELMORA_EXCEPTION(EDatabaseError, Exception);

// Raises EDatabaseError, prefixed with "<Name>: " when the component has a name.
[[noreturn]] void DatabaseError(const String& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(const String& format, std::initializer_list<Variant> args,
                                   const TComponent* component = nullptr);

// Typed reads and writes of values in a byte block; a range past its end is an internal error.
template <typename T>
T ReadValue(std::span<const std::uint8_t> bytes, std::size_t offset = 0) {
  VELMORA_ASSERT(offset + sizeof(T) <= bytes.size(), u"Value read past the end of its buffer");
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}
template <typename T>
void WriteValue(std::span<std::uint8_t> bytes, std::size_t offset, const T& value) {
  VELMORA_ASSERT(offset + sizeof(T) <= bytes.size(), u"Value written past the end of its buffer");
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

class TDataSet;
class TField;
class TObjectField;
class TFieldDefs;
class TDataSource;
class TDataLink;
class TParams;

using TFieldClass = const rtl::TClassInfo*;

// Native bytes of a type, in the dataset's form; 0 for blobs and types without a value.
Integer NativeDataSize(TFieldType type, Integer size);
// The default field class of a type; nullptr for types without one.
TFieldClass DefaultFieldClass(TFieldType type);
// Binary values as Variants: a zero-based array of bytes, the form binary fields and
// parameters hand out; any one-dimensional array of byte values is taken back.
rtl::Variant BytesToVariant(const TBytes& bytes);
TBytes VariantToBytes(const rtl::Variant& value);

// ---------------------------------------------------------------------------------------
// Field and index definitions

class TFieldDef : public rtl::TCollectionItem {
  VELMORA_CLASS(TFieldDef, rtl::TCollectionItem)
 public:
  explicit TFieldDef(rtl::TCollection* owner);
  ~TFieldDef() override;

  const String& Name() const { return name_; }
  void SetName(const String& name) { name_ = name; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type) { dataType_ = type; }
  Integer Size() const { return size_; }
  void SetSize(Integer size) { size_ = size; }
  Integer Precision() const { return precision_; }
  void SetPrecision(Integer precision) { precision_ = precision; }
  bool Required() const { return attributes_.Contains(faRequired); }
  void SetRequired(bool required);
  Integer FieldNo() const { return fieldNo_; }
  void SetFieldNo(Integer fieldNo) { fieldNo_ = fieldNo; }
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes attributes) { attributes_ = attributes; }
  bool InternalCalcField() const { return internalCalc_; }
  void SetInternalCalcField(bool value) { internalCalc_ = value; }
  // Nested definitions of an object field.
  TFieldDefs& ChildDefs();
  bool HasChildDefs() const;
  TFieldDef* ParentDef() const;
  // "Parent.Child" for a nested definition.
  String FullName() const;
  TDataSet* DataSet() const;
  // The field class the dataset chooses for this definition.
  TFieldClass FieldClass() const;
  // A field of that class for the dataset, owned by `owner`.
  TField* CreateField(TComponent* owner, TField* parentField = nullptr, const String& fieldName = u"",
                      bool checkDataSet = true);
  String GetDisplayName() const override { return name_; }
  void Assign(TPersistent* source) override;
  static void DefinePublished(rtl::TPublishedTable& table);

 private:
  TFieldDefs* childDefsObject() const;
  void assignChildDefs(TFieldDefs* defs);

  String name_;
  TFieldType dataType_ = ftUnknown;
  Integer size_ = 0;
  Integer precision_ = 0;
  Integer fieldNo_ = 0;
  TFieldAttributes attributes_;
  bool internalCalc_ = false;
  std::unique_ptr<TFieldDefs> childDefs_;
};

class TFieldDefs : public rtl::TOwnedCollection {
  VELMORA_CLASS(TFieldDefs, rtl::TOwnedCollection)
 public:
  // The owner is the dataset, or the parent definition for child definitions.
  explicit TFieldDefs(TPersistent* owner);

  TDataSet* DataSet() const { return dataSet_; }
  TFieldDef* ParentDef() const { return parentDef_; }
  TFieldDef* Items(int index) const;
  TFieldDef* AddFieldDef();
  TFieldDef* Add(const String& name, TFieldType type, Integer size = 0, bool required = false);
  // -1 when no definition has that name (ignoring case).
  int IndexOf(const String& name) const;
  // EDatabaseError "Field '%s' not found".
  TFieldDef* Find(const String& name) const;
  // Asks the dataset to rebuild the definitions unless they are up to date.
  void Update();
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  bool HiddenFields() const { return hiddenFields_; }
  void SetHiddenFields(bool value) { hiddenFields_ = value; }

 protected:
  void Update(rtl::TCollectionItem* item) override;

 private:
  TDataSet* dataSet_ = nullptr;
  TFieldDef* parentDef_ = nullptr;
  bool updated_ = false;
  bool hiddenFields_ = false;
};

// Every definition, children included, in order, under its full name.
class TFieldDefList {
 public:
  explicit TFieldDefList(TDataSet* dataSet) : dataSet_(dataSet) {}
  int Count() const;
  TFieldDef* FieldDefs(int index) const;
  const String& Strings(int index) const;
  TFieldDef* Find(const String& fullName) const;
  TFieldDef* FieldByName(const String& fullName) const;
  void Update();

 private:
  void rebuild() const;
  TDataSet* dataSet_;
  mutable std::vector<std::pair<String, TFieldDef*>> items_;
};

enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = rtl::EnumSet<TIndexOption, ixNonMaintained>;

class TIndexDef : public rtl::TCollectionItem {
  VELMORA_CLASS(TIndexDef, rtl::TCollectionItem)
 public:
  explicit TIndexDef(rtl::TCollection* owner) : TCollectionItem(owner) {}
  String Name;
  // ";"-separated field names.
  String Fields;
  String DescFields;
  String CaseInsFields;
  TIndexOptions Options;
  String GetDisplayName() const override { return Name; }
};

class TIndexDefs : public rtl::TOwnedCollection {
  VELMORA_CLASS(TIndexDefs, rtl::TOwnedCollection)
 public:
  explicit TIndexDefs(TPersistent* owner) : TOwnedCollection(owner, TIndexDef::StaticClass()) {}
  TIndexDef* Items(int index) const;
  TIndexDef* AddIndexDef();
  TIndexDef* Add(const String& name, const String& fields, TIndexOptions options);
  TIndexDef* Find(const String& name) const;
};

// ---------------------------------------------------------------------------------------
// Fields

VELMORA_EVENT_TYPE(TFieldNotifyEvent, void(TField* sender))
VELMORA_EVENT_TYPE(TFieldGetTextEvent, void(TField* sender, String& text, bool displayText))
VELMORA_EVENT_TYPE(TFieldSetTextEvent, void(TField* sender, const String& text))
VELMORA_EVENT_TYPE(TDataChangeEvent, void(TObject* sender, TField* field))

class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
  TDataSet* DataSet() const { return dataSet_; }
  int Count() const { return static_cast<int>(fields_.size()); }
  TField* operator[](int index) const;
  TField* Fields(int index) const { return (*this)[index]; }
  void Add(TField* field);
  void Remove(TField* field);
  void Clear() { fields_.clear(); }
  int IndexOf(const TField* field) const;
  TField* FindField(const String& name) const;
  // EDatabaseError "Field '%s' not found".
  TField* FieldByName(const String& name) const;
  TField* FieldByNumber(int fieldNo) const;
  void Move(int from, int to);
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  TDataSet* dataSet_;
  std::vector<TField*> fields_;
};

class TField : public TComponent {
  VELMORA_CLASS(TField, TComponent)
 public:
  explicit TField(TComponent* owner);
  ~TField() override;
  void BeforeDestruction() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Adds the field to the dataset's Fields (the dataset must be closed).
  void SetDataSet(TDataSet* dataSet);
  const String& FieldName() const { return fieldName_; }
  void SetFieldName(const String& name) { fieldName_ = name; }
  // "Parent.Child" for a field inside an object field.
  String FullName() const;
  TObjectField* ParentField() const { return parentField_; }
  // Makes the field a sub-field of an object field (the dataset must be closed).
  void SetParentField(TObjectField* parent);
  String DisplayName() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  String DisplayLabel() const { return DisplayName(); }
  void SetDisplayLabel(const String& label) { displayLabel_ = label; }
  Integer DisplayWidth() const;
  void SetDisplayWidth(Integer width) { displayWidth_ = width; }
  int Index() const;
  void SetIndex(int index);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment) { alignment_ = alignment; }
  Integer FieldNo() const { return fieldNo_; }
  void SetFieldNo(Integer fieldNo) { fieldNo_ = fieldNo; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind) { fieldKind_ = kind; }
  bool Calculated() const { return fieldKind_ == fkCalculated; }
  bool Lookup() const { return fieldKind_ == fkLookup; }
  TFieldType DataType() const { return dataType_; }
  Integer Size() const { return size_; }
  virtual void SetSize(Integer size) { size_ = size; }
  // Bytes of the value in the dataset's (native) form.
  virtual Integer DataSize() const { return 0; }
  Integer Offset() const { return offset_; }
  void SetOffset(Integer offset) { offset_ = offset; }
  static bool IsBlob() { return false; }
  virtual bool IsBlobField() const { return false; }
  bool CanModify() const;
  bool IsNull() const;

  // A value is read through AsX, which asks the overridable GetAsX, and written through
  // the overridable SetAsX itself; a field class overrides the GetAsX and SetAsX it keeps
  // its own way, so the name a caller writes is the one a descendant overrides.
  Variant Value() const { return GetAsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  // The value in the dataset's old-value and new-value states: what the current record held
  // before its change and what it holds now.
  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& value);
  Variant AsVariant() const { return GetAsVariant(); }
  String AsString() const { return GetAsString(); }
  virtual void SetAsString(const String& value);
  String AsWideString() const { return GetAsString(); }
  void SetAsWideString(const String& value) { SetAsString(value); }
  AnsiString AsAnsiString() const;
  void SetAsAnsiString(const AnsiString& value);
  Integer AsInteger() const { return GetAsInteger(); }
  virtual void SetAsInteger(Integer value);
  Int64 AsLargeInt() const { return GetAsLargeInt(); }
  virtual void SetAsLargeInt(Int64 value);
  rtl::Single AsSingle() const { return static_cast<rtl::Single>(GetAsFloat()); }
  void SetAsSingle(rtl::Single value) { SetAsFloat(value); }
  double AsFloat() const { return GetAsFloat(); }
  virtual void SetAsFloat(double value);
  rtl::Extended AsExtended() const { return GetAsFloat(); }
  void SetAsExtended(rtl::Extended value) { SetAsFloat(static_cast<double>(value)); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  virtual void SetAsCurrency(Currency value);
  TBcd AsBCD() const { return GetAsBCD(); }
  virtual void SetAsBCD(const TBcd& value);
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  virtual void SetAsDateTime(TDateTime value);
  bool AsBoolean() const { return GetAsBoolean(); }
  virtual void SetAsBoolean(bool value);
  TSQLTimeStamp AsSQLTimeStamp() const { return GetAsSQLTimeStamp(); }
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  TSQLTimeStampOffset AsSQLTimeStampOffset() const { return GetAsSQLTimeStampOffset(); }
  virtual void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value);
  TBytes AsBytes() const { return GetAsBytes(); }
  virtual void SetAsBytes(const TBytes& value);
  // OnGetText or the field's display form.
  String DisplayText() const;
  // The edit form; assigning goes through OnSetText.
  String Text() const;
  void SetText(const String& text);

  virtual void Clear();
  void Assign(TPersistent* source) override;
  void AssignValue(const Variant& value);
  void FocusControl();

  // The value in the dataset's form (native) or the framework's; false when null. The
  // buffer must hold the larger of the two forms (see DataSize and ValueBufferSize).
  bool GetData(void* buffer, bool nativeFormat = true) const;
  // nullptr sets the field null.
  void SetData(const void* buffer, bool nativeFormat = true);
  // Room for either form of the value.
  Integer ValueBufferSize() const;
  // Runs OnValidate with the new value visible through the field.
  virtual void Validate(const void* buffer);

  const String& DefaultExpression() const { return defaultExpression_; }
  void SetDefaultExpression(const String& value) { defaultExpression_ = value; }
  const String& CustomConstraint() const { return customConstraint_; }
  void SetCustomConstraint(const String& value) { customConstraint_ = value; }
  const String& ConstraintErrorMessage() const { return constraintErrorMessage_; }
  void SetConstraintErrorMessage(const String& value) { constraintErrorMessage_ = value; }
  const String& Origin() const { return origin_; }
  void SetOrigin(const String& value) { origin_ = value; }
  TProviderFlags ProviderFlags() const { return providerFlags_; }
  void SetProviderFlags(TProviderFlags flags) { providerFlags_ = flags; }
  TAutoRefreshFlag AutoGenerateValue() const { return autoGenerateValue_; }
  void SetAutoGenerateValue(TAutoRefreshFlag value) { autoGenerateValue_ = value; }

  // Lookup fields: the value of LookupResultField in LookupDataSet where LookupKeyFields
  // match this dataset's KeyFields.
  TDataSet* LookupDataSet() const { return lookupDataSet_; }
  void SetLookupDataSet(TDataSet* dataSet) { lookupDataSet_ = dataSet; }
  const String& KeyFields() const { return keyFields_; }
  void SetKeyFields(const String& value) { keyFields_ = value; }
  const String& LookupKeyFields() const { return lookupKeyFields_; }
  void SetLookupKeyFields(const String& value) { lookupKeyFields_ = value; }
  const String& LookupResultField() const { return lookupResultField_; }
  void SetLookupResultField(const String& value) { lookupResultField_ = value; }

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // A stored form holds persistent fields inside their dataset.
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  bool IsDisplayLabelStored() const { return !displayLabel_.empty(); }
  bool IsDisplayWidthStored() const { return displayWidth_ > 0; }
  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  // Joins the dataset the stored form nests the field in.
  void SetParentComponent(TComponent* parent) override;
  void SetDataType(TFieldType type) { dataType_ = type; }
  // Reads the value in the framework's form into `value` (sized ValueBufferSize).
  bool readValue(std::vector<std::uint8_t>& value, bool nativeFormat = false) const;
  void writeValue(const std::vector<std::uint8_t>& value, bool nativeFormat = false);
  [[noreturn]] void raiseAccessError(const String& typeName) const;
  [[noreturn]] void raiseRangeError(const String& value, const String& min, const String& max) const;
  void checkInactive() const;

  virtual Variant GetAsVariant() const;
  virtual void SetAsVariant(const Variant& value);
  virtual void SetVarValue(const Variant& value);
  virtual String GetAsString() const;
  virtual Integer GetAsInteger() const;
  virtual Int64 GetAsLargeInt() const;
  virtual double GetAsFloat() const;
  virtual Currency GetAsCurrency() const;
  virtual TBcd GetAsBCD() const;
  virtual TDateTime GetAsDateTime() const;
  virtual bool GetAsBoolean() const;
  virtual TBytes GetAsBytes() const;
  virtual TSQLTimeStamp GetAsSQLTimeStamp() const;
  virtual TSQLTimeStampOffset GetAsSQLTimeStampOffset() const;
  virtual String GetText(bool displayText) const;
  virtual void SetTextValue(const String& text) { SetAsString(text); }

  friend class TDataSet;
  friend class TFieldDef;
  friend class TObjectField;

 private:
  // Leaves the parent field and the dataset.
  void detach();
  TDataSet* dataSet_ = nullptr;
  TObjectField* parentField_ = nullptr;
  String fieldName_;
  String displayLabel_;
  Integer displayWidth_ = 0;
  bool visible_ = true;
  bool readOnly_ = false;
  bool required_ = false;
  TAlignment alignment_ = taLeftJustify;
  Integer fieldNo_ = 0;
  TFieldKind fieldKind_ = fkData;
  TFieldType dataType_ = ftUnknown;
  Integer size_ = 0;
  Integer offset_ = 0;
  String defaultExpression_;
  String customConstraint_;
  String constraintErrorMessage_;
  String origin_;
  TProviderFlags providerFlags_{pfInUpdate, pfInWhere};
  TAutoRefreshFlag autoGenerateValue_ = arNone;
  TDataSet* lookupDataSet_ = nullptr;
  String keyFields_;
  String lookupKeyFields_;
  String lookupResultField_;
  const void* validateBuffer_ = nullptr;
  bool validating_ = false;
};

class TStringField : public TField {
  VELMORA_CLASS(TStringField, TField)
 public:
  explicit TStringField(TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  void SetAsString(const String& value) override;
  void SetAsInteger(Integer value) override;
  void SetAsLargeInt(Int64 value) override;
  void SetAsFloat(double value) override;
  void SetAsDateTime(TDateTime value) override;
  void SetAsBoolean(bool value) override;
  void SetAsBCD(const TBcd& value) override;
  void SetAsCurrency(Currency value) override;
  Integer DataSize() const override { return Size() + 1; }
  bool FixedChar() const { return fixedChar_; }
  void SetFixedChar(bool value) { fixedChar_ = value; }

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  Integer GetAsInteger() const override;
  Int64 GetAsLargeInt() const override;
  double GetAsFloat() const override;
  TDateTime GetAsDateTime() const override;
  bool GetAsBoolean() const override;
  TBcd GetAsBCD() const override;
  Currency GetAsCurrency() const override;
  virtual bool readText(String& text) const;

 private:
  bool fixedChar_ = false;
};

class TWideStringField : public TStringField {
  VELMORA_CLASS(TWideStringField, TStringField)
 public:
  explicit TWideStringField(TComponent* owner);
  void SetAsString(const String& value) override;
  Integer DataSize() const override { return (Size() + 1) * 2; }

 protected:
  bool readText(String& text) const override;
};

class TGuidField : public TStringField {
  VELMORA_CLASS(TGuidField, TStringField)
 public:
  explicit TGuidField(TComponent* owner);
  rtl::TGUID AsGuid() const;
  void SetAsGuid(const rtl::TGUID& value);
};

class TNumericField : public TField {
  VELMORA_CLASS(TNumericField, TField)
 public:
  explicit TNumericField(TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  const String& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const String& value) { displayFormat_ = value; }
  const String& EditFormat() const { return editFormat_; }
  void SetEditFormat(const String& value) { editFormat_ = value; }

 private:
  String displayFormat_;
  String editFormat_;
};

class TIntegerField : public TNumericField {
  VELMORA_CLASS(TIntegerField, TNumericField)
 public:
  explicit TIntegerField(TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  void SetAsString(const String& value) override;
  void SetAsInteger(Integer value) override;
  void SetAsLargeInt(Int64 value) override;
  void SetAsFloat(double value) override;
  void SetAsCurrency(Currency value) override;
  void SetAsBoolean(bool value) override;
  Integer DataSize() const override;
  Int64 MinValue() const { return minValue_; }
  void SetMinValue(Int64 value) { minValue_ = value; }
  Int64 MaxValue() const { return maxValue_; }
  void SetMaxValue(Int64 value) { maxValue_ = value; }

 protected:
  void setType(TFieldType type) { SetDataType(type); }
  bool readInteger(Int64& value) const;
  // Raises the range error when the value is outside Min/MaxValue or the type's range.
  void writeInteger(Int64 value);
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  Integer GetAsInteger() const override;
  Int64 GetAsLargeInt() const override;
  double GetAsFloat() const override;
  Currency GetAsCurrency() const override;
  TBcd GetAsBCD() const override;
  bool GetAsBoolean() const override;
  String GetText(bool displayText) const override;

 private:
  Int64 minValue_ = 0;
  Int64 maxValue_ = 0;
};

#define VELMORA_INTEGER_FIELD(Name, Parent)       \
  class Name : public Parent {                    \
    VELMORA_CLASS(Name, Parent)                   \
   public:                                        \
    explicit Name(TComponent* owner);             \
  }
VELMORA_INTEGER_FIELD(TSmallintField, TIntegerField);
VELMORA_INTEGER_FIELD(TShortintField, TIntegerField);
VELMORA_INTEGER_FIELD(TByteField, TIntegerField);
VELMORA_INTEGER_FIELD(TWordField, TIntegerField);
VELMORA_INTEGER_FIELD(TLongWordField, TIntegerField);
VELMORA_INTEGER_FIELD(TAutoIncField, TIntegerField);
VELMORA_INTEGER_FIELD(TLargeintField, TIntegerField);
#undef VELMORA_INTEGER_FIELD

class TFloatField : public TNumericField {
  VELMORA_CLASS(TFloatField, TNumericField)
 public:
  explicit TFloatField(TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  void SetAsString(const String& value) override;
  void SetAsInteger(Integer value) override;
  void SetAsLargeInt(Int64 value) override;
  void SetAsFloat(double value) override;
  void SetAsCurrency(velmora::rtl::Currency value) override;
  void SetAsBCD(const TBcd& value) override;
  Integer DataSize() const override;
  Integer Precision() const { return precision_; }
  void SetPrecision(Integer value) { precision_ = value; }
  bool Currency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }
  double MinValue() const { return minValue_; }
  void SetMinValue(double value) { minValue_ = value; }
  double MaxValue() const { return maxValue_; }
  void SetMaxValue(double value) { maxValue_ = value; }

 protected:
  void setType(TFieldType type) { SetDataType(type); }
  bool readFloat(rtl::Extended& value) const;
  void writeFloat(rtl::Extended value);
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  Integer GetAsInteger() const override;
  Int64 GetAsLargeInt() const override;
  double GetAsFloat() const override;
  velmora::rtl::Currency GetAsCurrency() const override;
  TBcd GetAsBCD() const override;
  String GetText(bool displayText) const override;

 private:
  Integer precision_ = 15;
  bool currency_ = false;
  double minValue_ = 0;
  double maxValue_ = 0;
};

class TCurrencyField : public TFloatField {
  VELMORA_CLASS(TCurrencyField, TFloatField)
 public:
  explicit TCurrencyField(TComponent* owner);
};
class TSingleField : public TFloatField {
  VELMORA_CLASS(TSingleField, TFloatField)
 public:
  explicit TSingleField(TComponent* owner);
};
class TExtendedField : public TFloatField {
  VELMORA_CLASS(TExtendedField, TFloatField)
 public:
  explicit TExtendedField(TComponent* owner);
};

class TBooleanField : public TField {
  VELMORA_CLASS(TBooleanField, TField)
 public:
  explicit TBooleanField(TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  void SetAsString(const String& value) override;
  void SetAsBoolean(bool value) override;
  void SetAsInteger(Integer value) override;
  Integer DataSize() const override { return 2; }
  // "True;False" by default.
  const String& DisplayValues() const { return displayValues_; }
  void SetDisplayValues(const String& value);

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  bool GetAsBoolean() const override;
  Integer GetAsInteger() const override;

 private:
  String displayValues_ = u"True;False";
  String trueText_ = u"True";
  String falseText_ = u"False";
};

class TDateTimeField : public TField {
  VELMORA_CLASS(TDateTimeField, TField)
 public:
  explicit TDateTimeField(TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  void SetAsString(const String& value) override;
  void SetAsFloat(double value) override;
  void SetAsDateTime(TDateTime value) override;
  Integer DataSize() const override;
  const String& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const String& value) { displayFormat_ = value; }

 protected:
  void setType(TFieldType type) { SetDataType(type); }
  bool readDateTime(TDateTime& value) const;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  double GetAsFloat() const override;
  TDateTime GetAsDateTime() const override;
  String GetText(bool displayText) const override;

 private:
  String displayFormat_;
};

class TDateField : public TDateTimeField {
  VELMORA_CLASS(TDateField, TDateTimeField)
 public:
  explicit TDateField(TComponent* owner);
};
class TTimeField : public TDateTimeField {
  VELMORA_CLASS(TTimeField, TDateTimeField)
 public:
  explicit TTimeField(TComponent* owner);
};

// A time stamp (or, with offset, a time stamp and its zone) in both value forms.
class TSQLTimeStampField : public TField {
  VELMORA_CLASS(TSQLTimeStampField, TField)
 public:
  explicit TSQLTimeStampField(TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  void SetAsString(const String& value) override;
  void SetAsDateTime(TDateTime value) override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) override;
  Integer DataSize() const override { return NativeDataSize(DataType(), Size()); }
  const String& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const String& value) { displayFormat_ = value; }

 protected:
  bool readStamp(TSQLTimeStampOffset& value) const;
  void writeStamp(const TSQLTimeStampOffset& value);
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  TDateTime GetAsDateTime() const override;
  TSQLTimeStamp GetAsSQLTimeStamp() const override;
  TSQLTimeStampOffset GetAsSQLTimeStampOffset() const override;
  String GetText(bool displayText) const override;

 private:
  String displayFormat_;
};

class TSQLTimeStampOffsetField : public TSQLTimeStampField {
  VELMORA_CLASS(TSQLTimeStampOffsetField, TSQLTimeStampField)
 public:
  explicit TSQLTimeStampOffsetField(TComponent* owner);
};

// A BCD value the framework handles as Currency.
class TBCDField : public TNumericField {
  VELMORA_CLASS(TBCDField, TNumericField)
 public:
  explicit TBCDField(TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  void SetAsString(const String& value) override;
  void SetAsInteger(Integer value) override;
  void SetAsLargeInt(Int64 value) override;
  void SetAsFloat(double value) override;
  void SetAsCurrency(velmora::rtl::Currency value) override;
  void SetAsBCD(const TBcd& value) override;
  Integer DataSize() const override { return static_cast<Integer>(sizeof(TBcd)); }
  Integer Precision() const { return precision_; }
  void SetPrecision(Integer value) { precision_ = value; }
  bool Currency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }
  velmora::rtl::Currency MinValue() const { return minValue_; }
  void SetMinValue(velmora::rtl::Currency value) { minValue_ = value; }
  velmora::rtl::Currency MaxValue() const { return maxValue_; }
  void SetMaxValue(velmora::rtl::Currency value) { maxValue_ = value; }

 protected:
  bool readCurrency(velmora::rtl::Currency& value) const;
  void writeCurrency(velmora::rtl::Currency value);
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  Integer GetAsInteger() const override;
  Int64 GetAsLargeInt() const override;
  double GetAsFloat() const override;
  velmora::rtl::Currency GetAsCurrency() const override;
  TBcd GetAsBCD() const override;
  String GetText(bool displayText) const override;

 private:
  Integer precision_ = 0;
  bool currency_ = false;
  velmora::rtl::Currency minValue_;
  velmora::rtl::Currency maxValue_;
};

class TFMTBCDField : public TNumericField {
  VELMORA_CLASS(TFMTBCDField, TNumericField)
 public:
  explicit TFMTBCDField(TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  void SetAsString(const String& value) override;
  void SetAsInteger(Integer value) override;
  void SetAsLargeInt(Int64 value) override;
  void SetAsFloat(double value) override;
  void SetAsCurrency(velmora::rtl::Currency value) override;
  void SetAsBCD(const TBcd& value) override;
  Integer DataSize() const override { return static_cast<Integer>(sizeof(TBcd)); }
  Integer Precision() const { return precision_; }
  void SetPrecision(Integer value) { precision_ = value; }
  const String& MinValue() const { return minValue_; }
  void SetMinValue(const String& value) { minValue_ = value; }
  const String& MaxValue() const { return maxValue_; }
  void SetMaxValue(const String& value) { maxValue_ = value; }

 protected:
  bool readBcd(TBcd& value) const;
  void writeBcd(const TBcd& value);
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  Integer GetAsInteger() const override;
  Int64 GetAsLargeInt() const override;
  double GetAsFloat() const override;
  velmora::rtl::Currency GetAsCurrency() const override;
  TBcd GetAsBCD() const override;

 private:
  Integer precision_ = 0;
  String minValue_;
  String maxValue_;
};

// Fixed-length bytes (Bytes) or a 16-bit length and the bytes (VarBytes).
class TBinaryField : public TField {
  VELMORA_CLASS(TBinaryField, TField)
 public:
  explicit TBinaryField(TComponent* owner);
  void SetAsString(const String& value) override;
  void SetAsBytes(const TBytes& value) override;
  Integer DataSize() const override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  TBytes GetAsBytes() const override;
};
class TBytesField : public TBinaryField {
  VELMORA_CLASS(TBytesField, TBinaryField)
 public:
  explicit TBytesField(TComponent* owner);
};
class TVarBytesField : public TBinaryField {
  VELMORA_CLASS(TVarBytesField, TBinaryField)
 public:
  explicit TVarBytesField(TComponent* owner);
};

// Blob values live outside the record and are reached only through CreateBlobStream.
class TBlobField : public TField {
  VELMORA_CLASS(TBlobField, TField)
 public:
  explicit TBlobField(TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  void SetAsString(const String& value) override;
  void SetAsBytes(const TBytes& value) override;
  static bool IsBlob() { return true; }
  bool IsBlobField() const override { return true; }
  TFieldType BlobType() const { return DataType(); }
  void SetBlobType(TFieldType type) { SetDataType(type); }
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  Integer BlobSize() const;
  void LoadFromStream(rtl::TStream& stream);
  void SaveToStream(rtl::TStream& stream) const;
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;
  void Clear() override;

 protected:
  TBytes readBlob() const;
  void writeBlob(const TBytes& value);
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  TBytes GetAsBytes() const override;
  String GetText(bool displayText) const override;

 private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
  VELMORA_CLASS(TMemoField, TBlobField)
 public:
  explicit TMemoField(TComponent* owner);

 protected:
  String GetText(bool displayText) const override;
};
// UTF-16 text.
class TWideMemoField : public TBlobField {
  VELMORA_CLASS(TWideMemoField, TBlobField)
 public:
  explicit TWideMemoField(TComponent* owner);
  void SetAsString(const String& value) override;

 protected:
  String GetAsString() const override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetText(bool displayText) const override;
};
class TGraphicField : public TBlobField {
  VELMORA_CLASS(TGraphicField, TBlobField)
 public:
  explicit TGraphicField(TComponent* owner);
};

// The buffer of a variant field is a Variant object rather than raw bytes.
class TVariantField : public TField {
  VELMORA_CLASS(TVariantField, TField)
 public:
  explicit TVariantField(TComponent* owner);
  void SetAsString(const String& value) override;
  void SetAsInteger(Integer value) override;
  void SetAsFloat(double value) override;
  void SetAsBoolean(bool value) override;
  void SetAsDateTime(TDateTime value) override;
  Integer DataSize() const override { return static_cast<Integer>(sizeof(Variant)); }

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;
  Integer GetAsInteger() const override;
  double GetAsFloat() const override;
  bool GetAsBoolean() const override;
  TDateTime GetAsDateTime() const override;
};

// A structured value: its parts are sub-fields, reached through Fields or by full name.
class TObjectField : public TField {
  VELMORA_CLASS(TObjectField, TField)
 public:
  explicit TObjectField(TComponent* owner);
  ~TObjectField() override;
  const String& ObjectType() const { return objectType_; }
  void SetObjectType(const String& value) { objectType_ = value; }
  TFields& Fields() { return *fields_; }
  int FieldCount() const { return fields_->Count(); }

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  String GetAsString() const override;

 private:
  friend class TField;
  std::unique_ptr<TFields> fields_;
  String objectType_;
};

class TADTField : public TObjectField {
  VELMORA_CLASS(TADTField, TObjectField)
 public:
  explicit TADTField(TComponent* owner);
};
class TArrayField : public TObjectField {
  VELMORA_CLASS(TArrayField, TObjectField)
 public:
  explicit TArrayField(TComponent* owner);
};
class TDataSetField : public TObjectField {
  VELMORA_CLASS(TDataSetField, TObjectField)
 public:
  explicit TDataSetField(TComponent* owner);
  TDataSet* NestedDataSet() const { return nestedDataSet_; }
  void SetNestedDataSet(TDataSet* dataSet) { nestedDataSet_ = dataSet; }

 private:
  TDataSet* nestedDataSet_ = nullptr;
};
class TReferenceField : public TDataSetField {
  VELMORA_CLASS(TReferenceField, TDataSetField)
 public:
  explicit TReferenceField(TComponent* owner);
};

// Interface values are not carried by this framework: the fields exist so that such
// columns get a class, and every value access raises the field's conversion error.
class TInterfaceField : public TField {
  VELMORA_CLASS(TInterfaceField, TField)
 public:
  explicit TInterfaceField(TComponent* owner);
};
class TIDispatchField : public TInterfaceField {
  VELMORA_CLASS(TIDispatchField, TInterfaceField)
 public:
  explicit TIDispatchField(TComponent* owner);
};


// A record-level check the dataset's store enforces.
class TCheckConstraint : public rtl::TCollectionItem {
  VELMORA_CLASS(TCheckConstraint, rtl::TCollectionItem)
 public:
  explicit TCheckConstraint(rtl::TCollection* owner) : TCollectionItem(owner) {}
  String CustomConstraint;
  String ErrorMessage;
  bool FromDictionary = true;
  String ImportedConstraint;
  String GetDisplayName() const override { return CustomConstraint; }
};

class TCheckConstraints : public rtl::TOwnedCollection {
  VELMORA_CLASS(TCheckConstraints, rtl::TOwnedCollection)
 public:
  explicit TCheckConstraints(TPersistent* owner) : TOwnedCollection(owner, TCheckConstraint::StaticClass()) {}
  TCheckConstraint* Items(int index) const { return static_cast<TCheckConstraint*>(TCollection::Items(index)); }
  TCheckConstraint* AddConstraint() { return static_cast<TCheckConstraint*>(TCollection::Add()); }
};

// ---------------------------------------------------------------------------------------
// Datasets

VELMORA_EVENT_TYPE(TDataSetNotifyEvent, void(TDataSet* dataSet))
VELMORA_EVENT_TYPE(TDataSetErrorEvent, void(TDataSet* dataSet, EDatabaseError& error, TDataAction& action))
VELMORA_EVENT_TYPE(TFilterRecordEvent, void(TDataSet* dataSet, bool& accept))

class TDataSet : public TComponent {
  VELMORA_CLASS(TDataSet, TComponent)
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;
  void BeforeDestruction() override;
  void Loaded() override;

  // State and position.
  bool Active() const { return state_ != dsInactive; }
  virtual void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const;
  bool Modified() const { return modified_; }
  bool Found() const { return found_; }
  bool CanModify() const { return GetCanModify(); }
  Integer RecNo() const { return GetRecNo(); }
  virtual void SetRecNo(Integer) {}
  Integer RecordCount() const { return GetRecordCount(); }
  bool DefaultFields() const { return defaultFields_; }
  bool ControlsDisabled() const { return disableCount_ != 0; }

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Returns the distance moved (negative backwards).
  Integer MoveBy(Integer distance) { return MoveNextRecord(distance); }
  void Refresh();
  void DisableControls();
  void EnableControls();
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark&) {}
  virtual bool BookmarkValid(const TBookmark& bookmark);
  virtual Integer CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // Editing.
  void Insert();
  void Append();
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void AppendRecord(const std::vector<Variant>& values);
  void InsertRecord(const std::vector<Variant>& values);
  void UpdateRecord();
  void CheckBrowseMode();
  virtual TUpdateStatus UpdateStatus() const;
  // Writes `field` as it stands in `state` (old, new, current value).
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);

  // Fields.
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  TFields& AggFields() { return aggFields_; }
  TCheckConstraints& Constraints() { return *constraints_; }
  // Constraints are stored with a form only when there are some.
  bool IsConstraintsStored() const { return constraints_->Count() > 0; }
  TFieldDefs& FieldDefs() { return *fieldDefs_; }
  TFieldDefList& FieldDefList();
  // Every data field, children included, under its full name.
  TFields& FieldList();
  // Top-level fields by name, then sub-fields by full name.
  TField* FindField(const String& name) const;
  // EDatabaseError "Field '%s' not found".
  TField* FieldByName(const String& name) const;
  TField* FieldByNumber(int fieldNo) const { return fields_.FieldByNumber(fieldNo); }
  // One name gives its value; ";"-separated names give a Variant array.
  Variant GetFieldValue(const String& fieldNames) const;
  void SetFieldValue(const String& fieldNames, const Variant& value);
  Variant FieldValues(const String& fieldNames) const { return GetFieldValue(fieldNames); }
  std::vector<String> GetFieldNames() const;

  // Search and filters.
  virtual bool Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options);
  virtual Variant Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields);
  bool FindFirst() { return FindFilteredRecord(true, true); }
  bool FindLast() { return FindFilteredRecord(true, false); }
  bool FindNext() { return FindFilteredRecord(false, true); }
  bool FindPrior() { return FindFilteredRecord(false, false); }
  const String& Filter() const { return filterText_; }
  virtual void SetFilter(const String& text) { filterText_ = text; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }
  bool ObjectView() const { return objectView_; }
  void SetObjectView(bool value) { objectView_ = value; }
  bool SparseArrays() const { return sparseArrays_; }
  void SetSparseArrays(bool value) { sparseArrays_ = value; }
  std::vector<TDataSet*>& NestedDataSets() { return nestedDataSets_; }
  Integer BlockReadSize() const { return blockReadSize_; }
  virtual void SetBlockReadSize(Integer value);
  // True when `source` (or a dataset of one of its links) depends on this dataset.
  bool IsLinkedTo(TDataSource* source) const;
  virtual TDataSource* GetDataSource() const { return nullptr; }
  virtual void GetDetailLinkFields(std::vector<TField*>& master, std::vector<TField*>& detail);

  // Buffers are the dataset's: field values are read and written through them.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
  virtual bool GetFieldData(int fieldNo, void* buffer);
  virtual bool GetFieldData(TField* field, TBytes& buffer);
  virtual bool GetFieldData(int fieldNo, TBytes& buffer);
  virtual bool GetFieldData(TField* field, TBytes& buffer, bool nativeFormat);
  // The value the field's AsVariant gives, read where the dataset can without the
  // framework's value buffers: a report reads every field of every row this way.
  Variant FieldValue(TField* field);
  virtual void WriteFieldData(TField* field, const void* buffer) = 0;
  virtual void WriteFieldData(TField* field, const void* buffer, bool nativeFormat);
  virtual void WriteFieldData(TField* field, const TBytes& buffer);
  virtual void WriteFieldData(TField* field, const TBytes& buffer, bool nativeFormat);
  // Between the dataset's value form and the framework's (dates, times, BCD).
  virtual void ConvertData(TField* field, const void* source, void* dest, bool toNative);
  virtual void ConvertData(TField* field, const TBytes& source, TBytes& dest, bool toNative);
  virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual void CloseBlobField(TField*) {}
  virtual TFieldClass FieldClassOf(TFieldType type) const { return DefaultFieldClass(type); }
  virtual TFieldClass FieldClassOf(const TFieldDef& def) const { return FieldClassOf(def.DataType()); }

  // The record ring.
  Integer BufferCount() const { return bufferCount_; }
  TRecordBuffer ActiveBuffer() const;
  Integer ActiveRecord() const { return activeRecord_; }
  Integer BufferRecordCount() const { return recordCount_; }
  // nullptr past the ring.
  TRecordBuffer Buffers(int index) const;
  TRecordBuffer TempBuffer() const { return Buffers(recordCount_); }
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  Integer CurrentRecord() const { return currentRecord_; }
  Integer BookmarkSize() const { return bookmarkSize_; }
  Integer CalcFieldsSize() const { return calcFieldsSize_; }
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  virtual void CheckActive() const;
  virtual void CheckInactive() const;
  void CheckCanModify() const;
  void CursorPosChanged() { currentRecord_ = -1; }
  void UpdateCursorPos();
  virtual void Resync(TResyncMode mode);
  // Every notification goes through HandleDataEvent, which descendants extend.
  void DataEvent(TDataEvent event, NativeInt info) { HandleDataEvent(event, info); }
  void GetCalcFields(TRecordBuffer buffer);

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
      AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;
  // Persistent fields the root owns are stored inside the dataset.
  void GetChildren(const rtl::TGetChildProc& proc, TComponent* root) override;
  static void DefinePublished(rtl::TPublishedTable& table);
  // A dataset that filters through its own store takes the new handler there.
  rtl::HookedEvent<void(TDataSet* dataSet, bool& accept)> OnFilterRecord{
      [this](TFilterRecordEvent handler) { SetOnFilterRecord(handler); }};

  // Provider support: what an outside resolver asks of a dataset to read its table, keys
  // and statement and to apply changes. The base answers for a dataset without SQL: no
  // table, no parameters, the key fields from the fields' pfInKey flags, and no statements
  // (EDatabaseError "%s cannot run SQL statements" with the class name; parameters handed
  // to PSSetParams raise it too).
  // Runs ASQL with AParams; the rows affected.
  virtual Integer PSExecuteStatement(const String& ASQL, TParams* AParams);
  // The same, handing out the dataset that ran it (with its rows, if any).
  virtual Integer PSExecuteStatement(const String& ASQL, TParams* AParams, std::unique_ptr<TDataSet>& ResultSet);
  // With ResultSet the second form, without it the first.
  virtual Integer PSExecuteStatement(const String& ASQL, TParams* AParams, std::unique_ptr<TDataSet>* ResultSet);
  // The key fields separated by ";".
  virtual String PSGetKeyFields();
  virtual String PSGetQuoteChar() { return u"\""; }
  virtual String PSGetTableName() { return String(); }
  virtual void PSSetCommandText(const String&) {}
  virtual void PSStartTransaction() {}
  virtual void PSEndTransaction(bool) {}
  virtual bool PSInTransaction() { return false; }
  // Runs the dataset's own statement.
  virtual void PSExecute();
  // The order the rows come in; nullptr when none is known.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
  virtual TParams* PSGetParams() { return nullptr; }
  virtual void PSSetParams(TParams* AParams);
  virtual bool PSIsSQLBased() { return false; }
  virtual bool PSIsSQLSupported() { return false; }
  // Back to the state before the resolver's work.
  virtual void PSReset() {}
  // Applies one record of Delta itself; False leaves it to the resolver.
  virtual bool PSUpdateRecord(TUpdateKind, TDataSet*) { return false; }

 protected:
  // Cursor.
  virtual void ActivateCursor(bool infoQuery);
  virtual void DeactivateCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsDataOpen() const = 0;
  virtual void PrepareFieldDefs() {}
  virtual void HandleOpenException(rtl::Exception& error);
  virtual void DoAfterOpen();
  virtual void RefreshData() {}

  // Buffers.
  virtual TRecordBuffer AllocDataSetBuffer();
  virtual void FreeDataSetBuffer(TRecordBuffer& buffer);
  virtual Integer GetRecordSize() const = 0;
  // Bytes of one ring buffer: the record, the calculated fields, 8 bytes of record
  // information and the bookmark.
  virtual Integer RecordBufferSize() const { return GetRecordSize() + calcFieldsSize_ + 8 + bookmarkSize_; }
  virtual TGetResult ReadRecordData(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InitBuffer(TRecordBuffer buffer);
  virtual void InitRecordData(TRecordBuffer) {}
  virtual void ResetCalcFields(TRecordBuffer) {}
  virtual void ReadStateFieldValue(TDataSetState state, TField* field, Variant& value);
  // FieldValue for a field of this dataset that is not being validated; the base asks the field.
  virtual Variant ReadFieldValue(TField* field);
  virtual void CheckFieldCompatibility(TField* field, const TFieldDef& def);

  // Bookmarks and positioning.
  virtual void ReadBookmarkData(TRecordBuffer buffer, TBookmark& data) const = 0;
  virtual void WriteBookmarkData(TRecordBuffer buffer, const TBookmark& data) = 0;
  virtual TBookmarkFlag ReadBookmarkFlag(TRecordBuffer buffer) const = 0;
  virtual void WriteBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void GoToBookmarkData(const TBookmark& bookmark) = 0;
  virtual void SetToRecordData(TRecordBuffer buffer) = 0;
  virtual void GoToFirstData() = 0;
  virtual void GoToLastData() = 0;
  // The framework's move; descendants pass through to it.
  virtual Integer MoveNextRecord(Integer distance);
  virtual Integer GetRecordCount() const { return -1; }
  virtual Integer GetRecNo() const { return -1; }
  virtual bool IsSequenced() const { return true; }
  virtual bool FindFilteredRecord(bool restart, bool goForward);

  // Editing.
  virtual void InsertData() {}
  virtual void EditData() {}
  virtual void DeleteData() = 0;
  // The base checks the required fields.
  virtual void PostData();
  virtual void CancelData() {}
  virtual void AddRecordData(TRecordBuffer buffer, bool append) = 0;
  virtual void DoOnNewRecord();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual bool GetCanModify() const { return true; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& handler) { OnFilterRecord.Store(handler); }
  virtual void HandleDataEvent(TDataEvent event, NativeInt info);

  // Fields.
  void CreateFields();
  void DestroyFields();
  void BindFields(bool binding);
  void SetDefaultFields(bool value) { defaultFields_ = value; }
  void SetBookmarkSize(Integer size) { bookmarkSize_ = size; }
  void SetState(TDataSetState state);
  void SetModified(bool value) { modified_ = value; }
  void SetFound(bool value) { found_ = value; }
  void ClearBuffers();
  void SetBufferCount(Integer count);
  void SetCurrentRecord(Integer index);
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  Integer GetNextRecords();
  Integer GetPriorRecords();
  void ActivateBuffers();

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  friend class TFieldDefs;

  TCheckConstraints* constraintsObject() const { return constraints_.get(); }
  void assignConstraints(TCheckConstraints* value);
  TFieldDefs* fieldDefsObject() const { return fieldDefs_.get(); }
  void assignFieldDefs(TFieldDefs* value);
  void openCursor();
  void closeCursor();
  // Fields outlive the dataset when others own them: they forget it.
  void releaseFields();
  void allocateBuffers();
  void freeBuffers();
  void beginInsertAppend(bool append);
  void runWithErrorLoop(void (TDataSet::*operation)(), const TDataSetErrorEvent& handler);
  void doEvent(const TDataSetNotifyEvent& event) {
    if (event) event(this);
  }
  void moveBuffer(int from, int to);
  void addDataSource(TDataSource* source);
  void removeDataSource(TDataSource* source);
  void updateBufferCount();
  void calculateLookup(TField* field);

  TDataSetState state_ = dsInactive;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  bool defaultFields_ = false;
  bool autoCalcFields_ = true;
  bool objectView_ = false;
  bool sparseArrays_ = false;
  bool filtered_ = false;
  bool streamedActive_ = false;
  Integer disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  // Temporary states keep their events from the data sources.
  Integer tempStateDepth_ = 0;
  String filterText_;
  TFilterOptions filterOptions_;
  Integer blockReadSize_ = 0;
  TFields fields_;
  TFields aggFields_;
  TFields fieldList_;
  bool fieldListStale_ = true;
  std::unique_ptr<TFieldDefs> fieldDefs_;
  std::unique_ptr<TFieldDefList> fieldDefList_;
  std::unique_ptr<TCheckConstraints> constraints_;
  std::vector<TDataSource*> dataSources_;
  std::vector<TDataSet*> nestedDataSets_;

  std::vector<TRecordBuffer> buffers_;
  Integer bufferCount_ = 0;
  Integer recordCount_ = 0;
  Integer activeRecord_ = 0;
  Integer currentRecord_ = -1;
  TRecordBuffer calcBuffer_ = nullptr;
  Integer bookmarkSize_ = 0;
  Integer calcFieldsSize_ = 0;
};

// ---------------------------------------------------------------------------------------
// Data sources and links

class TDataSource : public TComponent {
  VELMORA_CLASS(TDataSource, TComponent)
 public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;
  void BeforeDestruction() override;

  TDataSet* DataSet() const { return dataSet_; }
  // "Circular datalinks are not allowed" when the dataset already depends on this source.
  void SetDataSet(TDataSet* dataSet);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool value) { autoEdit_ = value; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  TDataSetState State() const { return state_; }
  void Edit();
  bool IsLinkedTo(TDataSet* dataSet) const;
  const std::vector<TDataLink*>& DataLinks() const { return links_; }

  rtl::TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  rtl::TNotifyEvent OnUpdateData;

  void Notification(TComponent* component, rtl::TOperation operation) override;
  static void DefinePublished(rtl::TPublishedTable& table);

 private:
  friend class TDataSet;
  friend class TDataLink;
  void addLink(TDataLink* link);
  void removeLink(TDataLink* link);
  void notifyDataLinks(TDataEvent event, NativeInt info);
  void dataEvent(TDataEvent event, NativeInt info);
  void setState(TDataSetState state);

  TDataSet* dataSet_ = nullptr;
  bool autoEdit_ = true;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink : public TPersistent {
  VELMORA_CLASS(TDataLink, TPersistent)
 public:
  TDataLink();
  ~TDataLink() override;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  virtual bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // The link's current row inside its window of BufferCount rows.
  Integer ActiveRecord() const;
  void SetActiveRecord(Integer value);
  Integer BufferCount() const { return bufferCount_; }
  // Resizes the dataset's ring to the largest window of its links.
  void SetBufferCount(Integer value);
  Integer RecordCount() const;
  bool Edit();
  void UpdateRecord();
  virtual bool GetDetailDataSet(TDataSet*&) { return false; }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(Integer) { DataSetChanged(); }
  virtual void EditingChanged() {}
  // A link that focuses its control for the field clears `field`, so that no other
  // link takes the focus after it.
  virtual void FocusControl(TField*&) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;
  void dataEvent(TDataEvent event, NativeInt info);
  void setActive(bool value);
  void updateState();
  void setEditing(bool value);
  // Keeps the dataset's active record inside this link's window.
  void updateRange();

  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
  Integer bufferCount_ = 1;
  Integer firstRecord_ = 0;
};

// The link of a detail dataset to its master.
class TDetailDataLink : public TDataLink {
  VELMORA_CLASS(TDetailDataLink, TDataLink)
 public:
  TDataSet* GetDetailDataSet() const { return detail_; }
  void SetDetailDataSet(TDataSet* dataSet) { detail_ = dataSet; }
  bool GetDetailDataSet(TDataSet*& dataSet) override {
    dataSet = detail_;
    return detail_ != nullptr;
  }

 private:
  TDataSet* detail_ = nullptr;
};

// Binds one field to a control.
class TFieldDataLink : public TDataLink {
  VELMORA_CLASS(TFieldDataLink, TDataLink)
 public:
  TField* Field() const { return field_; }
  const String& FieldName() const { return fieldName_; }
  void SetFieldName(const String& name);
  TComponent* Control() const { return control_; }
  void SetControl(TComponent* control) { control_ = control; }
  bool Modified() const { return modified_; }
  void Modify() { modified_ = true; }
  void Reset();
  // The link may change the field: it is not read-only, and neither is the field.
  bool CanModify() const;
  // The dataset edits and this link may change the field.
  bool Editing() const override;

  rtl::TNotifyEvent OnDataChange;
  rtl::TNotifyEvent OnEditingChange;
  rtl::TNotifyEvent OnUpdateData;
  rtl::TNotifyEvent OnActiveChange;
  // The control registers how to take the focus; the link calls it when the dataset asks
  // to focus the control of its field (a required field left empty).
  rtl::TNotifyEvent OnFocusControl;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField*& field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void updateField();
  TField* field_ = nullptr;
  String fieldName_;
  TComponent* control_ = nullptr;
  bool modified_ = false;
};

// ---------------------------------------------------------------------------------------
// Parameters

class TParams;

// The accessors are virtual so that a parameter class of a data-access layer can keep its
// values its own way (blobs, arrays) behind the same calls.
class TParam : public rtl::TCollectionItem {
  VELMORA_CLASS(TParam, rtl::TCollectionItem)
 public:
  explicit TParam(rtl::TCollection* owner);
  TParam(TParams* owner, TParamType paramType);

  const String& Name() const { return name_; }
  void SetName(const String& name) { name_ = name; }
  virtual TFieldType DataType() const { return dataType_; }
  // Converts a held value to the new type.
  virtual void SetDataType(TFieldType type);
  TParamType ParamType() const { return paramType_; }
  void SetParamType(TParamType type) { paramType_ = type; }
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }
  virtual Integer Size() const { return size_; }
  virtual void SetSize(Integer value) { size_ = value; }
  Integer Precision() const { return precision_; }
  void SetPrecision(Integer value) { precision_ = value; }
  Integer NumericScale() const { return numericScale_; }
  void SetNumericScale(Integer value) { numericScale_ = value; }

  virtual Variant Value() const;
  // Keeps the data type unless it is unknown, then takes the value's.
  virtual void SetValue(const Variant& value);
  virtual bool IsNull() const;
  virtual void Clear();

  virtual String AsString() const;
  virtual void SetAsString(const String& value);
  virtual AnsiString AsAnsiString() const;
  virtual void SetAsAnsiString(const AnsiString& value);
  virtual String AsWideString() const { return AsString(); }
  virtual void SetAsWideString(const String& value);
  virtual String AsFixedChar() const { return AsString(); }
  virtual void SetAsFixedChar(const String& value);
  virtual Integer AsInteger() const;
  virtual void SetAsInteger(Integer value);
  virtual rtl::SmallInt AsSmallInt() const { return static_cast<rtl::SmallInt>(AsInteger()); }
  virtual void SetAsSmallInt(rtl::SmallInt value);
  virtual rtl::ShortInt AsShortInt() const { return static_cast<rtl::ShortInt>(AsInteger()); }
  virtual void SetAsShortInt(rtl::ShortInt value);
  virtual rtl::Byte AsByte() const { return static_cast<rtl::Byte>(AsInteger()); }
  virtual void SetAsByte(rtl::Byte value);
  virtual Word AsWord() const { return static_cast<Word>(AsInteger()); }
  virtual void SetAsWord(Word value);
  virtual rtl::LongWord AsLongWord() const;
  virtual void SetAsLongWord(rtl::LongWord value);
  virtual Int64 AsLargeInt() const;
  virtual void SetAsLargeInt(Int64 value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual rtl::Single AsSingle() const { return static_cast<rtl::Single>(AsFloat()); }
  virtual void SetAsSingle(rtl::Single value);
  virtual rtl::Extended AsExtended() const { return AsFloat(); }
  virtual void SetAsExtended(rtl::Extended value);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency value);
  virtual Currency AsBCD() const { return AsCurrency(); }
  virtual void SetAsBCD(Currency value);
  virtual TBcd AsFMTBCD() const;
  virtual void SetAsFMTBCD(const TBcd& value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDate() const { return AsDateTime(); }
  virtual void SetAsDate(TDateTime value);
  virtual TDateTime AsTime() const { return AsDateTime(); }
  virtual void SetAsTime(TDateTime value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  virtual TSQLTimeStamp AsSQLTimeStamp() const;
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  virtual TSQLTimeStampOffset AsSQLTimeStampOffset() const;
  virtual void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value);
  virtual TBytes AsBytes() const;
  virtual void SetAsBytes(const TBytes& value);
  // Text blobs: bytes in the ANSI code page.
  virtual String AsMemo() const { return AsString(); }
  virtual void SetAsMemo(const String& value);
  virtual String AsWideMemo() const { return AsString(); }
  virtual void SetAsWideMemo(const String& value);
  // Binary blobs keep their bytes in a string of 8-bit characters.
  virtual AnsiString AsBlob() const;
  virtual void SetAsBlob(const AnsiString& value);
  virtual void SetBlobData(const void* buffer, Integer size);
  virtual void LoadFromFile(const String& fileName, TFieldType blobType);
  virtual void LoadFromStream(rtl::TStream& stream, TFieldType blobType);
  String Text() const { return AsString(); }
  virtual void SetText(const String& value);
  // Bytes of the value in a field buffer of its type.
  virtual Integer GetDataSize() const;

  virtual void Assign(TPersistent* source) override;
  // Takes the value, type, name and size of a field.
  virtual void AssignField(TField* field);
  virtual void AssignFieldValue(TField* field, const Variant& value);
  // Writes the value into a field.
  virtual void AssignTo(TPersistent* dest) override;
  TParams* Params() const;
  String GetDisplayName() const override { return name_.empty() ? TCollectionItem::GetDisplayName() : name_; }
  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void setTypedValue(TFieldType type, const Variant& value);

 private:
  String name_;
  TFieldType dataType_ = ftUnknown;
  TParamType paramType_ = ptUnknown;
  bool bound_ = false;
  Integer size_ = 0;
  Integer precision_ = 0;
  Integer numericScale_ = 0;
  Variant value_;
};

class TParams : public rtl::TCollection {
  VELMORA_CLASS(TParams, rtl::TCollection)
 public:
  explicit TParams(TPersistent* owner = nullptr);
  TParams(TPersistent* owner, const rtl::TClassInfo& itemClass);

  TParam* Items(int index) const;
  TParam* operator[](int index) const { return Items(index); }
  TParam* AddParam();
  TParam* CreateParam(TFieldType type, const String& name, TParamType paramType);
  TParam* FindParam(const String& name) const;
  // EDatabaseError "Parameter '%s' not found".
  TParam* ParamByName(const String& name) const;
  // Copies the values of parameters with the same names.
  void AssignValues(const TParams& source);
  // One name gives its value; ";"-separated names give a Variant array.
  Variant ParamValues(const String& names) const;
  void SetParamValues(const String& names, const Variant& values);
  std::vector<TParam*> GetParamList(const String& names) const;
  bool IsEqual(const TParams& other) const;

 protected:
  TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
};

// ---------------------------------------------------------------------------------------
// Connections

using rtl::TConnectChangeEvent;
using rtl::TLoginEvent;

class TCustomConnection : public TComponent {
  VELMORA_CLASS(TCustomConnection, TComponent)
 public:
  explicit TCustomConnection(TComponent* owner);
  ~TCustomConnection() override;
  void Loaded() override;

  bool Connected() const { return GetConnected(); }
  // Stored while a form is read (applied by Loaded); otherwise connects or disconnects
  // with the events around it, when the state changes.
  virtual void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool value) { loginPrompt_ = value; }
  virtual TDataSet* DataSets(int index) const;
  virtual int DataSetCount() const;
  // A dataset joins DataSets; the `event` of any other client, or of a dataset that gives
  // one, is called on every connect and disconnect.
  virtual void RegisterClient(TObject* client, const TConnectChangeEvent& event = {});
  virtual void UnRegisterClient(TObject* client);

  rtl::TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TLoginEvent OnLogin;
  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  void SendConnectEvent(bool connecting);
  const std::vector<TObject*>& Clients() const { return clients_; }
  bool StreamedConnected() const { return streamedConnected_; }

 private:
  std::vector<TDataSet*> dataSets_;
  std::vector<TObject*> clients_;
  std::vector<TConnectChangeEvent> connectEvents_;
  bool loginPrompt_ = false;
  bool streamedConnected_ = false;
};

}  // namespace velmora::db
