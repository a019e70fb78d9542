// Converters whose source is the Variant of a dtVariant field's TVariantObject.

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "dac/core/CRFunctions.h"
#include "dac/types/CRDataConverters.h"
#include "dac/types/ConverterFamilies.h"
#include "dac/types/ConverterMemory.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"

namespace velmora::dac {

using detail::ReadSlotAddress;
using detail::WriteExtended;
using detail::WriteSlotValue;
using rtl::Variant;

namespace {

// Follows the slot's handle to the TVariantObject and hands out its value by reference. A slot
// with another kind of object yields null from the cast and fails the assertion.
const Variant& SourceVariant(const TConvertInfo& info) {
  auto* object = dynamic_cast<TVariantObject*>(GCHandleToObject(ReadSlotAddress(info.Source)));
  VELMORA_ASSERT(object != nullptr, u"CRDataTypeMap: the source slot holds no Variant object");
  return object->Value();
}

// Runs a platform conversion; a refusal (any runtime exception) becomes `false`.
template <typename T, typename F>
bool TryConvert(F convert, T& value) {
  // The assignment happens after the conversion has returned, so a refusal leaves the variable at
  // the caller's initial value. Several callers rely on this to write 0, false or an empty text.
  // Exceptions outside the rtl::Exception family pass through.
  try {
    value = convert();
    return true;
  } catch (const rtl::Exception&) {
    return false;
  }
}

// Stores a value that fits, and otherwise the nearest limit of D when errors are ignored. For a
// std::uint8_t target, 300 becomes 255 and -5 becomes 0. The status is csValueOutOfRange whether
// or not a limit was written.
template <typename D, typename V>
TConvertStatus WriteInRange(TConvertInfo& info, V value) {
  // std::in_range compares by mathematical value, so a negative signed number is not mistaken for
  // a large unsigned one.
  if (std::in_range<D>(value)) {
    WriteSlotValue<D>(info.Dest, static_cast<D>(value));
    return csSuccess;
  }
  if (info.IgnoreConvertErrors)
    WriteSlotValue<D>(info.Dest,
                      std::cmp_less(value, 0) ? std::numeric_limits<D>::min() : std::numeric_limits<D>::max());
  return csValueOutOfRange;
}

// Narrow targets go through a 32-bit integer, UInt32 through a 64-bit one.
template <typename D, typename Wide>
TConvertStatus VariantToInteger(TConvertInfo& info) {
  // The Variant is read into Wide first and only then checked against D, so an unreadable value
  // and one that is too large get different statuses.
  const Variant& source = SourceVariant(info);
  Wide value{};
  bool ok;
  // Wide selects the accessor. UInt32 needs the 64-bit one because 3000000000 is above the largest
  // 32-bit signed integer, 2147483647.
  if constexpr (std::is_same_v<Wide, Integer>)
    ok = TryConvert([&] { return source.AsInteger(); }, value);
  else if constexpr (std::is_same_v<Wide, Int64>)
    ok = TryConvert([&] { return source.AsInt64(); }, value);
  else
    ok = TryConvert([&] { return source.AsUInt64(); }, value);
  if (!ok) {
    // Without IgnoreConvertErrors the destination keeps its previous content.
    if (info.IgnoreConvertErrors) WriteSlotValue<D>(info.Dest, D{0});
    return csInvalidIntegerValue;
  }
  return WriteInRange<D>(info, value);
}

template <typename F>
TConvertStatus VariantToFloating(TConvertInfo& info) {
  // Starts at 0 because that is what gets stored when the conversion is refused and errors are
  // ignored.
  double value = 0;
  const bool ok = TryConvert([&] { return SourceVariant(info).AsDouble(); }, value);
  if (!ok && !info.IgnoreConvertErrors) return csInvalidNumericValue;
  // An Extended destination has its own writer, but its value has also passed through a double and
  // carries no more precision than that.
  if constexpr (std::is_same_v<F, rtl::Extended>)
    WriteExtended(info.Dest, value);
  else
    WriteSlotValue<F>(info.Dest, static_cast<F>(value));
  return ok ? csSuccess : csInvalidNumericValue;
}

TConvertStatus VariantToBCD(TConvertInfo& info) {
  double value = 0;
  if (!TryConvert([&] { return SourceVariant(info).AsDouble(); }, value)) {
    // The zero is stored with the destination's own length and scale, as a converted value would
    // need to be.
    if (info.IgnoreConvertErrors) TDataConverters::StoreScaledBCD(info.Dest, info.DestLen, true, info.DestScale, 0);
    return csInvalidNumericValue;
  }
  return StoreFloatAsBCD(info, value, false);
}

TConvertStatus VariantToFMTBCD(TConvertInfo& info) {
  double value = 0;
  if (!TryConvert([&] { return SourceVariant(info).AsDouble(); }, value)) {
    if (info.IgnoreConvertErrors) TDataConverters::StoreFMTBCDText(info, u"0");
    return csInvalidNumericValue;
  }
  // The double is turned into decimal text first, because the FMTBCD store works from text; the
  // refused case above uses the text "0" for the same reason.
  return TDataConverters::StoreFMTBCDText(info, FloatDecimalText(value));
}

TConvertStatus VariantToBool(TConvertInfo& info) {
  bool value = false;
  const bool ok = TryConvert([&] { return SourceVariant(info).AsBoolean(); }, value);
  if (!ok && !info.IgnoreConvertErrors) return csInvalidBooleanValue;
  // The record keeps a boolean as a 16-bit word in which true has all bits set, hence -1 and not
  // 1.
  WriteSlotValue<std::int16_t>(info.Dest, value ? -1 : 0);
  return ok ? csSuccess : csInvalidBooleanValue;
}

// ---- Dates and times ------------------------------------------------------------------

bool VariantTimeStamp(const TConvertInfo& info, rtl::TTimeStamp& stamp) {
  // Two steps can refuse: reading the Variant as a date-time number, and splitting that number
  // into days and milliseconds. Either one gives false. For 1.5 the stamp holds the date DateDelta
  // + 1 and the time 43200000, which is noon.
  double value = 0;
  if (!TryConvert([&] { return SourceVariant(info).AsDouble(); }, value)) return false;
  return TryConvert([&] { return rtl::DateTimeToTimeStamp(value); }, stamp);
}

// Stores the day number of the stamp. A time part counts as lost data: 45000.25 has the time
// 21600000, so it yields csDataTruncated, and the day is written only when errors are ignored.
TConvertStatus VariantToDate(TConvertInfo& info) {
  rtl::TTimeStamp stamp;
  if (!VariantTimeStamp(info, stamp)) {
    if (info.IgnoreConvertErrors) WriteSlotValue<std::int32_t>(info.Dest, 0);
    return csInvalidDateTimeValue;
  }
  const TConvertStatus status = stamp.Time == 0 ? csSuccess : csDataTruncated;
  if (status == csSuccess || info.IgnoreConvertErrors) WriteSlotValue<std::int32_t>(info.Dest, stamp.Date);
  return status;
}

TConvertStatus VariantToTime(TConvertInfo& info) {
  rtl::TTimeStamp stamp;
  if (!VariantTimeStamp(info, stamp)) {
    if (info.IgnoreConvertErrors) WriteSlotValue<std::int32_t>(info.Dest, 0);
    return csInvalidDateTimeValue;
  }
  // A date-time number below one day, such as 0.75, produces the date DateDelta, so that day means
  // no date part, just as 0 does. A value of 2.75 does carry a date and is reported as truncated.
  const TConvertStatus status = stamp.Date == 0 || stamp.Date == rtl::DateDelta ? csSuccess : csDataTruncated;
  if (status == csSuccess || info.IgnoreConvertErrors) WriteSlotValue<std::int32_t>(info.Dest, stamp.Time);
  return status;
}

TConvertStatus VariantToDateTime(TConvertInfo& info) {
  rtl::TTimeStamp stamp;
  if (!VariantTimeStamp(info, stamp)) {
    if (info.IgnoreConvertErrors) WriteSlotValue<double>(info.Dest, 0);
    return csInvalidDateTimeValue;
  }
  // The destination receives a count of milliseconds held in a double, not the date-time number of
  // days that the Variant supplied.
  WriteSlotValue<double>(info.Dest, static_cast<double>(rtl::TimeStampToMSecs(stamp)));
  return csSuccess;
}

// The time stamp back as a date-time number, cut to whole milliseconds.
db::TSQLTimeStamp StampToSQL(const rtl::TTimeStamp& stamp) {
  // Subtracting DateDelta returns to the day count of a date-time number, and dividing by the
  // 86400000 milliseconds of a day gives the fraction. A date of DateDelta + 1 with the time
  // 21600000 becomes 1.25.
  return db::DateTimeToSQLTimeStamp(static_cast<rtl::TDateTime>(stamp.Date - rtl::DateDelta) +
                                    static_cast<rtl::TDateTime>(stamp.Time) / 86400000.0);
}

// 30 December 1899 is day 0 of the date-time number, so this stands for the same moment as the 0
// the other date converters store on a refusal.
db::TSQLTimeStamp ZeroSQLTimeStamp() {
  db::TSQLTimeStamp zero;
  zero.Year = 1899;
  zero.Month = 12;
  zero.Day = 30;
  return zero;
}

TConvertStatus VariantToSQLTimeStamp(TConvertInfo& info) {
  rtl::TTimeStamp stamp;
  if (!VariantTimeStamp(info, stamp)) {
    if (info.IgnoreConvertErrors) WriteSlotValue<db::TSQLTimeStamp>(info.Dest, ZeroSQLTimeStamp());
    return csInvalidDateTimeValue;
  }
  WriteSlotValue<db::TSQLTimeStamp>(info.Dest, StampToSQL(stamp));
  return csSuccess;
}

TConvertStatus VariantToSQLTimeStampOffset(TConvertInfo& info) {
  rtl::TTimeStamp stamp;
  const bool ok = VariantTimeStamp(info, stamp);
  if (!ok && !info.IgnoreConvertErrors) return csInvalidDateTimeValue;
  db::TSQLTimeStampOffset zoned;
  // The value and its substitute share this path, so a refused conversion with errors ignored also
  // ends up as a complete offset time stamp.
  TDataConverters::SQLTimeStampToOffset(ok ? StampToSQL(stamp) : ZeroSQLTimeStamp(), zoned);
  WriteSlotValue<db::TSQLTimeStampOffset>(info.Dest, zoned);
  return ok ? csSuccess : csInvalidDateTimeValue;
}

// ---- Texts ----------------------------------------------------------------------------

// A refused conversion stores the empty text when ignoring and then reports the store's status.
template <bool Heap>
TConvertStatus VariantToAnsiText(TConvertInfo& info) {
  // Stays empty when the conversion is refused, which makes it the substitute text without further
  // work.
  String text;
  if (!TryConvert([&] { return rtl::VarToStr(SourceVariant(info)); }, text) && !info.IgnoreConvertErrors)
    return csInvalidDataMapping;
  const AnsiString ansi = rtl::StringToAnsi(text);
  // Overwrites any length the caller left in the record before the store runs on the terminated
  // text.
  info.SourceLen = -1;
  return StoreAnsiText(info, ansi.c_str(), Heap, info.SourceOffset, info.DestOffset);
}

template <bool Heap>
TConvertStatus VariantToWideText(TConvertInfo& info) {
  // Works like the narrow version but never passes through an 8-bit text, so characters outside
  // the ANSI code page survive.
  String text;
  if (!TryConvert([&] { return rtl::VarToWideStr(SourceVariant(info)); }, text) && !info.IgnoreConvertErrors)
    return csInvalidDataMapping;
  info.SourceLen = -1;
  return StoreWideText(info, text.c_str(), Heap, info.SourceOffset, info.DestOffset);
}

// ---- Raw bytes ------------------------------------------------------------------------

template <typename T>
void AppendImage(std::vector<Byte>& bytes, T value, std::size_t width = sizeof(T)) {
  // Appends the first width bytes of the value's memory, which on a little-endian machine are its
  // low-order bytes. The Integer 300 with width 2 gives 2C 01. The width must not exceed the size
  // of T.
  const std::size_t at = bytes.size();
  bytes.resize(at + width);
  std::memcpy(bytes.data() + at, &value, width);
}

// The Variant's raw data as the record would hold it: integers in their width, texts
// with their terminator, arrays as the bytes of their first dimension's elements.
TConvertStatus GetVariantBytes(const Variant& value, std::vector<Byte>& bytes) {
  const rtl::TVarType type = value.VarType();
  // The array flag is combined with the element type in the same word, so it is tested before the
  // switch masks it off.
  if ((type & rtl::varArray) != 0) {
    // Both bounds are inclusive: 0 and 9 give 10. An empty array gives 0 and is not locked.
    const Integer count = rtl::VarArrayHighBound(value, 1) - rtl::VarArrayLowBound(value, 1) + 1;
    if (count > 0) {
      // Locking needs a Variant that can be modified, and the parameter is const, so a copy is
      // locked. The unlock must follow on the same copy.
      Variant locked = value;
      bytes.resize(static_cast<std::size_t>(count));
      std::memcpy(bytes.data(), rtl::VarArrayLock(locked), bytes.size());
      rtl::VarArrayUnlock(locked);
    }
    return csSuccess;
  }
  switch (type & rtl::varTypeMask) {
    // A missing value is not an error; it produces no bytes, which the caller recognises by the
    // empty vector.
    case rtl::varEmpty:
    case rtl::varNull:
      return csSuccess;
    case rtl::varBoolean:
      // The width of 1 cuts the 16-bit -1 to a single FF byte, so a boolean takes less room here
      // than in a boolean field.
      AppendImage<std::int16_t>(bytes, value.AsBoolean() ? -1 : 0, 1);
      return csSuccess;
    case rtl::varShortInt:
    case rtl::varByte:
      // Keeping the low byte suits signed and unsigned alike: -1 and 255 both give FF.
      AppendImage<Integer>(bytes, value.AsInteger(), 1);
      return csSuccess;
    case rtl::varSmallint:
    case rtl::varWord:
      AppendImage<Integer>(bytes, value.AsInteger(), 2);
      return csSuccess;
    case rtl::varInteger:
    case rtl::varLongWord:
      // Read as 64 bits because a varLongWord can reach 4294967295, beyond Integer; the upper four
      // bytes are then dropped.
      AppendImage<Int64>(bytes, value.AsInt64(), 4);
      return csSuccess;
    case rtl::varSingle:
      // The accessor returns a double, so the value is narrowed again to give a four-byte image.
      AppendImage<float>(bytes, static_cast<float>(value.AsDouble()));
      return csSuccess;
    case rtl::varDouble:
    case rtl::varDate:
      // A date keeps its date-time number here, unlike VariantToDateTime, which stores
      // milliseconds.
      AppendImage<double>(bytes, value.AsDouble());
      return csSuccess;
    case rtl::varCurrency:
      AppendImage<Int64>(bytes, value.AsCurrency().raw);
      return csSuccess;
    case rtl::varInt64:
      AppendImage<Int64>(bytes, value.AsInt64());
      return csSuccess;
    case rtl::varUInt64:
      AppendImage<UInt64>(bytes, value.AsUInt64());
      return csSuccess;
    case rtl::varOleStr:
    case rtl::varUString: {
      const String text = value.AsString();
      // One extra code unit makes room for the terminator, so "AB" takes 6 bytes and an empty text
      // still takes 2.
      bytes.resize((text.size() + 1) * 2);
      std::memcpy(bytes.data(), text.c_str(), bytes.size());
      return csSuccess;
    }
    case rtl::varString: {
      const AnsiString text = value.AsAnsiString();
      // The end pointer lies one past the terminator, so "AB" gives 3 bytes.
      bytes.assign(text.c_str(), text.c_str() + text.size() + 1);
      return csSuccess;
    }
    default:
      return csInvalidDataMapping;
  }
}

template <ByteTarget Target>
TConvertStatus VariantToByteForm(TConvertInfo& info) {
  std::vector<Byte> bytes;
  const TConvertStatus status = GetVariantBytes(SourceVariant(info), bytes);
  info.SourceLen = static_cast<Integer>(bytes.size());
  // Reached for a null Variant, an empty array and an unsupported type alike, because a refusal
  // adds no bytes. Nothing is written, DestLen reports no bytes beyond the offset, and the status
  // tells the cases apart.
  if (bytes.empty()) {
    info.DestLen = info.DestOffset;
    return status;
  }
  return StoreBytes(info, bytes.data(), Target, info.DestLen, info.SourceOffset, info.DestOffset);
}

}  // namespace

// Built once on the first call. The template arguments carry the behaviour: the first is the
// stored type, the second the integer type used to read the Variant, and for texts the flag means
// a heap destination.
const std::vector<NamedConverter>& VariantConverters() {
  static const std::vector<NamedConverter> list = {
      {u"VariantToInt8", &VariantToInteger<std::int8_t, Integer>},
      {u"VariantToUInt8", &VariantToInteger<std::uint8_t, Integer>},
      {u"VariantToInt16", &VariantToInteger<std::int16_t, Integer>},
      {u"VariantToUInt16", &VariantToInteger<std::uint16_t, Integer>},
      {u"VariantToInt32", &VariantToInteger<std::int32_t, Integer>},
      {u"VariantToUInt32", &VariantToInteger<std::uint32_t, Int64>},
      {u"VariantToInt64", &VariantToInteger<std::int64_t, Int64>},
      {u"VariantToUInt64", &VariantToInteger<std::uint64_t, UInt64>},
      {u"VariantToSingle", &VariantToFloating<float>},
      {u"VariantToFloat", &VariantToFloating<double>},
      {u"VariantToExtended", &VariantToFloating<rtl::Extended>},
      {u"VariantToBCD", &VariantToBCD},
      {u"VariantToFMTBCD", &VariantToFMTBCD},
      {u"VariantToBool", &VariantToBool},
      {u"VariantToDate", &VariantToDate},
      {u"VariantToTime", &VariantToTime},
      {u"VariantToDateTime", &VariantToDateTime},
      {u"VariantToSQLTimeStamp", &VariantToSQLTimeStamp},
      {u"VariantToSQLTimeStampOffset", &VariantToSQLTimeStampOffset},
      {u"VariantToAStr", &VariantToAnsiText<false>},
      {u"VariantToExtAStr", &VariantToAnsiText<true>},
      {u"VariantToWStr", &VariantToWideText<false>},
      {u"VariantToExtWStr", &VariantToWideText<true>},
      {u"VariantToBytes", &VariantToByteForm<ByteTarget::Bytes>},
      {u"VariantToVarBytes", &VariantToByteForm<ByteTarget::VarBytes>},
      {u"VariantToExtVarBytes", &VariantToByteForm<ByteTarget::ExtVarBytes>},
      {u"VariantToBlob", &VariantToByteForm<ByteTarget::Blob>},
  };
  return list;
}

}  // namespace velmora::dac
