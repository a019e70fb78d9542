// Field values between the store's record buffers and the framework's value buffers, and the
// calculated fields kept in store descriptors.

#include "dac/core/MemDS.h"

#include "platform/db/FMTBcd.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace velmora::dac {

using db::ReadValue;
using db::TField;
using db::TRecordBuffer;
using db::WriteValue;

namespace {

// A heap byte column's value is bounded by its 16-bit length prefix.
constexpr std::size_t MaxExtVarBytes = 0xFFFF + 2;

// Bytes the store reads or writes for one value of the descriptor in the framework's form.
std::size_t storeValueSize(const TFieldDesc& Desc) {
  const auto length = static_cast<std::size_t>(Desc.Length());
  const auto size = static_cast<std::size_t>(std::max(Desc.Size(), 0));
  switch (Desc.DataType()) {
    case dtAStr:
    case dtExtAStr: return std::max(size, length + 1);
    case dtWStr:
    case dtExtWStr: return std::max(size, (length + 1) * 2);
    case dtVarBytes: return length + 2;
    case dtExtVarBytes: return MaxExtVarBytes;
    case dtDate:
    case dtTime: return 4;
    case dtDateTime: return 8;
    default: return Desc.IsBlob() ? static_cast<std::size_t>(HandleSlotSize) : size;
  }
}

bool isText(Word DataType) { return DataType == dtAStr || DataType == dtExtAStr || DataType == dtGuid; }
bool isWideText(Word DataType) { return DataType == dtWStr || DataType == dtExtWStr; }

// Types whose framework form differs from the store's and that callers asking for the
// native form get converted in place.
bool convertedInPlace(const TField* Field) {
  switch (Field->DataType()) {
    case db::ftSmallint:
    case db::ftWord:
    case db::ftBCD: return true;
    default: return false;
  }
}

std::span<std::uint8_t> valueBytes(const TField* Field, void* Buffer) {
  return {static_cast<std::uint8_t*>(Buffer), static_cast<std::size_t>(Field->ValueBufferSize())};
}

std::span<const std::uint8_t> valueBytes(const TField* Field, const void* Buffer) {
  return {static_cast<const std::uint8_t*>(Buffer), static_cast<std::size_t>(Field->ValueBufferSize())};
}

// Zero-terminated text of at most MaxUnits units, terminated in Dest; Source may be Dest.
template <class Unit>
void copyBoundedText(std::span<const std::uint8_t> Source, std::span<std::uint8_t> Dest, Integer MaxUnits) {
  const std::size_t room = std::min(Source.size(), Dest.size()) / sizeof(Unit);
  if (room == 0) return;
  const std::size_t limit = std::min(static_cast<std::size_t>(std::max(MaxUnits, 0)), room - 1);
  std::size_t count = 0;
  while (count < limit && ReadValue<Unit>(Source, count * sizeof(Unit)) != 0) ++count;
  if (Source.data() != Dest.data()) std::copy_n(Source.begin(), count * sizeof(Unit), Dest.begin());
  WriteValue<Unit>(Dest, count * sizeof(Unit), Unit(0));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Layout and settings

Integer TMemDataSet::calcRecInfoOfs() const {
  // Without descriptors the framework's calculated area follows the record; cached values are
  // part of the stored record; otherwise the store's calculated part follows it.
  if (!FCreateCalcFieldDescs) return FData->RecordSize() + CalcFieldsSize();
  if (FCacheCalcFields) return FData->RecordSize();
  return FData->RecordSize() + FData->CalcRecordSize();
}

void TMemDataSet::SetCreateCalcFieldDescs(bool Value) {
  CheckInactive();
  FCreateCalcFieldDescs = Value;
  if (FData != nullptr) hookCalcFieldEvents();
}

void TMemDataSet::SetCacheCalcFields(bool Value) {
  CheckInactive();
  FCacheCalcFields = Value;
}

void TMemDataSet::hookCalcFieldEvents() {
  if (!FCreateCalcFieldDescs) {
    FData->OnGetCachedFields = nullptr;
    FData->OnGetCachedBuffer = nullptr;
    return;
  }
  FData->OnGetCachedFields = [this] { DoGetCachedFields(); };
  FData->OnGetCachedBuffer = [this](Byte* Dest, Byte* Source) { DoGetCachedBuffer(Dest, Source); };
}

// ---------------------------------------------------------------------------------------
// Calculated fields in store descriptors

void TMemDataSet::DoGetCachedFields() {
  FCalcFieldsMapping.clear();
  if (FData == nullptr || DefaultFields()) return;
  for (TField* field : Fields()) {
    if (field->FieldKind() != db::fkCalculated && field->FieldKind() != db::fkLookup) continue;
    TFieldDesc* desc = FData->CreateFieldDesc();
    try {
      desc->SetName(field->FullName());
      desc->SetActualName(field->FullName());
      desc->SetFieldNo(static_cast<Word>(FData->Fields().Count() + 1));
      desc->SetDataType(GetFieldTypeMapClass().GetDataType(field->DataType(), 0));
      // The store keeps dates and times as doubles, and wide text with its terminator.
      switch (field->DataType()) {
        case db::ftDate:
        case db::ftTime: desc->SetSize(field->DataSize() * 2); break;
        case db::ftWideString: desc->SetSize((field->Size() + 1) * 2); break;
        default: desc->SetSize(field->DataSize()); break;
      }
      desc->SetLength(static_cast<Word>(field->Size()));
      desc->SetFieldDescKind(FCacheCalcFields ? fdkCached : fdkCalculated);
      FData->Fields().Add(desc);
    } catch (...) {
      rtl::TObject::Free(desc);
      throw;
    }
    FCalcFieldsMapping.push_back({desc, field});
  }
}

void TMemDataSet::DoGetCachedBuffer(Byte* Dest, Byte* Source) {
  if (CalcFieldsSize() < 1) return;
  const auto recordSize = static_cast<std::size_t>(FData->RecordSize());
  const auto calcSize = static_cast<std::size_t>(FData->CalcRecordSize());
  // A whole record buffer: the framework's calculation may look at the record information.
  std::vector<Byte> buffer(recordSize + calcSize + RecInfoSize + MemBookmarkSize, 0);
  std::copy_n(Source != nullptr ? Source : Dest, recordSize, buffer.begin());
  GetCalcFields(buffer.data());
  std::copy_n(buffer.begin(), recordSize + calcSize, Dest);
}

void TMemDataSet::updateCachedCalcFields() {
  auto* store = dynamic_cast<TMemData*>(FData.get());
  if (store == nullptr || store->Fields().Count() == 0) return;
  if (store->Fields().Items(store->Fields().Count() - 1)->FieldDescKind() == fdkCached)
    store->UpdateCachedBuffer(nullptr, nullptr);
}

TFieldDesc* TMemDataSet::calcFieldDesc(const TField* Field) const {
  for (const TCalcFieldDescMapping& mapping : FCalcFieldsMapping)
    if (mapping.Field == Field) return mapping.FieldDesc;
  return nullptr;
}

TField* TMemDataSet::calcFieldOf(const TFieldDesc* FieldDesc) const {
  for (const TCalcFieldDescMapping& mapping : FCalcFieldsMapping)
    if (mapping.FieldDesc == FieldDesc) return mapping.Field;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Values through the store

bool TMemDataSet::readStoreField(const TFieldDesc& Desc, TRecordBuffer RecBuf, const TField* Field, void* Buffer) {
  bool isBlank = true;
  if (Buffer == nullptr || Desc.DataType() == dtVariant) {
    // A Variant is assigned, not copied bytewise.
    FData->GetField(Desc, RecBuf, Buffer, true, isBlank);
    return !isBlank;
  }
  const std::size_t needed = storeValueSize(Desc);
  const std::size_t count = std::min(needed, static_cast<std::size_t>(Field->ValueBufferSize()));
  if (FFieldScratch.size() < needed) FFieldScratch.resize(needed);
  std::fill_n(FFieldScratch.begin(), count, 0);
  FData->GetField(Desc, RecBuf, FFieldScratch.data(), true, isBlank);
  if (isBlank) return false;
  std::span<std::uint8_t> out = valueBytes(Field, Buffer);
  std::copy_n(FFieldScratch.begin(), count, out.begin());
  if (count < needed) {
    // A column wider than the field: the text is cut to the field's buffer.
    if (isText(Desc.DataType())) out[count - 1] = 0;
    if (isWideText(Desc.DataType()) && count >= 2) WriteValue<Char>(out, (count / 2 - 1) * 2, Char(0));
  }
  return true;
}

rtl::Variant TMemDataSet::ReadFieldValue(TField* Field) {
  // Read as the field would read itself through GetFieldData into its value buffer, and made
  // into the value as these field classes make it; only the framework's layers are skipped.
  enum class Kind { Text, Integer, Float };
  Kind kind;
  const rtl::TClassInfo* fieldClass = Field->ClassType();
  if (fieldClass == &db::TWideStringField::StaticClass() && Field->DataType() == db::ftWideString &&
      !static_cast<const db::TWideStringField*>(Field)->FixedChar())
    kind = Kind::Text;
  else if (fieldClass == &db::TIntegerField::StaticClass() && Field->DataType() == db::ftInteger)
    kind = Kind::Integer;
  else if (fieldClass == &db::TFloatField::StaticClass() && Field->DataType() == db::ftFloat)
    kind = Kind::Float;
  else
    return db::TDataSet::ReadFieldValue(Field);
  std::array<std::uint8_t, 512> buffer;
  const auto size = static_cast<std::size_t>(Field->ValueBufferSize());
  if (Field->FieldNo() <= 0 || size > buffer.size()) return db::TDataSet::ReadFieldValue(Field);

  const std::span<std::uint8_t> value(buffer.data(), size);
  std::fill(value.begin(), value.end(), 0);
  TRecordBuffer recBuf = GetActiveRecBuf();
  // FieldValue asks only for this dataset's fields, which GetFieldDesc would check first.
  TFieldDesc* desc = recBuf != nullptr ? GetFieldDesc(static_cast<Integer>(Field->FieldNo())) : nullptr;
  if (desc == nullptr) return rtl::Null();
  if (storeValueSize(*desc) <= size && desc->DataType() != dtVariant) {
    // What the store writes fits the buffer: readStoreField would copy it over unchanged.
    bool isBlank = true;
    FData->GetField(*desc, recBuf, value.data(), true, isBlank);
    if (isBlank) return rtl::Null();
  } else if (!readStoreField(*desc, recBuf, Field, value.data())) {
    return rtl::Null();
  }
  if (kind == Kind::Integer) return rtl::Variant(static_cast<int>(ReadValue<std::int32_t>(value)));
  if (kind == Kind::Float) return rtl::Variant(ReadValue<double>(value));
  // The text runs to its terminator within the field's size.
  std::array<Char, 256> units;
  const std::size_t count = static_cast<std::size_t>(Field->DataSize()) / sizeof(Char);
  std::memcpy(units.data(), value.data(), count * sizeof(Char));
  const std::u16string_view text(units.data(), count);
  return rtl::Variant(String(text.substr(0, text.find(Char(0)))));
}

void TMemDataSet::writeStoreField(const TFieldDesc& Desc, TRecordBuffer RecBuf, const TField* Field,
                                  const void* Buffer) {
  if (Buffer == nullptr) {
    FData->PutField(Desc, RecBuf, nullptr, true);
    return;
  }
  if (Desc.DataType() == dtVariant) {
    // The store takes the Variant over and leaves its source empty: give it a copy.
    rtl::Variant value = *static_cast<const rtl::Variant*>(Buffer);
    FData->PutField(Desc, RecBuf, &value, true);
    return;
  }
  // The store may read more than the field's buffer holds (a wider column): pad with zeros.
  std::span<const std::uint8_t> in = valueBytes(Field, Buffer);
  std::vector<std::uint8_t> value(std::max(storeValueSize(Desc), in.size()), 0);
  std::copy(in.begin(), in.end(), value.begin());
  FData->PutField(Desc, RecBuf, value.data(), true);
}

// ---------------------------------------------------------------------------------------
// The framework's overloads

bool TMemDataSet::readConverted(TField* Field, void* Buffer) {
  const bool hasValue = GetFieldData(Field, Buffer);
  if (hasValue && Buffer != nullptr && convertedInPlace(Field)) ConvertFieldValue(Field, Buffer, true, Buffer);
  return hasValue;
}

bool TMemDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  if (Buffer != nullptr) {
    if (NativeFormat && convertedInPlace(Field)) return readConverted(Field, Buffer);
    // The framework's form needs no conversion here: read as the framework's overload would,
    // without passing through it, as every field of every report row is read this way.
    if (NativeFormat || Field->DataType() == db::ftWideString) return GetFieldData(Field, Buffer);
  }
  return db::TDataSet::GetFieldData(Field, Buffer, NativeFormat);
}

bool TMemDataSet::GetFieldData(int FieldNo, void* Buffer) {
  TField* field = FieldByNumber(FieldNo);
  return field != nullptr && readConverted(field, Buffer);
}

bool TMemDataSet::GetFieldData(TField* Field, TBytes& Buffer) {
  Buffer.resize(std::max(Buffer.size(), static_cast<std::size_t>(Field->ValueBufferSize())));
  return readConverted(Field, Buffer.data());
}

bool TMemDataSet::GetFieldData(int FieldNo, TBytes& Buffer) {
  TField* field = FieldByNumber(FieldNo);
  if (field == nullptr) return false;
  Buffer.resize(std::max(Buffer.size(), static_cast<std::size_t>(field->ValueBufferSize())));
  return GetFieldData(FieldNo, Buffer.data());
}

bool TMemDataSet::GetFieldData(TField* Field, TBytes& Buffer, bool NativeFormat) {
  if (!convertedInPlace(Field)) return db::TDataSet::GetFieldData(Field, Buffer, NativeFormat);
  if (NativeFormat) return GetFieldData(Field, Buffer);
  // The store's form of these is already the framework's non-native one.
  Buffer.resize(std::max(Buffer.size(), static_cast<std::size_t>(Field->ValueBufferSize())));
  return GetFieldData(Field, Buffer.data());
}

void TMemDataSet::WriteFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
  // The store keeps BCD values as the 8-byte currency the framework hands over.
  if (dynamic_cast<db::TBCDField*>(Field) != nullptr || Field->DataType() == db::ftVariant) {
    WriteFieldData(Field, Buffer);
    return;
  }
  db::TDataSet::WriteFieldData(Field, Buffer, NativeFormat);
}

void TMemDataSet::WriteFieldData(TField* Field, const TBytes& Buffer) {
  WriteFieldData(Field, Buffer, true);
}

void TMemDataSet::WriteFieldData(TField* Field, const TBytes& Buffer, bool NativeFormat) {
  if (Buffer.empty()) {
    WriteFieldData(Field, nullptr, NativeFormat);
    return;
  }
  // Readers of the value take a whole value buffer.
  TBytes value = Buffer;
  value.resize(std::max(value.size(), static_cast<std::size_t>(Field->ValueBufferSize())));
  WriteFieldData(Field, value.data(), NativeFormat);
}

void TMemDataSet::ConvertData(TField* Field, const void* Source, void* Dest, bool ToNative) {
  if (!ConvertFieldValue(Field, Source, ToNative, Dest)) db::TDataSet::ConvertData(Field, Source, Dest, ToNative);
}

void TMemDataSet::ConvertData(TField* Field, const TBytes& Source, TBytes& Dest, bool ToNative) {
  const auto size = static_cast<std::size_t>(Field->ValueBufferSize());
  TBytes input = Source;
  input.resize(std::max(input.size(), size));
  Dest.resize(std::max(Dest.size(), size));
  // The framework's conversion reads the source as the first step may have rewritten it.
  if (!ConvertFieldValue(Field, input.data(), ToNative, Dest.data()))
    db::TDataSet::ConvertData(Field, input.data(), Dest.data(), ToNative);
}

bool TMemDataSet::ConvertFieldValue(TField* Field, const void* Source, bool ToNative, void* Dest) {
  if (Source == nullptr) return true;
  std::span<const std::uint8_t> in = valueBytes(Field, Source);
  std::span<std::uint8_t> out = valueBytes(Field, Dest);
  switch (Field->DataType()) {
    case db::ftString:
      copyBoundedText<char>(in, out, Field->Size());
      return true;
    case db::ftWideString:
    case db::ftFixedWideChar:
      copyBoundedText<Char>(in, out, Field->Size());
      return true;
    case db::ftSmallint:
    case db::ftWord: {
      const auto value = ReadValue<std::uint16_t>(in);
      if (Source != Dest) WriteValue<std::uint16_t>(out, 0, value);
      // A one-byte column fills only the low byte.
      const TFieldDesc* desc = ToNative ? GetFieldDesc(Field) : nullptr;
      if (desc != nullptr && desc->Size() == 1) out[1] = 0;
      return true;
    }
    case db::ftBCD: {
      if (!ToNative) {
        std::copy_n(in.begin(), 8, out.begin());
        return true;
      }
      db::TBcd bcd;
      if (!db::CurrToBCD(ReadValue<rtl::Currency>(in), bcd, 32, Field->Size())) return false;
      WriteValue<db::TBcd>(out, 0, bcd);
      return true;
    }
    case db::ftDate:
    case db::ftTime: {
      // A date-time column shown as a date or a time: read, its milliseconds become the native
      // date or time in place, for the framework's conversion that follows; written, the date
      // or time part becomes the column's milliseconds (the framework's day or time number
      // would not be a date-time value).
      const TFieldDesc* desc = GetFieldDesc(Field);
      if (desc == nullptr || desc->MappedDataType() != dtDateTime) return false;
      if (ToNative) {
        rtl::TTimeStamp part = rtl::DateTimeToTimeStamp(ReadValue<double>(in));
        if (Field->DataType() == db::ftDate) part.Time = 0;
        else part.Date = rtl::DateDelta;
        WriteValue<double>(out, 0, static_cast<double>(rtl::TimeStampToMSecs(part)));
        return true;
      }
      const rtl::TTimeStamp stamp = rtl::MSecsToTimeStamp(rtl::Round(ReadValue<double>(in)));
      std::span<std::uint8_t> source(const_cast<std::uint8_t*>(in.data()), in.size());
      WriteValue<Integer>(source, 0, Field->DataType() == db::ftDate ? stamp.Date : stamp.Time);
      return false;
    }
    default: return false;
  }
}

}  // namespace velmora::dac
