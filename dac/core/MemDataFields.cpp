// Field values of a record buffer as Variants, and the null indicators that go with them.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <limits>

#include "dac/core/MemData.h"
#include "dac/core/MemDataOrder.h"
#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// A field buffer that an object handed out as a temporary copy is freed with its holder.
class TempFieldBuffer {
 public:
  // A native buffer belongs to the record and must not be freed, so null is kept for it, and
  // std::free ignores null.
  TempFieldBuffer(Byte* buffer, bool native) : buffer_(native ? nullptr : buffer) {}
  ~TempFieldBuffer() { std::free(buffer_); }
  // Two holders of the same buffer would free it twice, so copying is ruled out.
  TempFieldBuffer(const TempFieldBuffer&) = delete;
  TempFieldBuffer& operator=(const TempFieldBuffer&) = delete;

 private:
  Byte* buffer_;
};

[[noreturn]] void cannotConvert() { throw EConvertError(u"Cannot convert type"); }

// Builds a byte array with bounds 0 to Count - 1. For Count 0 the upper bound is -1, which makes
// an empty array, and Data may then be null.
Variant bytesToVariant(const Byte* Data, Integer Count) {
  Variant result = VarArrayCreate({0, Count - 1}, varByte);
  if (Count > 0) {
    std::memcpy(VarArrayLock(result), Data, static_cast<std::size_t>(Count));
    VarArrayUnlock(result);
  }
  return result;
}

TBytes variantToBytes(const Variant& Value) {
  VELMORA_ASSERT(VarIsArray(Value) && (Value.VarType() & varTypeMask) == varByte, u"Invalid VType");
  // The array need not start at 0: bounds 1 to 4 give 4 bytes.
  const Integer count = VarArrayHighBound(Value, 1) - VarArrayLowBound(Value, 1) + 1;
  TBytes bytes(static_cast<std::size_t>(count));
  Variant copy = Value;
  if (count > 0) std::memcpy(bytes.data(), VarArrayLock(copy), bytes.size());
  VarArrayUnlock(copy);
  return bytes;
}

AnsiString trimmedAnsi(AnsiString Text) {
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text;
}

// varBoolean is left out on purpose of the callers: dtBool handles it in a branch of its own, and
// integerForField refuses it.
bool isIntegerKind(TVarType type) {
  switch (type) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
      return true;
    default:
      return false;
  }
}

// varDate does not count as a float, so the float fields refuse a date Variant.
bool isFloatKind(TVarType type) { return type == varSingle || type == varDouble || type == varCurrency; }

bool isStringKind(TVarType type) { return type == varString || type == varUString || type == varOleStr; }

// An integer Variant or text for a field of Bits bits; a value outside the field's range is
// refused instead of being cut to its low bytes.
Int64 integerForField(const Variant& Value, Int64 Min, Int64 Max) {
  const TVarType type = Value.VarType();
  Int64 number = 0;
  if (isIntegerKind(type)) {
    // Above the Int64 maximum AsInt64 could not hold the number, and the range test at the end
    // would judge a wrong value. It has to be caught before the conversion.
    if (type == varUInt64 && Value.AsUInt64() > static_cast<UInt64>(std::numeric_limits<Int64>::max()))
      throw EConvertError(u"Value " + Value.AsString() + u" is out of range");
    number = Value.AsInt64();
  } else if (isFloatKind(type)) {
    const double real = Value.AsDouble();
    // The half on either side lets through what may still round into the range; the last test
    // decides on the rounded number. For 0 to 255, 255.4 becomes 255, while 255.5 passes here,
    // becomes 256 and is refused there. The negated form also refuses NaN, for which both
    // comparisons are false.
    if (!(real >= static_cast<double>(Min) - 0.5 && real <= static_cast<double>(Max) + 0.5))
      throw EConvertError(u"Value " + Value.AsString() + u" is out of range");
    number = Round(real);
  } else if (isStringKind(type)) {
    number = StrToInt64(Value.AsString());
  } else {
    cannotConvert();
  }
  if (number < Min || number > Max) throw EConvertError(u"Value " + Value.AsString() + u" is out of range");
  return number;
}

}  // namespace

