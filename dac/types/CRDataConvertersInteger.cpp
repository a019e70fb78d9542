// Converters whose source is one of the eight integer types.

#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include "dac/types/CRDataConverters.h"
#include "dac/types/ConverterFamilies.h"
#include "dac/types/ConverterMemory.h"

namespace velmora::dac {

using detail::ReadSlotAddress;
using detail::ReadSlotValue;
using detail::WriteExtended;
using detail::WriteSlotValue;

namespace {

// The largest whole amount a dtBCD value holds, in units.
constexpr Int64 BcdWholeLimit = 922337203685477;

template <typename S, typename D>
TConvertStatus IntegerToInteger(TConvertInfo& info) {
  // in_range and cmp_less compare by mathematical value even when signedness differs; a plain
  // comparison could turn -1 into a huge unsigned number. With errors ignored, -5 into a UInt8
  // stores 0 and 300 stores 255.
  const S value = ReadSlotValue<S>(info.Source);
  if (std::in_range<D>(value)) {
    WriteSlotValue<D>(info.Dest, static_cast<D>(value));
    return csSuccess;
  }
  if (info.IgnoreConvertErrors)
    WriteSlotValue<D>(info.Dest,
                      std::cmp_less(value, 0) ? std::numeric_limits<D>::min() : std::numeric_limits<D>::max());
  return csValueOutOfRange;
}

template <typename S>
TConvertStatus IntegerToSingle(TConvertInfo& info) {
  // Large integers are rounded without a status: a float has 24 significant bits, so 16777217 is
  // stored as 16777216.
  WriteSlotValue<float>(info.Dest, static_cast<float>(ReadSlotValue<S>(info.Source)));
  return csSuccess;
}

template <typename S>
TConvertStatus IntegerToFloat(TConvertInfo& info) {
  // A double is exact up to 2^53; beyond that an Int64 or UInt64 may be rounded, and csSuccess is
  // still returned.
  WriteSlotValue<double>(info.Dest, static_cast<double>(ReadSlotValue<S>(info.Source)));
  return csSuccess;
}

template <typename S>
TConvertStatus IntegerToExtended(TConvertInfo& info) {
  WriteExtended(info.Dest, static_cast<rtl::Extended>(ReadSlotValue<S>(info.Source)));
  return csSuccess;
}

template <typename S>
TConvertStatus IntegerToBCD(TConvertInfo& info) {
  const S value = ReadSlotValue<S>(info.Source);
  Int64 scaled;
  bool outOfRange = false;
  // The check is made before scaling because the product must fit an Int64. The cmp functions keep
  // it valid for UInt64, whose upper half would turn negative in a signed comparison.
  if (std::cmp_greater(value, BcdWholeLimit) || std::cmp_less(value, -BcdWholeLimit)) {
    if (!info.IgnoreConvertErrors) return csValueOutOfRange;
    outOfRange = true;
    scaled = (std::cmp_less(value, 0) ? -BcdWholeLimit : BcdWholeLimit) * 10000;
  } else {
    // The BCD slot counts ten-thousandths, so 12 becomes 120000.
    scaled = static_cast<Int64>(value) * 10000;
  }
  const TConvertStatus status =
      TDataConverters::StoreScaledBCD(info.Dest, info.DestLen, info.IgnoreConvertErrors, info.DestScale, scaled);
  // The length and scale rules have been applied to the substitute as well, but the range error of
  // the source is the one reported.
  return outOfRange ? csValueOutOfRange : status;
}

// Declared ahead because IntegerToFMTBCD calls it before its definition. Its argument is a
// built-in integer, for which argument-dependent lookup would find nothing later.
template <typename S>
String WideDecimalText(S value);

template <typename S>
TConvertStatus IntegerToFMTBCD(TConvertInfo& info) {
  // Going through text covers the whole UInt64 range, including values that do not fit an Int64.
  return TDataConverters::StoreFMTBCDText(info, WideDecimalText(ReadSlotValue<S>(info.Source)));
}

template <typename S>
TConvertStatus IntegerToBool(TConvertInfo& info) {
  // True is stored as -1, so a reader of the slot should test for nonzero rather than for 1.
  WriteSlotValue<std::int16_t>(info.Dest, ReadSlotValue<S>(info.Source) == 0 ? 0 : -1);
  return csSuccess;
}

// Decimal text of the value, ASCII only, zero-terminated.
template <typename S>
struct DecimalText {
  // The longest texts, -9223372036854775808 and 18446744073709551615, have 20 characters. to_chars
  // writes no terminator; the zero fill and the byte held back from it supply one. The 8-bit types
  // are printed as numbers, not as characters.
  char chars[24] = {};
  explicit DecimalText(S value) { std::to_chars(chars, chars + sizeof chars - 1, value); }
};

// A shortened number would read as a different one, 12345 as 123 for example, so truncation is
// reported as csValueOverflow. Other statuses pass unchanged.
TConvertStatus TextOverflow(TConvertStatus status) { return status == csStringTruncated ? csValueOverflow : status; }

template <typename S>
TConvertStatus IntegerToAStr(TConvertInfo& info) {
  const DecimalText<S> text(ReadSlotValue<S>(info.Source));
  // The length supplied by the caller does not belong to the text generated here, so it is
  // replaced by -1. It is not restored, and info still holds -1 after the call.
  info.SourceLen = -1;
  return TextOverflow(StoreAnsiText(info, text.chars, false));
}

template <typename S>
TConvertStatus IntegerToExtAStr(TConvertInfo& info) {
  // Same steps as IntegerToAStr; only the last argument of StoreAnsiText differs and selects the
  // Ext form.
  const DecimalText<S> text(ReadSlotValue<S>(info.Source));
  info.SourceLen = -1;
  return TextOverflow(StoreAnsiText(info, text.chars, true));
}

template <typename S>
String WideDecimalText(S value) {
  const DecimalText<S> text(value);
  String wide;
  // The text is pure ASCII, so each character widens to one Char with the same code.
  for (const char* c = text.chars; *c != 0; ++c) wide.push_back(static_cast<Char>(*c));
  return wide;
}

template <typename S>
TConvertStatus IntegerToWStr(TConvertInfo& info) {
  // The string has to stay in a local variable, since StoreWideText is given a pointer into it.
  const String text = WideDecimalText(ReadSlotValue<S>(info.Source));
  info.SourceLen = -1;
  return TextOverflow(StoreWideText(info, text.c_str(), false));
}

template <typename S>
TConvertStatus IntegerToExtWStr(TConvertInfo& info) {
  const String text = WideDecimalText(ReadSlotValue<S>(info.Source));
  info.SourceLen = -1;
  return TextOverflow(StoreWideText(info, text.c_str(), true));
}

template <typename S>
TConvertStatus IntegerToVariant(TConvertInfo& info) {
  // The destination slot holds a handle; the cast fails with null if the object behind it is not a
  // TVariantObject.
  auto* object = dynamic_cast<TVariantObject*>(GCHandleToObject(ReadSlotAddress(info.Dest)));
  VELMORA_ASSERT(object != nullptr, u"CRDataTypeMap: the destination slot holds no Variant object");
  // The value is passed in its own integer type, without being widened or converted first.
  object->SetValue(rtl::Variant(ReadSlotValue<S>(info.Source)));
  return csSuccess;
}

template <typename S>
void AddIntegerToInteger(std::vector<NamedConverter>& list, const String& source) {
  const auto add = [&](const char16_t* target, TConvertProcedure procedure) {
    // A source is not paired with itself: Int8 gets no Int8ToInt8 entry from this list.
    if (String(target) != source) list.push_back({source + u"To" + target, procedure});
  };
  add(u"Int8", &IntegerToInteger<S, std::int8_t>);
  add(u"UInt8", &IntegerToInteger<S, std::uint8_t>);
  add(u"Int16", &IntegerToInteger<S, std::int16_t>);
  add(u"UInt16", &IntegerToInteger<S, std::uint16_t>);
  add(u"Int32", &IntegerToInteger<S, std::int32_t>);
  add(u"UInt32", &IntegerToInteger<S, std::uint32_t>);
  add(u"Int64", &IntegerToInteger<S, std::int64_t>);
  add(u"UInt64", &IntegerToInteger<S, std::uint64_t>);
}

template <typename S>
void AddIntegerSource(std::vector<NamedConverter>& list, const String& source) {
  AddIntegerToInteger<S>(list, source);
  // No name check is needed here, because none of these targets shares a name with an integer
  // source.
  const auto add = [&](const char16_t* target, TConvertProcedure procedure) {
    list.push_back({source + u"To" + target, procedure});
  };
  add(u"Single", &IntegerToSingle<S>);
  add(u"Float", &IntegerToFloat<S>);
  add(u"Extended", &IntegerToExtended<S>);
  add(u"BCD", &IntegerToBCD<S>);
  add(u"FMTBCD", &IntegerToFMTBCD<S>);
  add(u"Bool", &IntegerToBool<S>);
  add(u"AStr", &IntegerToAStr<S>);
  add(u"ExtAStr", &IntegerToExtAStr<S>);
  add(u"WStr", &IntegerToWStr<S>);
  add(u"ExtWStr", &IntegerToExtWStr<S>);
  // The image has the size of the source type, so an Int64 gives eight bytes and an Int8 one.
  add(u"Bytes", &ImageToBytes<sizeof(S), ByteTarget::Bytes>);
  add(u"VarBytes", &ImageToBytes<sizeof(S), ByteTarget::VarBytes>);
  add(u"ExtVarBytes", &ImageToBytes<sizeof(S), ByteTarget::ExtVarBytes>);
  add(u"Blob", &ImageToBytes<sizeof(S), ByteTarget::Blob>);
  add(u"Variant", &IntegerToVariant<S>);
}

// A Boolean source is normalised to 1 or 0 and then follows the 16-bit integer
// rules, except for its words and its Variant kind.
template <TConvertProcedure IntegerRule>
TConvertStatus BoolThroughInteger(TConvertInfo& info) {
  // Any nonzero value becomes 1, so a stored -1 arrives in an Int32 as 1. Unnormalised, -1 would
  // be out of range for the unsigned targets.
  std::int16_t normalised = ReadSlotValue<std::int16_t>(info.Source) != 0 ? 1 : 0;
  void* const source = info.Source;
  // The rule reads its source through info, so the pointer is redirected to the local copy for the
  // duration of the call. It must be put back before returning, or info would point at a dead
  // stack variable.
  info.Source = &normalised;
  const TConvertStatus status = IntegerRule(info);
  info.Source = source;
  return status;
}

// Reads the slot directly rather than the normalised copy; any nonzero value is "True". The result
// is a string literal, so the pointer stays valid after the call.
const char* BoolWord(const TConvertInfo& info) {
  return ReadSlotValue<std::int16_t>(info.Source) != 0 ? "True" : "False";
}

TConvertStatus BoolToAStr(TConvertInfo& info) {
  info.SourceLen = -1;
  // A destination too short for the whole word gives csValueOverflow, the same as for numbers.
  return TextOverflow(StoreAnsiText(info, BoolWord(info), false));
}

TConvertStatus BoolToExtAStr(TConvertInfo& info) {
  info.SourceLen = -1;
  return TextOverflow(StoreAnsiText(info, BoolWord(info), true));
}

String WideBoolWord(const TConvertInfo& info) {
  return ReadSlotValue<std::int16_t>(info.Source) != 0 ? u"True" : u"False";
}

TConvertStatus BoolToWStr(TConvertInfo& info) {
  // Kept in a local variable so that the pointer handed to StoreWideText outlives the call.
  const String word = WideBoolWord(info);
  info.SourceLen = -1;
  return TextOverflow(StoreWideText(info, word.c_str(), false));
}

TConvertStatus BoolToExtWStr(TConvertInfo& info) {
  const String word = WideBoolWord(info);
  info.SourceLen = -1;
  return TextOverflow(StoreWideText(info, word.c_str(), true));
}

TConvertStatus BoolToVariant(TConvertInfo& info) {
  auto* object = dynamic_cast<TVariantObject*>(GCHandleToObject(ReadSlotAddress(info.Dest)));
  VELMORA_ASSERT(object != nullptr, u"CRDataTypeMap: the destination slot holds no Variant object");
  // The comparison passes a bool, so the variant becomes a Boolean one instead of a 16-bit
  // integer.
  object->SetValue(rtl::Variant(ReadSlotValue<std::int16_t>(info.Source) != 0));
  return csSuccess;
}

void AddBoolSource(std::vector<NamedConverter>& list) {
  using B = std::int16_t;
  // Entries are named BoolToInt8 and so on. There is no BoolToBool entry.
  const auto add = [&](const char16_t* target, TConvertProcedure procedure) {
    list.push_back({String(u"BoolTo") + target, procedure});
  };
  // The rule is a template argument, not a runtime one, because a TConvertProcedure takes only the
  // info. Each instantiation is therefore a plain function that can go into the list.
  add(u"Int8", &BoolThroughInteger<&IntegerToInteger<B, std::int8_t>>);
  add(u"UInt8", &BoolThroughInteger<&IntegerToInteger<B, std::uint8_t>>);
  add(u"Int16", &BoolThroughInteger<&IntegerToInteger<B, std::int16_t>>);
  add(u"UInt16", &BoolThroughInteger<&IntegerToInteger<B, std::uint16_t>>);
  add(u"Int32", &BoolThroughInteger<&IntegerToInteger<B, std::int32_t>>);
  add(u"UInt32", &BoolThroughInteger<&IntegerToInteger<B, std::uint32_t>>);
  add(u"Int64", &BoolThroughInteger<&IntegerToInteger<B, std::int64_t>>);
  add(u"UInt64", &BoolThroughInteger<&IntegerToInteger<B, std::uint64_t>>);
  add(u"Single", &BoolThroughInteger<&IntegerToSingle<B>>);
  add(u"Float", &BoolThroughInteger<&IntegerToFloat<B>>);
  add(u"Extended", &BoolThroughInteger<&IntegerToExtended<B>>);
  add(u"BCD", &BoolThroughInteger<&IntegerToBCD<B>>);
  add(u"FMTBCD", &BoolThroughInteger<&IntegerToFMTBCD<B>>);
  add(u"AStr", &BoolToAStr);
  add(u"ExtAStr", &BoolToExtAStr);
  add(u"WStr", &BoolToWStr);
  add(u"ExtWStr", &BoolToExtWStr);
  // The image is taken from the normalised copy, so it is the two bytes of a 16-bit 1 or 0 and not
  // the bits found in the source slot.
  add(u"Bytes", &BoolThroughInteger<&ImageToBytes<sizeof(B), ByteTarget::Bytes>>);
  add(u"VarBytes", &BoolThroughInteger<&ImageToBytes<sizeof(B), ByteTarget::VarBytes>>);
  add(u"ExtVarBytes", &BoolThroughInteger<&ImageToBytes<sizeof(B), ByteTarget::ExtVarBytes>>);
  add(u"Blob", &BoolThroughInteger<&ImageToBytes<sizeof(B), ByteTarget::Blob>>);
  add(u"Variant", &BoolToVariant);
}

}  // namespace

const std::vector<NamedConverter>& IntegerConverters() {
  // The list is filled once, on the first call, and the returned reference stays valid for the
  // rest of the process.
  static const std::vector<NamedConverter> list = [] {
    std::vector<NamedConverter> all;
    AddIntegerSource<std::int8_t>(all, u"Int8");
    AddIntegerSource<std::uint8_t>(all, u"UInt8");
    AddIntegerSource<std::int16_t>(all, u"Int16");
    AddIntegerSource<std::uint16_t>(all, u"UInt16");
    AddIntegerSource<std::int32_t>(all, u"Int32");
    AddIntegerSource<std::uint32_t>(all, u"UInt32");
    AddIntegerSource<std::int64_t>(all, u"Int64");
    AddIntegerSource<std::uint64_t>(all, u"UInt64");
    AddBoolSource(all);
    return all;
  }();
  return list;
}

}  // namespace velmora::dac
