/*
 * Turns the raw slot bytes a dataset keeps for a field into typed values and back. A read goes
 * through GetData, which asks the dataset or, while OnValidate runs, the pending buffer; a typed
 * reader decodes the bytes and the accessors convert from there. A write runs the other way: an
 * accessor checks the field's limits where its type has them, fills a zeroed buffer and hands it
 * to SetData. Blob fields go through dataset streams instead, and object fields pass values on to
 * their children. Subclasses of a family share code that switches on their data type.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/db/DB.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::db {

using namespace velmora::rtl;

using ValueBytes = std::vector<std::uint8_t>;

namespace {

// A field's value in the dataset's form, read into a zeroed buffer of ValueBufferSize bytes.
// Every row of a report reads its fields: a usual width stays on the stack.
class NativeValue {
 public:
  // The size is at least 16 and may exceed the field's DataSize. Up to 512 bytes use inline_,
  // anything longer goes to heap_: a 20-unit wide string needs 42 bytes and stays inline, a
  // 300-unit one needs 602 and does not.
  explicit NativeValue(const TField& field) : size_(static_cast<std::size_t>(field.ValueBufferSize())) {
    if (size_ > inline_.size()) {
      // resize zero-fills the new elements, which matches the memset of the other branch.
      heap_.resize(size_);
      data_ = heap_.data();
    } else {
      // Only the size_ bytes that bytes() exposes are cleared; the rest of inline_ stays
      // uninitialised and must not be read.
      std::memset(inline_.data(), 0, size_);
    }
    // Comes last, once data_ points at its final buffer. GetData throws when the field has no
    // dataset.
    present_ = field.GetData(data_, true);
  }
  // data_ may point into this object's own inline_, so a memberwise copy would still refer to the
  // source object.
  NativeValue(const NativeValue&) = delete;
  NativeValue& operator=(const NativeValue&) = delete;

  // False when the value is null.
  bool present() const { return present_; }
  // The span refers to this object's storage and must not outlive it. It covers the whole value
  // buffer, which can be longer than the field's data.
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  std::array<std::uint8_t, 512> inline_;
  ValueBytes heap_;
  std::size_t size_;
  // Redirected only when the constructor picks heap_.
  std::uint8_t* data_ = inline_.data();
  bool present_ = false;
};

}  // namespace

// Bytes one value takes in native form. Text types add a terminator: size 20 gives 21 bytes for
// ftString and (20 + 1) * 2 = 42 for ftWideString. A type that is not listed, such as a blob, has
// no fixed slot and gives 0.
Integer NativeDataSize(TFieldType type, Integer size) {
  switch (type) {
    case ftString:
    case ftFixedChar:
      return size + 1;
    case ftWideString:
    case ftFixedWideChar:
      return (size + 1) * 2;
    case ftGuid:
      // The 38 characters that TGuidField sets as its size, plus a terminator.
      return 39;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftShortint:
    case ftByte:
      return 1;
    case ftInteger:
    case ftAutoInc:
    case ftLongWord:
    // Date and time slots are narrower than the double that TDateTimeField works with, which is
    // why that class asks the dataset for the converted form.
    case ftDate:
    case ftTime:
    case ftSingle:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      return 8;
    case ftExtended:
      return static_cast<Integer>(kExtendedSize);
    case ftBCD:
    case ftFMTBcd:
      return static_cast<Integer>(sizeof(TBcd));
    case ftTimeStamp:
      return 16;
    case ftTimeStampOffset:
      return 20;
    case ftBytes:
      return size;
    case ftVarBytes:
      // The two extra bytes hold the 16-bit length that TBinaryField writes in front of the data.
      return size + 2;
    case ftVariant:
      return static_cast<Integer>(sizeof(Variant));
    default:
      return 0;
  }
}

// Builds a zero-based byte array. For 3 bytes the bounds are 0 and 2; for none they are 0 and -1,
// an empty array, and the lock and copy are skipped.
Variant BytesToVariant(const TBytes& bytes) {
  Variant array = VarArrayCreate({0, static_cast<Integer>(bytes.size()) - 1}, varByte);
  if (!bytes.empty()) {
    // The raw pointer may be used only between the lock and the unlock.
    std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(VarArrayLock(array)));
    VarArrayUnlock(array);
  }
  return array;
}

// Accepts a one-dimensional array with any lower bound. Elements of type varByte are copied in one
// block; other element types are read one at a time, and each must convert to an integer from 0 to
// 255. A scalar or a multi-dimensional array throws.
TBytes VariantToBytes(const Variant& value) {
  if (!VarIsArray(value) || VarArrayDimCount(value) != 1)
    throw EVariantInvalidArgError(u"A binary value must be a one-dimensional array of bytes");
  Variant copy = value;
  const Integer low = VarArrayLowBound(copy, 1);
  const Integer high = VarArrayHighBound(copy, 1);
  TBytes bytes;
  // Bounds are inclusive, so 0 to 3 means 4 elements, and an empty array with high one below low
  // gives 0. With the room reserved, the assign below need not allocate while the array is locked.
  bytes.reserve(static_cast<std::size_t>(std::max(0, high - low + 1)));
  // The mask strips the array flag and leaves the element type.
  if ((copy.VarType() & varTypeMask) == varByte) {
    const auto* data = static_cast<const std::uint8_t*>(VarArrayLock(copy));
    bytes.assign(data, data + (high - low + 1));
    VarArrayUnlock(copy);
    return bytes;
  }
  for (Integer i = low; i <= high; ++i) {
    const Integer item = VarArrayGet(copy, {i}).AsInteger();
    // A value such as 300 or -1 is refused rather than cut to its low byte.
    if (item < 0 || item > 255) throw EVariantOverflowError(u"A binary value holds " + IntToStr(item) + u", not a byte");
    bytes.push_back(static_cast<std::uint8_t>(item));
  }
  return bytes;
}

// Maps a data type to the field class that handles it. Related types share a class: ftMemo,
// ftFmtMemo and ftOraClob all give TMemoField, whose constructor sets ftMemo. An unmapped type
// gives nullptr, which the caller has to handle.
TFieldClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
      return &TStringField::StaticClass();
    case ftWideString:
    case ftFixedWideChar:
      return &TWideStringField::StaticClass();
    case ftSmallint:
      return &TSmallintField::StaticClass();
    case ftShortint:
      return &TShortintField::StaticClass();
    case ftByte:
      return &TByteField::StaticClass();
    case ftWord:
      return &TWordField::StaticClass();
    case ftInteger:
      return &TIntegerField::StaticClass();
    case ftLongWord:
      return &TLongWordField::StaticClass();
    case ftAutoInc:
      return &TAutoIncField::StaticClass();
    case ftLargeint:
      return &TLargeintField::StaticClass();
    case ftFloat:
      return &TFloatField::StaticClass();
    case ftCurrency:
      return &TCurrencyField::StaticClass();
    case ftSingle:
      return &TSingleField::StaticClass();
    case ftExtended:
      return &TExtendedField::StaticClass();
    case ftBoolean:
      return &TBooleanField::StaticClass();
    case ftDate:
      return &TDateField::StaticClass();
    case ftTime:
      return &TTimeField::StaticClass();
    case ftDateTime:
      return &TDateTimeField::StaticClass();
    case ftBCD:
      return &TBCDField::StaticClass();
    case ftFMTBcd:
      return &TFMTBCDField::StaticClass();
    case ftBytes:
      return &TBytesField::StaticClass();
    case ftVarBytes:
      return &TVarBytesField::StaticClass();
    case ftBlob:
    case ftTypedBinary:
    case ftOraBlob:
      return &TBlobField::StaticClass();
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return &TMemoField::StaticClass();
    case ftWideMemo:
      return &TWideMemoField::StaticClass();
    case ftGraphic:
      return &TGraphicField::StaticClass();
    case ftVariant:
      return &TVariantField::StaticClass();
    case ftInterface:
      return &TInterfaceField::StaticClass();
    case ftIDispatch:
      return &TIDispatchField::StaticClass();
    case ftGuid:
      return &TGuidField::StaticClass();
    case ftTimeStamp:
      return &TSQLTimeStampField::StaticClass();
    case ftTimeStampOffset:
      return &TSQLTimeStampOffsetField::StaticClass();
    case ftADT:
      return &TADTField::StaticClass();
    case ftArray:
      return &TArrayField::StaticClass();
    case ftDataSet:
      return &TDataSetField::StaticClass();
    case ftReference:
      return &TReferenceField::StaticClass();
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------------------
// TField

TField::TField(TComponent* owner) : TComponent(owner) {}

// Covers a field destroyed without BeforeDestruction having run. After an earlier detach both
// links are null and the call does nothing.
TField::~TField() { detach(); }

// Unlinks the field while the object is still whole, so neither the parent's nor the dataset's
// list keeps a pointer to a half-destroyed field.
void TField::BeforeDestruction() {
  detach();
  TComponent::BeforeDestruction();
}

// Drops the field from both lists that may hold it and clears the back pointers, so it can be
// called repeatedly. A child field carries its parent's dataset as well, so both blocks can run
// for one field. Ownership by the component owner is not touched.
void TField::detach() {
  if (parentField_ != nullptr) {
    parentField_->fields_->Remove(this);
    parentField_ = nullptr;
  }
  if (dataSet_ != nullptr) {
    dataSet_->fields_.Remove(this);
    // Set with each change of membership, here and in SetParentField and SetDataSet; new code that
    // edits these lists has to do the same.
    dataSet_->fieldListStale_ = true;
    dataSet_ = nullptr;
  }
}

// Recurses up through the parents and joins the names with dots: CITY inside ADDRESS gives
// ADDRESS.CITY.
String TField::FullName() const { return parentField_ ? parentField_->FullName() + u"." + fieldName_ : fieldName_; }

// Moves the field under another object field, or unlinks it from everything when parent is null.
// Both datasets are checked before anything changes, so an exception from either check leaves the
// old links intact. The field takes over the parent's dataset but joins only the parent's list,
// not the dataset's own.
void TField::SetParentField(TObjectField* parent) {
  if (parent == parentField_) return;
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  if (parent != nullptr && parent->DataSet() != nullptr) parent->DataSet()->CheckInactive();
  // Also clears dataSet_, which is why it is set again from the new parent below.
  detach();
  parentField_ = parent;
  if (parent != nullptr) {
    parent->fields_->Add(this);
    dataSet_ = parent->DataSet();
    if (dataSet_ != nullptr) dataSet_->fieldListStale_ = true;
  }
}

// Makes the field a direct member of the dataset's list, or leaves it unattached for null.
void TField::SetDataSet(TDataSet* dataSet) {
  // A child field already holds its parent's dataset, so equal pointers mean there is nothing to
  // do only when there is no parent. Otherwise the field still has to move from the parent's list
  // to the dataset's own.
  if (dataSet == dataSet_ && parentField_ == nullptr) return;
  if (parentField_ != nullptr) {
    if (dataSet != nullptr) dataSet->CheckInactive();
    // From here on dataSet_ is null, so the check and the removal for an old dataset below are
    // skipped.
    detach();
  }
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  // Checked before the lists are edited, so a refusal by the new dataset does not leave the field
  // already removed from the old one.
  if (dataSet != nullptr) dataSet->CheckInactive();
  if (dataSet_ != nullptr) {
    dataSet_->fields_.Remove(this);
    dataSet_->fieldListStale_ = true;
  }
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) {
    dataSet_->fields_.Add(this);
    dataSet_->fieldListStale_ = true;
  }
}

// An explicit width wins. Otherwise the size is used with a floor of 10: size 20 gives 20, size 4
// gives 10.
Integer TField::DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : std::max(Size(), 10); }

// A field without a dataset has index -1.
int TField::Index() const { return dataSet_ ? dataSet_->fields_.IndexOf(this) : -1; }

void TField::SetIndex(int index) {
  if (dataSet_ != nullptr) dataSet_->fields_.Move(Index(), index);
}

// Kinds other than data and internally calculated are refused here even when the dataset itself
// can be modified.
bool TField::CanModify() const {
  return !readOnly_ && dataSet_ != nullptr && (fieldKind_ == fkData || fieldKind_ == fkInternalCalc) &&
         dataSet_->CanModify();
}

// A null buffer asks only whether a value is present. During validation the answer describes the
// pending value, not the stored one.
bool TField::IsNull() const { return !GetData(nullptr); }

// Asks the dataset for the value in its dsOldValue state. Without a dataset the result is a
// default-constructed Variant rather than an error.
Variant TField::OldValue() const {
  Variant value;
  if (dataSet_ != nullptr) dataSet_->ReadStateFieldValue(dsOldValue, const_cast<TField*>(this), value);
  return value;
}

Variant TField::NewValue() const {
  Variant value;
  if (dataSet_ != nullptr) dataSet_->ReadStateFieldValue(dsNewValue, const_cast<TField*>(this), value);
  return value;
}

// Silently ignored without a dataset, unlike SetData, which raises.
void TField::SetNewValue(const Variant& value) {
  if (dataSet_ != nullptr) dataSet_->SetStateFieldValue(dsNewValue, this, value);
}

// The floor of 16 leaves room for a converted value wider than the native one: an ftDate slot is 4
// bytes, yet readDateTime fetches an 8-byte double into a buffer of this size. Code that wants the
// exact slot has to cut back to DataSize.
Integer TField::ValueBufferSize() const { return std::max(DataSize(), 16); }

// Returns false for null. With a null buffer it is only a presence test; any other buffer should
// have ValueBufferSize bytes, or be a live Variant for a variant field. While Validate runs
// OnValidate, the answer comes from the pending buffer, so the handler sees the new value through
// the ordinary accessors.
bool TField::GetData(void* buffer, bool nativeFormat) const {
  if (dataSet_ == nullptr) DatabaseErrorFmt(u"Field '%s' has no dataset", {DisplayName()});
  if (validating_) {
    // A null pending buffer means the field is being set to null, so the handler reads null.
    if (validateBuffer_ == nullptr || buffer == nullptr) return validateBuffer_ != nullptr;
    // The pending buffer is in native form: a native read copies it as it is, any other read has
    // it converted by the dataset.
    if (nativeFormat) std::memcpy(buffer, validateBuffer_, static_cast<std::size_t>(DataSize()));
    else dataSet_->ConvertData(const_cast<TField*>(this), validateBuffer_, buffer, false);
    return true;
  }
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer, nativeFormat);
}

// A null buffer stores null, which is how Clear works. nativeFormat tells the dataset which form
// the buffer is in and must match the way the caller filled it.
void TField::SetData(const void* buffer, bool nativeFormat) {
  if (dataSet_ == nullptr) DatabaseErrorFmt(u"Field '%s' has no dataset", {DisplayName()});
  dataSet_->WriteFieldData(this, buffer, nativeFormat);
}

// Runs OnValidate with GetData redirected to buffer, which must stay valid until the handler
// returns. A handler rejects the value by throwing; the redirection is undone before the exception
// goes on, since later reads would otherwise use a buffer that may be gone.
void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  validating_ = true;
  validateBuffer_ = buffer;
  try {
    OnValidate(this);
  } catch (...) {
    validating_ = false;
    validateBuffer_ = nullptr;
    throw;
  }
  validating_ = false;
  validateBuffer_ = nullptr;
}

// Starts from a zeroed buffer, so bytes the dataset does not fill read as 0. The result is false
// for null, and the contents then carry no value.
bool TField::readValue(ValueBytes& value, bool nativeFormat) const {
  value.assign(static_cast<std::size_t>(ValueBufferSize()), 0);
  return GetData(value.data(), nativeFormat);
}

void TField::writeValue(const ValueBytes& value, bool nativeFormat) { SetData(value.data(), nativeFormat); }

// Must not return: the value-returning accessors below call it and have no return statement of
// their own.
void TField::raiseAccessError(const String& typeName) const {
  DatabaseErrorFmt(u"Cannot access field '%s' as type %s", {DisplayName(), typeName});
}

void TField::raiseRangeError(const String& value, const String& min, const String& max) const {
  DatabaseErrorFmt(u"%s is not a valid value for field '%s'. The allowed range is %s to %s",
                   {value, DisplayName(), min, max});
}

void TField::Clear() { SetData(nullptr); }

void TField::FocusControl() {
  // The event carries the address of this local pointer, so a receiver can use it only until
  // DataEvent returns.
  TField* field = this;
  if (dataSet_ != nullptr) dataSet_->DataEvent(deFocusControl, reinterpret_cast<NativeInt>(&field));
}

// Copies between fields through a variant, so fields of different types can be assigned wherever
// the conversion exists. A null source clears the field, and a source that is not a field goes to
// TComponent.
void TField::Assign(TPersistent* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  if (auto* field = dynamic_cast<TField*>(source)) {
    SetAsVariant(field->AsVariant());
    return;
  }
  TComponent::Assign(source);
}

void TField::AssignValue(const Variant& value) { SetAsVariant(value); }

AnsiString TField::AsAnsiString() const { return StringToAnsi(GetAsString()); }

void TField::SetAsAnsiString(const AnsiString& value) { SetAsString(AnsiToString(value)); }

// A handler replaces the default text entirely and starts from an empty string. Its last argument
// is true here and false in Text, so one handler can serve both display and editing.
String TField::DisplayText() const {
  if (OnGetText) {
    String text;
    OnGetText(const_cast<TField*>(this), text, true);
    return text;
  }
  return GetText(true);
}

String TField::Text() const {
  if (OnGetText) {
    String text;
    OnGetText(const_cast<TField*>(this), text, false);
    return text;
  }
  return GetText(false);
}

// With a handler set nothing is stored here; the handler has to assign the field itself.
void TField::SetText(const String& text) {
  if (OnSetText) OnSetText(this, text);
  else SetTextValue(text);
}

String TField::GetText(bool) const { return GetAsString(); }

// The base accessors from here on either raise an error naming the field and the requested type,
// or fall back on another accessor, as GetAsCurrency does on GetAsFloat. A subclass overrides
// those its data can supply.
Variant TField::GetAsVariant() const { raiseAccessError(u"Variant"); }

// Empty and null variants end in Clear, so a SetVarValue override reached from here gets an actual
// value.
void TField::SetAsVariant(const Variant& value) {
  if (VarIsClear(value)) Clear();
  else SetVarValue(value);
}

void TField::SetVarValue(const Variant&) { raiseAccessError(u"Variant"); }
// Gives the class name instead of raising, so text can be asked even of a field that has no text
// form.
String TField::GetAsString() const { return ClassName(); }
void TField::SetAsString(const String&) { raiseAccessError(u"String"); }
Integer TField::GetAsInteger() const { raiseAccessError(u"Integer"); }
void TField::SetAsInteger(Integer) { raiseAccessError(u"Integer"); }
Int64 TField::GetAsLargeInt() const { return GetAsInteger(); }
// Narrows only after a range check: 3000000000 does not fit Integer and raises instead of turning
// negative.
void TField::SetAsLargeInt(Int64 value) {
  if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max())
    raiseAccessError(u"LargeInt");
  SetAsInteger(static_cast<Integer>(value));
}
double TField::GetAsFloat() const { raiseAccessError(u"Float"); }
void TField::SetAsFloat(double) { raiseAccessError(u"Float"); }
Currency TField::GetAsCurrency() const { return Currency::FromDouble(GetAsFloat()); }
void TField::SetAsCurrency(Currency value) { SetAsFloat(static_cast<double>(value.ToDouble())); }
TBcd TField::GetAsBCD() const { raiseAccessError(u"BCD"); }
void TField::SetAsBCD(const TBcd&) { raiseAccessError(u"BCD"); }
TDateTime TField::GetAsDateTime() const { raiseAccessError(u"DateTime"); }
void TField::SetAsDateTime(TDateTime) { raiseAccessError(u"DateTime"); }
bool TField::GetAsBoolean() const { raiseAccessError(u"Boolean"); }
void TField::SetAsBoolean(bool) { raiseAccessError(u"Boolean"); }
// Returns the native slot, cut from the larger buffer: a 4-byte integer is read into 16 bytes and
// returned as 4. Null gives an empty array.
TBytes TField::GetAsBytes() const {
  ValueBytes value;
  if (!readValue(value, true)) return {};
  value.resize(static_cast<std::size_t>(DataSize()));
  return value;
}
void TField::SetAsBytes(const TBytes&) { raiseAccessError(u"Bytes"); }
// Null is tested first so that it yields the null stamp. The date classes return 0 from
// GetAsDateTime for null, which would convert to a real date.
TSQLTimeStamp TField::GetAsSQLTimeStamp() const {
  return IsNull() ? NullSQLTimeStamp() : DateTimeToSQLTimeStamp(GetAsDateTime());
}
void TField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { SetAsDateTime(SQLTimeStampToDateTime(value)); }
// A plain date-time carries no zone, so the offset is passed as zero.
TSQLTimeStampOffset TField::GetAsSQLTimeStampOffset() const {
  return IsNull() ? NullSQLTimeStampOffset() : DateTimeToSQLTimeStampOffset(GetAsDateTime(), 0, 0);
}
void TField::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) {
  SetAsDateTime(SQLTimeStampOffsetToDateTime(value));
}

// ---------------------------------------------------------------------------------------
// Text fields

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  SetSize(20);
}

// Decodes the slot as ANSI text up to its first zero byte. Null returns false and leaves text
// unchanged.
bool TStringField::readText(String& text) const {
  ValueBytes value;
  if (!readValue(value, true)) return false;
  // The buffer may be padded to 16 bytes, so the search is limited to DataSize. Without a zero in
  // the slot, the whole slot is text.
  std::span<const std::uint8_t> bytes(value.data(), static_cast<std::size_t>(DataSize()));
  auto end = std::find(bytes.begin(), bytes.end(), 0);
  text = AnsiToString(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                       static_cast<std::size_t>(end - bytes.begin())));
  return true;
}

// Null reads as an empty string. For fixed-length columns the trailing padding is dropped, while
// leading blanks stay.
String TStringField::GetAsString() const {
  String text;
  readText(text);
  if (!fixedChar_) return text;
  return TrimRight(text);
}

// Size limits the encoded bytes, not the characters: with size 20, the 21st byte and later ones
// are dropped without an error. Bytes after the text stay zero from the buffer's initialisation,
// which is where readText stops.
void TStringField::SetAsString(const String& value) {
  AnsiString bytes = StringToAnsi(value);
  if (static_cast<Integer>(bytes.size()) > Size()) bytes.resize(static_cast<std::size_t>(Size()));
  ValueBytes buffer(static_cast<std::size_t>(ValueBufferSize()), 0);
  std::copy(bytes.begin(), bytes.end(), buffer.begin());
  SetData(buffer.data());
}

// Uses readText directly rather than GetAsString, because null has to come back as Null and not as
// an empty string.
Variant TStringField::GetAsVariant() const {
  String text;
  if (!readText(text)) return Null();
  return Variant(fixedChar_ ? TrimRight(text) : std::move(text));
}

void TStringField::SetVarValue(const Variant& value) { SetAsString(value.AsString()); }
// The numeric and date accessors below go through the text: a write stores the formatted value and
// a read parses it again.
Integer TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }
void TStringField::SetAsInteger(Integer value) { SetAsString(IntToStr(value)); }
Int64 TStringField::GetAsLargeInt() const { return StrToInt64(GetAsString()); }
void TStringField::SetAsLargeInt(Int64 value) { SetAsString(IntToStr(value)); }
double TStringField::GetAsFloat() const { return static_cast<double>(StrToFloat(GetAsString())); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }
TDateTime TStringField::GetAsDateTime() const { return StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }
// Looks only at the first character: Yes, y, True and t are true. A null or empty field and any
// other text, 1 included, is false.
bool TStringField::GetAsBoolean() const {
  String text = GetAsString();
  return !text.empty() && (text[0] == u'Y' || text[0] == u'y' || text[0] == u'T' || text[0] == u't');
}
void TStringField::SetAsBoolean(bool value) { SetAsString(value ? u"T" : u"F"); }
TBcd TStringField::GetAsBCD() const { return StrToBcd(GetAsString()); }
void TStringField::SetAsBCD(const TBcd& value) { SetAsString(BcdToStr(value)); }
Currency TStringField::GetAsCurrency() const { return StrToCurr(GetAsString()); }
void TStringField::SetAsCurrency(Currency value) { SetAsString(CurrToStr(value)); }

TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner) { SetDataType(ftWideString); }

// Reads UTF-16 units, so Size counts units here and not bytes. Null returns false and leaves text
// unchanged.
bool TWideStringField::readText(String& text) const {
  const NativeValue value(*this);
  if (!value.present()) return false;
  // first() drops the padding that the 16-byte minimum can add.
  std::span<const std::uint8_t> bytes = value.bytes().first(static_cast<std::size_t>(DataSize()));
  // The whole slot is copied and cut at its terminator: one copy instead of a read per unit.
  text.resize(bytes.size() / sizeof(Char));
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(Char));
  // A slot filled to its end has no terminator, and the text then keeps its full length.
  const std::size_t terminator = text.find(Char(0));
  if (terminator != String::npos) text.resize(terminator);
  return true;
}

// Cuts the text to Size units without an error, a negative size counting as 0. For size 20
// NativeDataSize gives 42 bytes and 20 units fill 40 of them, which leaves a zero unit as
// terminator.
void TWideStringField::SetAsString(const String& value) {
  String text = value.substr(0, static_cast<std::size_t>(std::max(Size(), 0)));
  ValueBytes buffer(static_cast<std::size_t>(ValueBufferSize()), 0);
  for (std::size_t i = 0; i < text.size(); ++i) WriteValue<Char>(buffer, i * 2, text[i]);
  SetData(buffer.data());
}

TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
  SetDataType(ftGuid);
  // A GUID in braces takes 32 hexadecimal digits, 4 hyphens and 2 braces.
  SetSize(38);
}

// Null gives a value-initialised GUID and skips the parsing; IsNull tells the two cases apart.
TGUID TGuidField::AsGuid() const { return IsNull() ? TGUID{} : StringToGUID(GetAsString()); }

void TGuidField::SetAsGuid(const TGUID& value) { SetAsString(GUIDToString(value)); }

// ---------------------------------------------------------------------------------------
// Numbers

TNumericField::TNumericField(TComponent* owner) : TField(owner) { SetAlignment(taRightJustify); }

// The constructors below only set a data type. Storage width, signedness and limits follow from it
// in the shared TIntegerField code.
TIntegerField::TIntegerField(TComponent* owner) : TNumericField(owner) { SetDataType(ftInteger); }
TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) { setType(ftSmallint); }
TShortintField::TShortintField(TComponent* owner) : TIntegerField(owner) { setType(ftShortint); }
TByteField::TByteField(TComponent* owner) : TIntegerField(owner) { setType(ftByte); }
TWordField::TWordField(TComponent* owner) : TIntegerField(owner) { setType(ftWord); }
TLongWordField::TLongWordField(TComponent* owner) : TIntegerField(owner) { setType(ftLongWord); }
TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) { setType(ftAutoInc); }
TLargeintField::TLargeintField(TComponent* owner) : TIntegerField(owner) { setType(ftLargeint); }

Integer TIntegerField::DataSize() const { return NativeDataSize(DataType(), Size()); }

namespace {
// Limits of the storage type, both inclusive. ftInteger and ftAutoInc take the default branch, the
// range of Integer.
void integerRange(TFieldType type, Int64& low, Int64& high) {
  switch (type) {
    case ftSmallint: low = -32768; high = 32767; break;
    case ftShortint: low = -128; high = 127; break;
    case ftByte: low = 0; high = 255; break;
    case ftWord: low = 0; high = 65535; break;
    case ftLongWord: low = 0; high = 4294967295LL; break;
    case ftLargeint:
      low = std::numeric_limits<Int64>::min();
      high = std::numeric_limits<Int64>::max();
      break;
    default:
      low = std::numeric_limits<Integer>::min();
      high = std::numeric_limits<Integer>::max();
      break;
  }
}
}  // namespace

// Reads at the width and signedness of the data type and widens to Int64: the bytes FF FF give -1
// for ftSmallint and 65535 for ftWord. Null returns false and leaves value as it was, so a caller
// either tests the result or presets value.
bool TIntegerField::readInteger(Int64& value) const {
  const NativeValue native(*this);
  if (!native.present()) return false;
  const std::span<const std::uint8_t> bytes = native.bytes();
  switch (DataType()) {
    case ftSmallint: value = ReadValue<std::int16_t>(bytes); break;
    case ftShortint: value = ReadValue<std::int8_t>(bytes); break;
    case ftByte: value = ReadValue<std::uint8_t>(bytes); break;
    case ftWord: value = ReadValue<std::uint16_t>(bytes); break;
    case ftLongWord: value = ReadValue<std::uint32_t>(bytes); break;
    case ftLargeint: value = ReadValue<std::int64_t>(bytes); break;
    default: value = ReadValue<std::int32_t>(bytes); break;
  }
  return true;
}

// The integer setters of this class end here, so the limits are applied in one place. A value
// outside them raises before anything is stored.
void TIntegerField::writeInteger(Int64 value) {
  Int64 low;
  Int64 high;
  integerRange(DataType(), low, high);
  // Both limits at 0 mean that none are set. Once either is non-zero both count, and they can
  // narrow the type's range but not widen it: for ftByte, limits of 10 and 300 give 10 to 255.
  if (minValue_ != 0 || maxValue_ != 0) {
    low = std::max(low, minValue_);
    high = std::min(high, maxValue_);
  }
  if (value < low || value > high) raiseRangeError(IntToStr(value), IntToStr(low), IntToStr(high));
  ValueBytes bytes(static_cast<std::size_t>(ValueBufferSize()), 0);
  // The casts lose nothing, because value lies within the type's range by now.
  switch (DataType()) {
    case ftSmallint: WriteValue(bytes, 0, static_cast<std::int16_t>(value)); break;
    case ftShortint: WriteValue(bytes, 0, static_cast<std::int8_t>(value)); break;
    case ftByte: WriteValue(bytes, 0, static_cast<std::uint8_t>(value)); break;
    case ftWord: WriteValue(bytes, 0, static_cast<std::uint16_t>(value)); break;
    case ftLongWord: WriteValue(bytes, 0, static_cast<std::uint32_t>(value)); break;
    case ftLargeint: WriteValue(bytes, 0, static_cast<std::int64_t>(value)); break;
    default: WriteValue(bytes, 0, static_cast<std::int32_t>(value)); break;
  }
  SetData(bytes.data());
}

// The variant type has to be wide enough for the data type: 4294967295 from ftLongWord would turn
// negative as an int.
Variant TIntegerField::GetAsVariant() const {
  Int64 value;
  if (!readInteger(value)) return Null();
  switch (DataType()) {
    case ftLargeint: return Variant(static_cast<long long>(value));
    case ftLongWord: return Variant(static_cast<unsigned>(value));
    default: return Variant(static_cast<int>(value));
  }
}

void TIntegerField::SetVarValue(const Variant& value) { writeInteger(value.AsInt64()); }
String TIntegerField::GetAsString() const {
  Int64 value;
  return readInteger(value) ? IntToStr(value) : String();
}
// Empty text stores null. Text that does not parse as an Int64 raises with the field's name, and a
// parsed number still has to pass the limits in writeInteger.
void TIntegerField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  Int64 number;
  if (!TryStrToInt64(value, number))
    throw EConvertError(u"'" + value + u"' is not a valid integer value for field '" + DisplayName() + u"'");
  writeInteger(number);
}
Integer TIntegerField::GetAsInteger() const {
  // Preset because readInteger does not touch it for null; null therefore reads as 0.
  Int64 value = 0;
  readInteger(value);
  return static_cast<Integer>(value);
}
void TIntegerField::SetAsInteger(Integer value) { writeInteger(value); }
Int64 TIntegerField::GetAsLargeInt() const {
  Int64 value = 0;
  readInteger(value);
  return value;
}
void TIntegerField::SetAsLargeInt(Int64 value) { writeInteger(value); }
double TIntegerField::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }
// The limits are checked on the rounded number, not on the fraction passed in.
void TIntegerField::SetAsFloat(double value) { writeInteger(Round(value)); }
// Scales the integer directly, with no detour through floating point.
Currency TIntegerField::GetAsCurrency() const { return Currency::FromRaw(GetAsLargeInt() * Currency::kScale); }
void TIntegerField::SetAsCurrency(Currency value) { writeInteger(Round(value.ToDouble())); }
TBcd TIntegerField::GetAsBCD() const { return IntegerToBcd(GetAsLargeInt()); }
bool TIntegerField::GetAsBoolean() const { return GetAsLargeInt() != 0; }
void TIntegerField::SetAsBoolean(bool value) { writeInteger(value ? 1 : 0); }
// Editing uses the edit format if there is one and the display format otherwise; display never
// uses the edit format. Without a format the plain digits are returned.
String TIntegerField::GetText(bool displayText) const {
  Int64 value;
  if (!readInteger(value)) return String();
  const String& format = displayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  return format.empty() ? IntToStr(value) : FormatFloat(format, static_cast<Extended>(value));
}

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }
TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  setType(ftCurrency);
  SetCurrency(true);
}
TSingleField::TSingleField(TComponent* owner) : TFloatField(owner) {
  setType(ftSingle);
  // Significant digits that FloatToStrF gets when the value is turned into text.
  SetPrecision(7);
}
TExtendedField::TExtendedField(TComponent* owner) : TFloatField(owner) {
  setType(ftExtended);
  SetPrecision(18);
}

Integer TFloatField::DataSize() const { return NativeDataSize(DataType(), Size()); }

// Widens the stored float, double or extended value to Extended. As with readInteger, null returns
// false and leaves value untouched.
bool TFloatField::readFloat(Extended& value) const {
  const NativeValue native(*this);
  if (!native.present()) return false;
  const std::span<const std::uint8_t> bytes = native.bytes();
  if (DataType() == ftSingle) {
    value = ReadValue<float>(bytes);
  } else if (DataType() == ftExtended) {
    long double wide = 0;
    // Copies just the kExtendedSize bytes the slot holds, which need not equal sizeof(long
    // double). wide starts at 0 so that the remaining bytes are defined.
    std::memcpy(&wide, bytes.data(), kExtendedSize);
    value = wide;
  } else {
    value = ReadValue<double>(bytes);
  }
  return true;
}

// Both limits at 0 mean none; otherwise both apply, so limits of 0 and 1.5 refuse -0.1. The check
// uses the value as passed, before it is narrowed to the storage type.
void TFloatField::writeFloat(Extended value) {
  if ((minValue_ != 0 || maxValue_ != 0) && (value < minValue_ || value > maxValue_))
    raiseRangeError(FloatToStr(value), FloatToStr(minValue_), FloatToStr(maxValue_));
  ValueBytes bytes(static_cast<std::size_t>(ValueBufferSize()), 0);
  if (DataType() == ftSingle) {
    WriteValue(bytes, 0, static_cast<float>(value));
  } else if (DataType() == ftExtended) {
    long double wide = value;
    std::memcpy(bytes.data(), &wide, kExtendedSize);
  } else {
    WriteValue(bytes, 0, static_cast<double>(value));
  }
  SetData(bytes.data());
}

Variant TFloatField::GetAsVariant() const {
  Extended value;
  if (!readFloat(value)) return Null();
  if (DataType() == ftSingle) return Variant(static_cast<float>(value));
  return Variant(static_cast<double>(value));
}
void TFloatField::SetVarValue(const Variant& value) { writeFloat(value.AsDouble()); }
// precision_ caps the significant digits, so the text can be shorter than the stored value.
String TFloatField::GetAsString() const {
  Extended value;
  return readFloat(value) ? FloatToStrF(value, ffGeneral, precision_, 0) : String();
}
void TFloatField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  Extended number;
  if (!TryStrToFloat(value, number))
    throw EConvertError(u"'" + value + u"' is not a valid floating point value for field '" + DisplayName() + u"'");
  writeFloat(number);
}
Integer TFloatField::GetAsInteger() const { return static_cast<Integer>(Round(GetAsFloat())); }
void TFloatField::SetAsInteger(Integer value) { writeFloat(value); }
Int64 TFloatField::GetAsLargeInt() const { return Round(GetAsFloat()); }
void TFloatField::SetAsLargeInt(Int64 value) { writeFloat(static_cast<Extended>(value)); }
// Null reads as 0, while GetAsVariant keeps it apart as Null.
double TFloatField::GetAsFloat() const {
  Extended value = 0;
  readFloat(value);
  return static_cast<double>(value);
}
void TFloatField::SetAsFloat(double value) { writeFloat(value); }
velmora::rtl::Currency TFloatField::GetAsCurrency() const { return velmora::rtl::Currency::FromDouble(GetAsFloat()); }
void TFloatField::SetAsCurrency(velmora::rtl::Currency value) { writeFloat(value.ToDouble()); }
TBcd TFloatField::GetAsBCD() const { return DoubleToBcd(GetAsFloat()); }
void TFloatField::SetAsBCD(const TBcd& value) { writeFloat(BcdToDouble(value)); }
// A format string wins over the currency_ flag. With the flag and no format, display text uses
// ffCurrency and edit text ffFixed, which leaves out the currency symbol so that the text can be
// parsed again.
String TFloatField::GetText(bool displayText) const {
  Extended value;
  if (!readFloat(value)) return String();
  const String& format = displayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  if (!format.empty()) return FormatFloat(format, value);
  if (currency_) return displayText ? FloatToStrF(value, ffCurrency, precision_, FormatSettings().CurrencyDecimals)
                                    : FloatToStrF(value, ffFixed, precision_, FormatSettings().CurrencyDecimals);
  return FloatToStrF(value, ffGeneral, precision_, 0);
}

// ---------------------------------------------------------------------------------------
// Booleans and dates

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

// Splits at the first semicolon: Yes;No gives Yes for true and No for false. Without a semicolon
// it raises, and the old texts stay.
void TBooleanField::SetDisplayValues(const String& value) {
  std::size_t separator = value.find(u';');
  if (separator == String::npos) DatabaseErrorFmt(u"'%s' is not a valid boolean display value", {value});
  displayValues_ = value;
  trueText_ = value.substr(0, separator);
  falseText_ = value.substr(separator + 1);
}

Variant TBooleanField::GetAsVariant() const {
  ValueBytes bytes;
  if (!readValue(bytes, true)) return Null();
  // Any non-zero 16-bit value counts as true, not only the pattern SetAsBoolean writes.
  return Variant(ReadValue<std::uint16_t>(bytes) != 0);
}
void TBooleanField::SetVarValue(const Variant& value) { SetAsBoolean(value.AsBoolean()); }
String TBooleanField::GetAsString() const {
  ValueBytes bytes;
  if (!readValue(bytes, true)) return String();
  return ReadValue<std::uint16_t>(bytes) != 0 ? trueText_ : falseText_;
}
// Accepts any leading part of either text, ignoring case: with Yes;No, both y and YES store true.
// The true text is tried first, so with On;Off a lone o is true, while of is false. Blank text
// stores null, and text that matches neither raises.
void TBooleanField::SetAsString(const String& value) {
  String text = Trim(value);
  if (text.empty()) {
    Clear();
  } else if (SameText(Copy(trueText_, 1, static_cast<int>(text.size())), text)) {
    SetAsBoolean(true);
  } else if (SameText(Copy(falseText_, 1, static_cast<int>(text.size())), text)) {
    SetAsBoolean(false);
  } else {
    DatabaseErrorFmt(u"'%s' is not a valid boolean value for field '%s'", {value, DisplayName()});
  }
}
// Null reads as false.
bool TBooleanField::GetAsBoolean() const {
  ValueBytes bytes;
  return readValue(bytes, true) && ReadValue<std::uint16_t>(bytes) != 0;
}
void TBooleanField::SetAsBoolean(bool value) {
  ValueBytes bytes(static_cast<std::size_t>(ValueBufferSize()), 0);
  // Stored as a 16-bit true of all bits set.
  WriteValue<std::uint16_t>(bytes, 0, value ? 0xFFFF : 0);
  SetData(bytes.data());
}
Integer TBooleanField::GetAsInteger() const { return GetAsBoolean() ? 1 : 0; }
void TBooleanField::SetAsInteger(Integer value) { SetAsBoolean(value != 0); }

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) { SetDataType(ftDateTime); }
TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { setType(ftDate); }
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { setType(ftTime); }

Integer TDateTimeField::DataSize() const { return NativeDataSize(DataType(), Size()); }

// Asks for the converted form, so date, time and date-time slots all arrive as one double whatever
// their native layout. Null returns false and leaves value untouched.
bool TDateTimeField::readDateTime(TDateTime& value) const {
  ValueBytes bytes;
  if (!readValue(bytes, false)) return false;
  value = ReadValue<double>(bytes);
  return true;
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime value;
  return readDateTime(value) ? Variant::FromDate(value) : Null();
}
void TDateTimeField::SetVarValue(const Variant& value) { SetAsDateTime(VarToDateTime(value)); }
// Takes the edit form, so displayFormat_ does not affect the string value.
String TDateTimeField::GetAsString() const { return GetText(false); }
// The data type picks the parser, matching the one GetText uses for output. Empty text stores
// null.
void TDateTimeField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate: SetAsDateTime(StrToDate(value)); break;
    case ftTime: SetAsDateTime(StrToTime(value)); break;
    default: SetAsDateTime(StrToDateTime(value)); break;
  }
}
double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }
void TDateTimeField::SetAsFloat(double value) { SetAsDateTime(value); }
// Null reads as 0, which is also a real date-time; IsNull tells them apart.
TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime value = 0;
  readDateTime(value);
  return value;
}
void TDateTimeField::SetAsDateTime(TDateTime value) {
  ValueBytes bytes(static_cast<std::size_t>(ValueBufferSize()), 0);
  WriteValue<double>(bytes, 0, value);
  // The buffer holds a double, so it must be marked as not native. Otherwise its bytes would be
  // taken for a slot of the field's own layout, which for ftDate is only 4 bytes.
  SetData(bytes.data(), false);
}
// displayFormat_ applies to display text only. In the other cases the data type decides whether
// date, time or both appear.
String TDateTimeField::GetText(bool displayText) const {
  TDateTime value;
  if (!readDateTime(value)) return String();
  if (displayText && !displayFormat_.empty()) return FormatDateTime(displayFormat_, value);
  switch (DataType()) {
    case ftDate: return DateToStr(value);
    case ftTime: return TimeToStr(value);
    default: return DateTimeToStr(value);
  }
}

// ---------------------------------------------------------------------------------------
// SQL time stamps

TSQLTimeStampField::TSQLTimeStampField(TComponent* owner) : TField(owner) { SetDataType(ftTimeStamp); }
TSQLTimeStampOffsetField::TSQLTimeStampOffsetField(TComponent* owner) : TSQLTimeStampField(owner) {
  SetDataType(ftTimeStampOffset);
}

// Both stamp types are handled as TSQLTimeStampOffset in memory; a plain ftTimeStamp slot is
// converted here and back again in writeStamp. The type read must match the slot, since the native
// sizes differ: 16 bytes and 20.
bool TSQLTimeStampField::readStamp(TSQLTimeStampOffset& value) const {
  ValueBytes bytes;
  if (!readValue(bytes, true)) return false;
  if (DataType() == ftTimeStampOffset) value = ReadValue<TSQLTimeStampOffset>(bytes);
  else value = SQLTimeStampToSQLTimeStampOffset(ReadValue<TSQLTimeStamp>(bytes));
  return true;
}

// The data type decides the stored layout, and for ftTimeStamp the value is converted to a stamp
// without an offset first.
void TSQLTimeStampField::writeStamp(const TSQLTimeStampOffset& value) {
  ValueBytes bytes(static_cast<std::size_t>(ValueBufferSize()), 0);
  if (DataType() == ftTimeStampOffset) WriteValue(bytes, 0, value);
  else WriteValue(bytes, 0, SQLTimeStampOffsetToSQLTimeStamp(value));
  SetData(bytes.data());
}

// The kind of variant follows the data type, so a plain stamp does not come out with an offset it
// never had.
Variant TSQLTimeStampField::GetAsVariant() const {
  TSQLTimeStampOffset value;
  if (!readStamp(value)) return Null();
  if (DataType() == ftTimeStampOffset) return VarSQLTimeStampOffsetCreate(value);
  return VarSQLTimeStampCreate(SQLTimeStampOffsetToSQLTimeStamp(value));
}
void TSQLTimeStampField::SetVarValue(const Variant& value) { writeStamp(VarToSQLTimeStampOffset(value)); }
String TSQLTimeStampField::GetAsString() const { return GetText(false); }
void TSQLTimeStampField::SetAsString(const String& value) {
  if (value.empty()) Clear();
  else writeStamp(StrToSQLTimeStampOffset(value));
}
TDateTime TSQLTimeStampField::GetAsDateTime() const {
  TSQLTimeStampOffset value;
  return readStamp(value) ? SQLTimeStampOffsetToDateTime(value) : 0.0;
}
void TSQLTimeStampField::SetAsDateTime(TDateTime value) { writeStamp(DateTimeToSQLTimeStampOffset(value, 0, 0)); }
TSQLTimeStamp TSQLTimeStampField::GetAsSQLTimeStamp() const {
  TSQLTimeStampOffset value;
  return readStamp(value) ? SQLTimeStampOffsetToSQLTimeStamp(value) : NullSQLTimeStamp();
}
void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { writeStamp(SQLTimeStampToSQLTimeStampOffset(value)); }
TSQLTimeStampOffset TSQLTimeStampField::GetAsSQLTimeStampOffset() const {
  TSQLTimeStampOffset value;
  return readStamp(value) ? value : NullSQLTimeStampOffset();
}
void TSQLTimeStampField::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) { writeStamp(value); }
String TSQLTimeStampField::GetText(bool displayText) const {
  TSQLTimeStampOffset value;
  if (!readStamp(value)) return String();
  // The conditional yields a String of its own, and binding it to the reference keeps it alive to
  // the end of the method. Edit text gets no format.
  const String& format = displayText ? displayFormat_ : String();
  if (DataType() == ftTimeStampOffset) return SQLTimeStampOffsetToStr(format, value);
  return SQLTimeStampToStr(format, SQLTimeStampOffsetToSQLTimeStamp(value));
}

// ---------------------------------------------------------------------------------------
// BCD

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftBCD);
  SetSize(4);
}

// Works in Currency through the converted form, although the native slot is a TBcd. Null returns
// false and leaves value untouched.
bool TBCDField::readCurrency(velmora::rtl::Currency& value) const {
  ValueBytes bytes;
  if (!readValue(bytes, false)) return false;
  value = ReadValue<velmora::rtl::Currency>(bytes);
  return true;
}

// Both limits at 0 mean none; otherwise both apply, as in the other numeric fields. The buffer
// holds a Currency, so it goes to SetData marked as not native.
void TBCDField::writeCurrency(velmora::rtl::Currency value) {
  if ((minValue_.raw != 0 || maxValue_.raw != 0) && (value < minValue_ || value > maxValue_))
    raiseRangeError(CurrToStr(value), CurrToStr(minValue_), CurrToStr(maxValue_));
  ValueBytes bytes(static_cast<std::size_t>(ValueBufferSize()), 0);
  WriteValue(bytes, 0, value);
  SetData(bytes.data(), false);
}

Variant TBCDField::GetAsVariant() const {
  velmora::rtl::Currency value;
  return readCurrency(value) ? Variant(value) : Null();
}
void TBCDField::SetVarValue(const Variant& value) { writeCurrency(value.AsCurrency()); }
String TBCDField::GetAsString() const {
  velmora::rtl::Currency value;
  return readCurrency(value) ? CurrToStr(value) : String();
}
void TBCDField::SetAsString(const String& value) {
  if (value.empty()) Clear();
  else writeCurrency(StrToCurr(value));
}
Integer TBCDField::GetAsInteger() const { return static_cast<Integer>(Round(GetAsCurrency().ToDouble())); }
// Raw units are ten-thousandths, so 7 becomes 70000. Widening to Int64 first keeps the product
// from overflowing Integer.
void TBCDField::SetAsInteger(Integer value) { writeCurrency(velmora::rtl::Currency::FromRaw(Int64{value} * 10000)); }
Int64 TBCDField::GetAsLargeInt() const { return Round(GetAsCurrency().ToDouble()); }
void TBCDField::SetAsLargeInt(Int64 value) { writeCurrency(velmora::rtl::Currency::FromDouble(static_cast<long double>(value))); }
double TBCDField::GetAsFloat() const { return static_cast<double>(GetAsCurrency().ToDouble()); }
void TBCDField::SetAsFloat(double value) { writeCurrency(velmora::rtl::Currency::FromDouble(value)); }
velmora::rtl::Currency TBCDField::GetAsCurrency() const {
  velmora::rtl::Currency value;
  readCurrency(value);
  return value;
}
void TBCDField::SetAsCurrency(velmora::rtl::Currency value) { writeCurrency(value); }
// Reads the native TBcd slot directly, with no detour through Currency.
TBcd TBCDField::GetAsBCD() const {
  ValueBytes bytes;
  if (!readValue(bytes, true)) return NullBcd();
  return ReadValue<TBcd>(bytes);
}
// The value has to fit Currency even though the slot is a TBcd; if it does not, this raises and
// nothing is stored.
void TBCDField::SetAsBCD(const TBcd& value) {
  velmora::rtl::Currency currency;
  if (!BCDToCurr(value, currency)) throw EBcdOverflowException(u"BCD overflow");
  writeCurrency(currency);
}
// A format string comes first, then the currency_ flag, then plain text. With no edit format set,
// editing falls back on the display format.
String TBCDField::GetText(bool displayText) const {
  velmora::rtl::Currency value;
  if (!readCurrency(value)) return String();
  const String& format = displayText || EditFormat().empty() ? DisplayFormat() : EditFormat();
  if (!format.empty()) return FormatFloat(format, value.ToDouble());
  if (currency_) return CurrToStrF(value, displayText ? ffCurrency : ffFixed, FormatSettings().CurrencyDecimals);
  return CurrToStr(value);
}

TFMTBCDField::TFMTBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftFMTBcd);
  SetSize(8);
}

// Reads the native TBcd as it is, where TBCDField converts to Currency.
bool TFMTBCDField::readBcd(TBcd& value) const {
  ValueBytes bytes;
  if (!readValue(bytes, true)) return false;
  value = ReadValue<TBcd>(bytes);
  return true;
}

// The limits are tested on the value as given; only then is it fitted to the precision and stored.
void TFMTBCDField::writeBcd(const TBcd& value) {
  if (!minValue_.empty() || !maxValue_.empty()) {
    // The limits are text and either may be absent. A missing one is replaced by the value itself,
    // which compares equal and so cannot fail.
    TBcd low = minValue_.empty() ? value : StrToBcd(minValue_);
    TBcd high = maxValue_.empty() ? value : StrToBcd(maxValue_);
    if (BcdCompare(value, low) < 0 || BcdCompare(value, high) > 0)
      raiseRangeError(BcdToStr(value), minValue_, maxValue_);
  }
  TBcd stored = value;
  // The scale never exceeds the precision: size 8 with precision 6 gives scale 6. With no
  // precision set the value is stored as given.
  if (precision_ > 0 && !NormalizeBcd(value, stored, precision_, std::min(Size(), precision_)))
    throw EBcdOverflowException(u"BCD overflow");
  ValueBytes bytes(static_cast<std::size_t>(ValueBufferSize()), 0);
  WriteValue(bytes, 0, stored);
  SetData(bytes.data());
}

Variant TFMTBCDField::GetAsVariant() const {
  TBcd value;
  return readBcd(value) ? VarFMTBcdCreate(value) : Null();
}
void TFMTBCDField::SetVarValue(const Variant& value) { writeBcd(VarToBcd(value)); }
String TFMTBCDField::GetAsString() const {
  TBcd value;
  return readBcd(value) ? BcdToStr(value) : String();
}
void TFMTBCDField::SetAsString(const String& value) {
  if (value.empty()) Clear();
  else writeBcd(StrToBcd(value));
}
Integer TFMTBCDField::GetAsInteger() const { return static_cast<Integer>(GetAsLargeInt()); }
void TFMTBCDField::SetAsInteger(Integer value) { writeBcd(IntegerToBcd(value)); }
Int64 TFMTBCDField::GetAsLargeInt() const {
  TBcd value;
  return readBcd(value) ? BcdToInt64(value) : 0;
}
void TFMTBCDField::SetAsLargeInt(Int64 value) { writeBcd(IntegerToBcd(value)); }
double TFMTBCDField::GetAsFloat() const {
  TBcd value;
  return readBcd(value) ? BcdToDouble(value) : 0.0;
}
void TFMTBCDField::SetAsFloat(double value) { writeBcd(DoubleToBcd(value)); }
// Null gives a default-constructed Currency. A stored value that Currency cannot hold raises.
velmora::rtl::Currency TFMTBCDField::GetAsCurrency() const {
  TBcd value;
  velmora::rtl::Currency currency;
  if (!readBcd(value)) return currency;
  if (!BCDToCurr(value, currency)) throw EBcdOverflowException(u"BCD overflow");
  return currency;
}
void TFMTBCDField::SetAsCurrency(velmora::rtl::Currency value) {
  TBcd bcd;
  CurrToBCD(value, bcd);
  writeBcd(bcd);
}
TBcd TFMTBCDField::GetAsBCD() const {
  TBcd value;
  return readBcd(value) ? value : NullBcd();
}
void TFMTBCDField::SetAsBCD(const TBcd& value) { writeBcd(value); }

// ---------------------------------------------------------------------------------------
// Bytes

TBinaryField::TBinaryField(TComponent* owner) : TField(owner) {}
TBytesField::TBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftBytes);
  SetSize(16);
}
TVarBytesField::TVarBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftVarBytes);
  SetSize(16);
}

Integer TBinaryField::DataSize() const { return NativeDataSize(DataType(), Size()); }

// A variable-length slot starts with a 16-bit length, followed by the data. The length is capped
// at Size, so a prefix of 500 with size 16 yields 16 bytes and the copy stays inside the slot. A
// fixed-length field returns Size bytes, padding included. Null gives an empty array.
TBytes TBinaryField::GetAsBytes() const {
  ValueBytes bytes;
  if (!readValue(bytes, true)) return {};
  if (DataType() == ftVarBytes) {
    std::size_t length = std::min<std::size_t>(ReadValue<std::uint16_t>(bytes), static_cast<std::size_t>(Size()));
    return TBytes(bytes.begin() + 2, bytes.begin() + 2 + static_cast<std::ptrdiff_t>(length));
  }
  bytes.resize(static_cast<std::size_t>(Size()));
  return bytes;
}

// Input longer than Size is cut without an error. Shorter input leaves zeros behind it: 3 bytes
// written to a fixed field of size 16 read back as 16, while a variable-length field reads back 3.
void TBinaryField::SetAsBytes(const TBytes& value) {
  ValueBytes bytes(static_cast<std::size_t>(ValueBufferSize()), 0);
  std::size_t length = std::min(value.size(), static_cast<std::size_t>(Size()));
  if (DataType() == ftVarBytes) {
    WriteValue<std::uint16_t>(bytes, 0, static_cast<std::uint16_t>(length));
    std::copy_n(value.begin(), length, bytes.begin() + 2);
  } else {
    std::copy_n(value.begin(), length, bytes.begin());
  }
  SetData(bytes.data());
}

// Null is tested separately, because GetAsBytes returns an empty array both for null and for data
// of length zero.
Variant TBinaryField::GetAsVariant() const {
  if (IsNull()) return Null();
  return BytesToVariant(GetAsBytes());
}

// A variant that is not an array is taken as text and encoded by SetAsString.
void TBinaryField::SetVarValue(const Variant& value) {
  if (VarIsArray(value)) {
    SetAsBytes(VariantToBytes(value));
  } else {
    SetAsString(value.AsString());
  }
}

String TBinaryField::GetAsString() const {
  TBytes bytes = GetAsBytes();
  // The full length is passed along, so a zero byte is not treated as a terminator here.
  return AnsiToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TBinaryField::SetAsString(const String& value) {
  AnsiString bytes = StringToAnsi(value);
  SetAsBytes(TBytes(bytes.begin(), bytes.end()));
}

// ---------------------------------------------------------------------------------------
// Blobs

TBlobField::TBlobField(TComponent* owner) : TField(owner) { SetDataType(ftBlob); }
TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftMemo); }
TWideMemoField::TWideMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftWideMemo); }
TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner) { SetDataType(ftGraphic); }

// Loads the whole blob into memory. The blob methods use DataSet() directly, so the field must
// belong to a dataset.
TBytes TBlobField::readBlob() const {
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  TBytes bytes(static_cast<std::size_t>(stream->Size()));
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  return bytes;
}

// Replaces the whole content. An empty value still opens the write stream, which is how Clear
// empties the blob. modified_ is set last, so it stays as it was if the write throws.
void TBlobField::writeBlob(const TBytes& value) {
  auto stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (!value.empty()) stream->WriteBuffer(value.data(), static_cast<Integer>(value.size()));
  modified_ = true;
}

// Opens a read stream for its size alone, without copying the data out.
Integer TBlobField::BlobSize() const {
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return static_cast<Integer>(stream->Size());
}

// Differs from the base, which passes a null buffer to SetData: the blob is emptied through its
// stream and marked as modified.
void TBlobField::Clear() { writeBlob({}); }

// Takes the bytes from the current position to the end: a stream of 100 bytes at position 40
// supplies 60. They are read completely before the blob is opened for writing, so a failed read
// leaves the old content alone.
void TBlobField::LoadFromStream(TStream& stream) {
  TBytes bytes(static_cast<std::size_t>(stream.Size() - stream.Position()));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  writeBlob(bytes);
}

// Writes at the target's current position and does not rewind it afterwards.
void TBlobField::SaveToStream(TStream& stream) const {
  TBytes bytes = readBlob();
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

void TBlobField::LoadFromFile(const String& fileName) {
  // While the file is being loaded, others may read it but not write to it.
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TBlobField::SaveToFile(const String& fileName) const {
  // Replaces an existing file; an empty blob leaves a file of length zero.
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

// The bytes travel in an 8-bit string variant without a conversion to UTF-16. SetVarValue accepts
// that form as well as arrays of bytes.
Variant TBlobField::GetAsVariant() const {
  if (IsNull()) return Null();
  TBytes bytes = readBlob();
  return Variant::FromAnsiString(AnsiString(bytes.begin(), bytes.end()));
}
void TBlobField::SetVarValue(const Variant& value) {
  if (VarIsArray(value)) {
    writeBlob(VariantToBytes(value));
    return;
  }
  AnsiString bytes = value.AsAnsiString();
  writeBlob(TBytes(bytes.begin(), bytes.end()));
}
String TBlobField::GetAsString() const {
  TBytes bytes = readBlob();
  return AnsiToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
void TBlobField::SetAsString(const String& value) {
  AnsiString bytes = StringToAnsi(value);
  writeBlob(TBytes(bytes.begin(), bytes.end()));
}
TBytes TBlobField::GetAsBytes() const { return readBlob(); }
void TBlobField::SetAsBytes(const TBytes& value) { writeBlob(value); }
// The type name in parentheses stands in for the content, so no blob stream is opened to show the
// field.
String TBlobField::GetText(bool) const { return u"(" + FieldTypeName(DataType()) + u")"; }
// Only the edit text loads the content; display text is just the type name.
String TMemoField::GetText(bool displayText) const {
  return displayText ? u"(" + FieldTypeName(DataType()) + u")" : GetAsString();
}

// Takes two bytes per UTF-16 unit and leaves out an odd last byte: 7 bytes give 3 units.
String TWideMemoField::GetAsString() const {
  TBytes bytes = readBlob();
  String text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = ReadValue<Char>(bytes, i * 2);
  return text;
}
// Neither a terminator nor a byte order mark is written; the blob's length alone marks the end of
// the text.
void TWideMemoField::SetAsString(const String& value) {
  TBytes bytes(value.size() * 2);
  for (std::size_t i = 0; i < value.size(); ++i) WriteValue<Char>(bytes, i * 2, value[i]);
  writeBlob(bytes);
}
Variant TWideMemoField::GetAsVariant() const { return IsNull() ? Null() : Variant(GetAsString()); }
// UTF-16 like the text it reads back, not the 8-bit bytes of a plain blob.
void TWideMemoField::SetVarValue(const Variant& value) { SetAsString(value.AsString()); }
String TWideMemoField::GetText(bool displayText) const {
  return displayText ? u"(" + FieldTypeName(DataType()) + u")" : GetAsString();
}

// ---------------------------------------------------------------------------------------
// Variants

TVariantField::TVariantField(TComponent* owner) : TField(owner) { SetDataType(ftVariant); }

// The buffer is a live Variant object, not raw bytes, so a dataset has to assign to it as a
// Variant for this data type.
Variant TVariantField::GetAsVariant() const {
  Variant value;
  if (!GetData(&value)) return Null();
  return value;
}
// The same convention as for reading: the dataset receives the address of a Variant.
void TVariantField::SetVarValue(const Variant& value) { SetData(&value); }
String TVariantField::GetAsString() const { return VarToStr(GetAsVariant()); }
void TVariantField::SetAsString(const String& value) { SetVarValue(Variant(value)); }
// The accessors below leave the conversion to the variant itself, and a null field reaches it as
// Null.
Integer TVariantField::GetAsInteger() const { return GetAsVariant().AsInteger(); }
void TVariantField::SetAsInteger(Integer value) { SetVarValue(Variant(value)); }
double TVariantField::GetAsFloat() const { return GetAsVariant().AsDouble(); }
void TVariantField::SetAsFloat(double value) { SetVarValue(Variant(value)); }
bool TVariantField::GetAsBoolean() const { return GetAsVariant().AsBoolean(); }
void TVariantField::SetAsBoolean(bool value) { SetVarValue(Variant(value)); }
TDateTime TVariantField::GetAsDateTime() const { return VarToDateTime(GetAsVariant()); }
void TVariantField::SetAsDateTime(TDateTime value) { SetVarValue(Variant::FromDate(value)); }

// ---------------------------------------------------------------------------------------
// Object fields

TObjectField::TObjectField(TComponent* owner) : TField(owner), fields_(std::make_unique<TFields>(nullptr)) {}

// The children are not deleted here. Their parent pointer is cleared because a later detach or
// FullName on a child would otherwise reach into this destroyed object.
TObjectField::~TObjectField() {
  for (TField* child : *fields_) child->parentField_ = nullptr;
}

// One element for each child, in list order; a child that is itself an object field contributes a
// nested array.
Variant TObjectField::GetAsVariant() const {
  std::vector<Variant> values;
  for (TField* child : *fields_) values.push_back(child->AsVariant());
  return VarArrayOf(values);
}

// Element i goes to child i, counted from 0, so value must be an array with at least as many
// elements as there are children. If one assignment throws, the children before it keep their new
// values.
void TObjectField::SetVarValue(const Variant& value) {
  for (int i = 0; i < fields_->Count(); ++i) (*fields_)[i]->SetAsVariant(VarArrayGet(value, {i}));
}

// Three children give (a, b, c), and an object without children gives a bare pair of parentheses.
String TObjectField::GetAsString() const {
  String text = u"(";
  for (int i = 0; i < fields_->Count(); ++i) {
    if (i > 0) text += u", ";
    text += (*fields_)[i]->AsString();
  }
  return text + u")";
}

TADTField::TADTField(TComponent* owner) : TObjectField(owner) { SetDataType(ftADT); }
TArrayField::TArrayField(TComponent* owner) : TObjectField(owner) { SetDataType(ftArray); }
TDataSetField::TDataSetField(TComponent* owner) : TObjectField(owner) { SetDataType(ftDataSet); }
TReferenceField::TReferenceField(TComponent* owner) : TDataSetField(owner) { SetDataType(ftReference); }

TInterfaceField::TInterfaceField(TComponent* owner) : TField(owner) { SetDataType(ftInterface); }

TIDispatchField::TIDispatchField(TComponent* owner) : TInterfaceField(owner) { SetDataType(ftIDispatch); }

}  // namespace velmora::db