// Finds where the value of a field lies. A plain field gives an address inside the record, even
// when it is null, so IsBlank has to be checked before the bytes are used. For a child field
// NativeBuffer may come back false; the caller then owns the buffer and must release it with
// std::free.
Byte* TData::GetFieldBuf(Byte* RecBuf, const TFieldDesc& FieldDesc, Word& DataType, bool& IsBlank,
                         bool& NativeBuffer) {
  DataType = FieldDesc.DataType();
  NativeBuffer = true;
  if (FieldDesc.HasParent()) return GetChildField(FieldDesc, RecBuf, NativeBuffer, IsBlank);
  IsBlank = GetNull(FieldDesc, RecBuf);
  return RecBuf + FieldDesc.Offset();
}

// Rounds to Scale decimals, halves away from zero. With Scale 2, 1.237 becomes 123.7, plus 0.5 is
// 124.2, cut to 124 and divided to 1.24; -1.237 goes the same way to -1.24. A Scale of 0 or less
// means no rounding, not rounding to whole numbers.
double TData::RoundToScale(Integer Scale, double Value) {
  if (Scale <= 0) return Value;
  UInt64 bits = 0;
  std::memcpy(&bits, &Value, sizeof bits);
  const auto exponent = static_cast<Integer>((bits >> 52) & 0x7FF);
  // Exponent 0 covers zero and subnormal numbers. From 2^50 on a double has at most two binary
  // digits left after the point, so rounding is pointless; infinity and NaN, with exponent 2047,
  // leave here too.
  if (exponent == 0 || exponent >= 1023 + 50) return Value;
  const double c = std::pow(10.0, Scale);
  const double scaled = Value * c;
  // A number that already fits the scale is returned untouched, so that multiplying and dividing
  // cannot change its last bits.
  if (scaled == std::trunc(scaled)) return Value;
  return Value > 0 ? std::trunc(scaled + 0.5) / c : std::trunc(scaled - 0.5) / c;
}

// Turns the bytes of one slot into a Variant. It knows nothing of null indicators, so callers
// check those first; field access and the comparison of text keys both pass through here. The slot
// is read by DataType alone, and FieldLength matters just for dtBytes.
void TData::GetDataAsVariant(const Byte* DataBuf, Word DataType, Word, Integer FieldLength, bool IsFixed,
                             Variant& Value, bool UseRollback) {
  switch (DataType) {
    case dtAStr:
    case dtExtAStr: {
      // dtAStr has its characters in the slot, dtExtAStr has their address there. Both end at the
      // first zero character, and a null address gives an empty string rather than Null.
      const char* text = DataType == dtAStr ? reinterpret_cast<const char*>(DataBuf)
                                            : static_cast<const char*>(ReadAddressSlot(DataBuf, 0));
      AnsiString value = text != nullptr ? AnsiString(text) : AnsiString();
      Value = Variant::FromAnsiString(trimApplies(IsFixed) ? trimmedAnsi(value) : value);
      break;
    }
    case dtWStr:
    case dtExtWStr: {
      String value;
      ReadWideSlotText(DataBuf, DataType, value);
      if (trimApplies(IsFixed)) TrimTrailingBlanks(value);
      Value = value;
      break;
    }
    case dtInt8:
      Value = static_cast<signed char>(ReadSlotValue<std::int8_t>(DataBuf));
      break;
    case dtInt16:
      Value = ReadSlotValue<std::int16_t>(DataBuf);
      break;
    case dtInt32:
      Value = ReadSlotValue<std::int32_t>(DataBuf);
      break;
    case dtInt64:
      Value = static_cast<long long>(ReadSlotValue<std::int64_t>(DataBuf));
      break;
    case dtUInt8:
      Value = static_cast<unsigned char>(ReadSlotValue<std::uint8_t>(DataBuf));
      break;
    case dtUInt16:
      Value = ReadSlotValue<std::uint16_t>(DataBuf);
      break;
    case dtUInt32:
      Value = ReadSlotValue<std::uint32_t>(DataBuf);
      break;
    case dtUInt64:
      Value = static_cast<unsigned long long>(ReadSlotValue<std::uint64_t>(DataBuf));
      break;
    case dtSingle:
      // Widening shows the digits a float really holds: 0.1 in a Single field reads as about
      // 0.100000001.
      Value = static_cast<double>(ReadSlotValue<float>(DataBuf));
      break;
    case dtFloat:
    case dtCurrency:
      Value = ReadSlotValue<double>(DataBuf);
      break;
    case dtExtended:
      Value = static_cast<double>(ReadExtendedSlot(DataBuf));
      break;
    case dtBCD:
      // The raw integer is taken over as it is, without a double in between that could lose
      // digits.
      Value = Currency::FromRaw(ReadSlotValue<Int64>(DataBuf));
      break;
    case dtFMTBCD:
      Value = db::VarFMTBcdCreate(ReadSlotValue<db::TBcd>(DataBuf));
      break;
    case dtDate:
    case dtTime:
    case dtDateTime:
      // FromDate keeps the value a date; assigning the bare double would make it a number.
      Value = Variant::FromDate(ReadSlotValue<double>(DataBuf));
      break;
    case dtSQLTimeStamp:
      Value = db::VarSQLTimeStampCreate(ReadSlotValue<db::TSQLTimeStamp>(DataBuf));
      break;
    case dtSQLTimeStampOffset:
      Value = db::VarSQLTimeStampOffsetCreate(ReadSlotValue<db::TSQLTimeStampOffset>(DataBuf));
      break;
    case dtBool:
      Value = ReadSlotValue<std::uint16_t>(DataBuf) != 0;
      break;
    case dtBytes:
      // The slot has no count of its own, so the length must come from the field description. With
      // FieldLength 0 the result is an empty array.
      Value = bytesToVariant(DataBuf, FieldLength);
      break;
    case dtVarBytes:
      // The leading Word tells how many bytes are in use; the rest of the slot is not read.
      Value = bytesToVariant(DataBuf + 2, ReadSlotValue<Word>(DataBuf));
      break;
    case dtExtVarBytes: {
      const auto* buffer = static_cast<const Byte*>(ReadAddressSlot(DataBuf, 0));
      Value = buffer != nullptr ? bytesToVariant(buffer + 2, ReadSlotValue<Word>(buffer)) : bytesToVariant(nullptr, 0);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(ReadObjectSlot(DataBuf, 0));
      VELMORA_ASSERT(blob != nullptr, u"MemData: blob field without its object");
      // True only if this call has to turn the rollback view on. A blob that already had it on
      // keeps it, since the resets below depend on this flag.
      const bool switchRollback = UseRollback && !blob->GetUseRollback() && blob->CanRollback();
      if (switchRollback) blob->SetUseRollback(true);
      try {
        if (blob->IsNull())
          Value = Null();
        else if (DataType == dtBlob)
          Value = [&] {
            const TBytes bytes = blob->AsBytes();
            return bytesToVariant(bytes.data(), static_cast<Integer>(bytes.size()));
          }();
        else if (DataType == dtMemo)
          Value = Variant::FromAnsiString(blob->AsAnsiString());
        else
          Value = blob->AsWideString();
      } catch (...) {
        // The rollback view must not outlast the call, so it is taken back when reading fails as
        // well as after success.
        if (switchRollback) blob->SetUseRollback(false);
        throw;
      }
      if (switchRollback) blob->SetUseRollback(false);
      break;
    }
    case dtVariant: {
      auto* object = static_cast<TVariantObject*>(ReadObjectSlot(DataBuf, 0));
      // Without an object the result is an unassigned Variant, which is not the same as the Null a
      // blank field gives.
      Value = object != nullptr ? object->Value() : Variant();
      break;
    }
    case dtGuid: {
      const AnsiString text(reinterpret_cast<const char*>(DataBuf));
      Value = Variant::FromAnsiString(text.empty() ? AnsiString("{00000000-0000-0000-0000-000000000000}") : text);
      break;
    }
    default:
      throw EConvertError(u"Cannot convert type " + IntToStr(DataType));
  }
}

void TData::GetFieldAsVariant(const TFieldDesc& Field, Byte* RecBuf, Variant& Value, bool UseRollback) {
  GetMappedFieldAsVariant(Field, RecBuf, Value, UseRollback, false);
}

// Reads a field together with its null indicator. FlatRecBuf says that the record holds text and
// bytes in the slots themselves, where otherwise the Ext types have an address.
void TData::GetMappedFieldAsVariant(const TFieldDesc& Field, Byte* RecBuf, Variant& Value, bool UseRollback,
                                    bool FlatRecBuf) {
  Word dataType = 0;
  bool isBlank = false;
  bool native = true;
  Byte* buffer = GetFieldBuf(RecBuf, Field, dataType, isBlank, native);
  // A temporary copy must live until GetDataAsVariant has read it; the holder frees it on each way
  // out, exceptions included.
  const TempFieldBuffer owner(buffer, native);
  if (isBlank || buffer == nullptr) {
    Value = Null();
    return;
  }
  if (FlatRecBuf) {
    // Read as an Ext type, the first characters of a flat slot would be taken for an address, so
    // the type is changed to its inline form.
    if (dataType == dtExtAStr) dataType = dtAStr;
    if (dataType == dtExtWStr) dataType = dtWStr;
    if (dataType == dtExtVarBytes) dataType = dtVarBytes;
  }
  GetDataAsVariant(buffer, dataType, Field.SubDataType(), Field.Length(), Field.Fixed(), Value, UseRollback);
}

// Writes a value into one slot and leaves null and changed flags to PutFieldAsVariant. DataSize is
// the size of the slot in bytes, with terminator, while Len limits the data of the byte types. For
// the Ext, blob and Variant types the old slot content is used as well, so the slot must be
// initialised.
void TData::PutDataAsVariant(Byte* DataBuf, Word DataType, Integer DataSize, Integer Len, Integer Scale,
                             const Variant& Value, bool IsDatabaseValue) {
  const TVarType type = Value.VarType();
  switch (DataType) {
    case dtAStr:
    case dtGuid: {
      const AnsiString text = Value.AsAnsiString();
      // Text that is too long is cut without an error: a slot of 11 bytes takes 10 characters and
      // the terminating zero. The zero is written even for an empty text, so one byte is needed at
      // least.
      const std::size_t count = std::min(text.size(), static_cast<std::size_t>(std::max(DataSize - 1, 0)));
      std::memcpy(DataBuf, text.data(), count);
      DataBuf[count] = 0;
      break;
    }
    case dtExtAStr:
      // The slot owns its string on the heap. The old one is given back before its address is
      // overwritten, or it could no longer be reached.
      FStringHeap->DisposeBuf(ReadAddressSlot(DataBuf, 0));
      WriteAddressSlot(DataBuf, 0, FStringHeap->AllocStr(Value.AsAnsiString().c_str()));
      break;
    case dtExtWStr:
      FStringHeap->DisposeBuf(ReadAddressSlot(DataBuf, 0));
      WriteAddressSlot(DataBuf, 0, FStringHeap->AllocWideStr(Value.AsString().c_str()));
      break;
    case dtWStr: {
      const String text = Value.AsString();
      // DataSize counts bytes and a character takes two: 22 bytes hold 10 characters and the
      // terminator.
      const std::size_t count = std::min(text.size(), static_cast<std::size_t>(std::max(DataSize / 2 - 1, 0)));
      std::memcpy(DataBuf, text.data(), count * 2);
      WriteSlotValue<Char>(DataBuf + 2 * count, 0);
      break;
    }
    case dtInt8:
    case dtUInt8: {
      const Int64 number = DataType == dtInt8 ? integerForField(Value, -128, 127) : integerForField(Value, 0, 255);
      VELMORA_ASSERT(DataSize == 1 || DataSize == 2, u"MemData: invalid size of an 8-bit integer");
      // In a two-byte slot the number is widened with its sign, so -1 fills both bytes and no
      // stale high byte is left behind.
      if (DataSize == 1)
        WriteSlotValue<std::uint8_t>(DataBuf, static_cast<std::uint8_t>(number));
      else
        WriteSlotValue<std::int16_t>(DataBuf, static_cast<std::int16_t>(number));
      break;
    }
    case dtInt16:
      WriteSlotValue<std::int16_t>(DataBuf, static_cast<std::int16_t>(integerForField(Value, -32768, 32767)));
      break;
    case dtUInt16:
      WriteSlotValue<std::uint16_t>(DataBuf, static_cast<std::uint16_t>(integerForField(Value, 0, 65535)));
      break;
    case dtInt32:
      WriteSlotValue<std::int32_t>(
          DataBuf, static_cast<std::int32_t>(integerForField(Value, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max())));
      break;
    case dtUInt32:
      WriteSlotValue<std::uint32_t>(DataBuf, static_cast<std::uint32_t>(integerForField(Value, 0, 0xFFFFFFFFLL)));
      break;
    case dtInt64:
      WriteSlotValue<Int64>(
          DataBuf, integerForField(Value, std::numeric_limits<Int64>::min(), std::numeric_limits<Int64>::max()));
      break;
    case dtUInt64:
      // integerForField works in Int64 and cannot carry the upper half of this range, so the value
      // is taken directly. That admits a varUInt64 or text; other kinds are refused, signed
      // integers among them.
      if (type == varUInt64)
        WriteSlotValue<UInt64>(DataBuf, Value.AsUInt64());
      else if (isStringKind(type))
        WriteSlotValue<UInt64>(DataBuf, StrToUInt64(Value.AsString()));
      else
        cannotConvert();
      break;
    case dtSingle:
    case dtFloat:
    case dtCurrency:
    case dtExtended: {
      double number = 0;
      if (isIntegerKind(type)) {
        // Integers have no decimals, so they skip the rounding to Scale.
        number = Value.AsDouble();
      } else if (isFloatKind(type) || isStringKind(type)) {
        number = isStringKind(type) ? static_cast<double>(StrToFloat(Value.AsString())) : Value.AsDouble();
        // Values set by the program are rounded to the field's scale, so 1.237 with Scale 2 is
        // stored as 1.24. Values from the database keep their digits.
        if (!IsDatabaseValue) number = RoundToScale(Scale, number);
      } else {
        cannotConvert();
      }
      if (DataType == dtSingle)
        WriteSlotValue<float>(DataBuf, static_cast<float>(number));
      else if (DataType == dtExtended)
        WriteExtendedSlot(DataBuf, number);
      else
        WriteSlotValue<double>(DataBuf, number);
      break;
    }
    case dtBCD:
      WriteSlotValue<Int64>(DataBuf, Value.AsCurrency().raw);
      break;
    case dtFMTBCD:
      WriteSlotValue<db::TBcd>(DataBuf, db::StrToBcd(Value.AsString()));
      break;
    case dtDate:
    case dtTime:
    case dtDateTime:
      WriteSlotValue<double>(DataBuf, type == varDate ? Value.AsDateTime() : Value.AsDouble());
      break;
    case dtSQLTimeStamp:
      WriteSlotValue(DataBuf, db::VarToSQLTimeStamp(Value));
      break;
    case dtSQLTimeStampOffset:
      WriteSlotValue(DataBuf, db::VarToSQLTimeStampOffset(Value));
      break;
    case dtBool:
      if (isIntegerKind(type) || isFloatKind(type))
        WriteSlotValue<std::uint16_t>(DataBuf, Value.AsInt64() != 0 ? 1 : 0);
      else if (type == varBoolean)
        WriteSlotValue<std::uint16_t>(DataBuf, Value.AsBoolean() ? 1 : 0);
      else if (isStringKind(type))
        WriteSlotValue<std::uint16_t>(DataBuf, StrToBool(Value.AsString()) ? 1 : 0);
      else
        cannotConvert();
      break;
    case dtBytes: {
      const TBytes bytes = variantToBytes(Value);
      // dtBytes stores no count, so a shorter value could not be told from a full one and the
      // length must be exactly Len. The two VarBytes types store a count and accept less.
      VELMORA_ASSERT(static_cast<Integer>(bytes.size()) == Len, u"Invalid data size");
      std::memcpy(DataBuf, bytes.data(), bytes.size());
      break;
    }
    case dtVarBytes: {
      const TBytes bytes = variantToBytes(Value);
      VELMORA_ASSERT(static_cast<Integer>(bytes.size()) <= Len, u"Invalid data size");
      // Count first, then the data from offset 2: three bytes take up five in the slot.
      WriteSlotValue<Word>(DataBuf, static_cast<Word>(bytes.size()));
      std::memcpy(DataBuf + 2, bytes.data(), bytes.size());
      break;
    }
    case dtExtVarBytes: {
      const TBytes bytes = variantToBytes(Value);
      // The count is a Word, so 65535 bytes are the limit. The test comes before the old buffer is
      // given back, so a refused value leaves the slot intact.
      if (bytes.size() > 0xFFFF) throw EConvertError(u"Invalid data size");
      FStringHeap->DisposeBuf(ReadAddressSlot(DataBuf, 0));
      auto* buffer = static_cast<Byte*>(FStringHeap->NewBuf(static_cast<Integer>(bytes.size()) + 2));
      WriteSlotValue<Word>(buffer, static_cast<Word>(bytes.size()));
      std::memcpy(buffer + 2, bytes.data(), bytes.size());
      WriteAddressSlot(DataBuf, 0, buffer);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(ReadObjectSlot(DataBuf, 0));
      // The object is not created here; it must already be in the slot, and the value is handed to
      // it.
      VELMORA_ASSERT(blob != nullptr, u"MemData: blob field without its object");
      if (DataType == dtWideMemo)
        blob->SetAsWideString(Value.AsString());
      else
        blob->SetAsAnsiString(Value.AsAnsiString());
      break;
    }
    case dtVariant: {
      auto* object = static_cast<TVariantObject*>(ReadObjectSlot(DataBuf, 0));
      VELMORA_ASSERT(object != nullptr, u"MemData: Variant field without its object");
      object->SetValue(Value);
      break;
    }
    default:
      cannotConvert();
  }
}

// Stores a value and keeps the indicators in step with it. For a plain field the data is written
// before the flags, so a failed conversion leaves both the null and the changed flag as they were.
void TData::PutFieldAsVariant(const TFieldDesc& Field, Byte* RecBuf, const Variant& Value, bool IsDatabaseValue) {
  if (Field.HasParent()) {
    // The object keeps the attribute; it gets the value in a buffer of its own.
    if (VarIsClear(Value)) {
      PutChildField(Field, RecBuf, nullptr);
    } else {
      // At least 8 bytes give room for an address, a double or an Int64 even if Size is smaller.
      // The zeros matter as well: for the Ext types PutDataAsVariant takes the old slot content
      // for an address to dispose of.
      std::vector<Byte> buffer(static_cast<std::size_t>(std::max(Field.Size(), 8)), 0);
      PutDataAsVariant(buffer.data(), Field.DataType(), Field.Size(), Field.Length(), Field.Scale(), Value,
                       IsDatabaseValue);
      // The buffer ends with this block, so the object has to take over what it needs during the
      // call.
      PutChildField(Field, RecBuf, buffer.data());
    }
    SetChanged(Field, RecBuf, true);
    return;
  }
  if (VarIsClear(Value)) {
    // The old data bytes stay in the record; the null indicator alone makes the field blank, which
    // is why readers test it first.
    SetNull(Field, RecBuf, true);
    SetChanged(Field, RecBuf, true);
    return;
  }
  PutDataAsVariant(RecBuf + Field.Offset(), Field.DataType(), Field.Size(), Field.Length(), Field.Scale(), Value,
                   IsDatabaseValue);
  // A field that was null before needs its indicator cleared, or the value just written would
  // still read as Null.
  SetNull(Field, RecBuf, false);
  SetChanged(Field, RecBuf, true);
}

}  // namespace velmora::dac
