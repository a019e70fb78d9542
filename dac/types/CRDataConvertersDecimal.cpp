// Converters whose source is dtBCD (a scaled 64-bit count of ten-thousandths)
// or dtFMTBCD.

#include <cstdint>
#include <limits>
#include <utility>

#include "dac/core/CRFunctions.h"
#include "dac/types/CRDataConverters.h"
#include "dac/types/ConverterFamilies.h"
#include "dac/types/ConverterMemory.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using db::TBcd;
using detail::ReadSlotAddress;
using detail::ReadSlotValue;
using detail::WriteExtended;
using detail::WriteSlotValue;

namespace {

// Stores an in-range whole part, or with IgnoreConvertErrors the bound on its
// side.
template <typename D, typename W>
bool StoreWholePart(TConvertInfo& info, W whole, bool store) {
  // std::in_range compares by value across signed and unsigned types, so -1 is not mistaken for a
  // large unsigned number. With store false the function is a pure range test.
  if (std::in_range<D>(whole)) {
    if (store) WriteSlotValue<D>(info.Dest, static_cast<D>(whole));
    return true;
  }
  // The return value stays false even after a bound is stored: 300 for an unsigned 8-bit target
  // stores 255 and -5 stores 0, and the caller still reports the range error.
  if (store && info.IgnoreConvertErrors)
    WriteSlotValue<D>(info.Dest,
                      std::cmp_less(whole, 0) ? std::numeric_limits<D>::min() : std::numeric_limits<D>::max());
  return false;
}

// ---- dtBCD
// ----------------------------------------------------------------------------

Int64 ScaledSource(const TConvertInfo& info) { return ReadSlotValue<Int64>(info.Source); }

// Division truncates toward zero, so 12345 (1.2345) has whole part 1 and -15000 (-1.5) has -1.
template <typename D>
TConvertStatus BCDToInteger(TConvertInfo& info) {
  const Int64 value = ScaledSource(info);
  const Int64 whole = value / 10000;
  const bool fraction = value % 10000 != 0;
  // A lost fraction is refused before anything is written.
  if (fraction && !info.IgnoreConvertErrors) return csFractionTruncated;
  const bool inRange = StoreWholePart<D>(info, whole, true);
  // The fraction outranks the range error. With errors ignored, 3005000 (300.5) into a signed
  // 8-bit target stores 127 and returns csFractionTruncated.
  if (fraction) return csFractionTruncated;
  return inRange ? csSuccess : csValueOutOfRange;
}

template <typename F>
TConvertStatus BCDToFloating(TConvertInfo& info) {
  // The division is done in Extended and narrowed last, so that precision is given up only at the
  // target type. Extended has its own slot writer.
  const rtl::Extended value = static_cast<rtl::Extended>(ScaledSource(info)) / 10000;
  if constexpr (std::is_same_v<F, rtl::Extended>)
    WriteExtended(info.Dest, value);
  else
    WriteSlotValue<F>(info.Dest, static_cast<F>(value));
  return csSuccess;
}

// Source and target share the scaled form, so the count is passed on undivided and StoreScaledBCD
// applies the target's DestLen and DestScale.
TConvertStatus BCDToBCD(TConvertInfo& info) {
  return TDataConverters::StoreScaledBCD(info.Dest, info.DestLen, info.IgnoreConvertErrors, info.DestScale,
                                         ScaledSource(info));
}

// The value's text: whole part, then up to four decimals without trailing
// zeros; a negative value keeps its sign even with a zero whole part.
String ScaledText(Int64 value, bool keepTrailingZeros) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the lowest Int64, whose magnitude has no signed
  // 64-bit counterpart.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  String text = negative ? u"-" : u"";
  text += rtl::UIntToStr(magnitude / 10000);
  // Adding 10000 forces five digits and substr drops the leading 1, which keeps the zeros after
  // the point: 50 gives 10050, then "0050", and with trailing zeros removed "005", so the text is
  // "0.005".
  String decimals = rtl::UIntToStr(magnitude % 10000 + 10000).substr(1);
  if (!keepTrailingZeros)
    while (!decimals.empty() && decimals.back() == u'0') decimals.pop_back();
  // No separator is written when no decimals remain: 20000 gives "2", or "2.0000" with trailing
  // zeros kept and a point as separator.
  if (!decimals.empty()) text += rtl::FormatSettings().DecimalSeparator + decimals;
  return text;
}

TConvertStatus BCDToFMTBCD(TConvertInfo& info) {
  // The conversion goes through text with all four decimals kept, so 15000 is parsed from 1.5000
  // rather than 1.5.
  return TDataConverters::StoreFMTBCD(info, db::StrToBcd(ScaledText(ScaledSource(info), true)));
}

// True is stored as -1 in 16 bits. The whole part alone decides, so with errors ignored 5000 (0.5)
// stores 0 and reports csFractionTruncated.
TConvertStatus BCDToBool(TConvertInfo& info) {
  const Int64 value = ScaledSource(info);
  const TConvertStatus status = value % 10000 != 0 ? csFractionTruncated : csSuccess;
  if (status == csSuccess || info.IgnoreConvertErrors)
    WriteSlotValue<std::int16_t>(info.Dest, value / 10000 != 0 ? -1 : 0);
  return status;
}

// Trailing zeros are dropped for display, unlike in BCDToFMTBCD.
template <TextTarget Target>
TConvertStatus BCDToText(TConvertInfo& info) {
  return StoreNumberText(info, ScaledText(ScaledSource(info), false), Target);
}

// The Variant receives a double, divided in Extended first as in BCDToFloating.
TConvertStatus BCDToVariant(TConvertInfo& info) {
  auto* object = dynamic_cast<TVariantObject*>(GCHandleToObject(ReadSlotAddress(info.Dest)));
  VELMORA_ASSERT(object != nullptr, u"CRDataTypeMap: the destination slot holds no Variant object");
  object->SetValue(rtl::Variant(static_cast<double>(static_cast<rtl::Extended>(ScaledSource(info)) / 10000)));
  return csSuccess;
}

// ---- dtFMTBCD
// -------------------------------------------------------------------------

TBcd DecimalSource(const TConvertInfo& info) { return ReadSlotValue<TBcd>(info.Source); }

// Cutting to scale 0 first leaves text without decimals, which the integer parsers can read.
String WholePartText(const TBcd& value) { return db::BcdToStr(BcdCutToScale(value, 0)); }

template <typename D>
TConvertStatus FMTBCDToInteger(TConvertInfo& info) {
  const TBcd value = DecimalSource(info);
  const bool fraction = BcdUsedScale(value) > 0;
  const String whole = WholePartText(value);
  bool inRange;
  // Unsigned 64-bit targets need their own parser, because values from 2^63 upward do not fit
  // Int64. The other targets parse as Int64 and leave the narrower range to StoreWholePart.
  if constexpr (std::is_same_v<D, std::uint64_t>) {
    const UInt64 parsed = TextToUInt64(whole);
    if (fraction && !info.IgnoreConvertErrors) return csFractionTruncated;
    inRange = StoreWholePart<D>(info, parsed, true);
  } else {
    const Int64 parsed = rtl::StrToInt64(whole);
    // Parsing runs before this test, so a parse error surfaces ahead of the fraction status.
    if (fraction && !info.IgnoreConvertErrors) return csFractionTruncated;
    inRange = StoreWholePart<D>(info, parsed, true);
  }
  if (fraction) return csFractionTruncated;
  return inRange ? csSuccess : csValueOutOfRange;
}

// Goes through decimal text, with the global format settings used to read the separator.
double DecimalAsDouble(const TBcd& value) {
  return static_cast<double>(rtl::StrToFloat(db::BcdToStr(value), rtl::FormatSettings()));
}

template <typename F>
TConvertStatus FMTBCDToFloating(TConvertInfo& info) {
  // The value passes through double for every target, so an Extended target gets double precision
  // here.
  const double value = DecimalAsDouble(DecimalSource(info));
  if constexpr (std::is_same_v<F, rtl::Extended>)
    WriteExtended(info.Dest, value);
  else
    WriteSlotValue<F>(info.Dest, static_cast<F>(value));
  return csSuccess;
}

// Ten-thousandths of the value with at most four decimals; false beyond 64
// bits.
bool ScaledFromDecimal(const TBcd& value, Int64& scaled) {
  // The digits are gathered as one whole number and then padded to four decimals. Callers must cut
  // the value to four decimals beforehand, since extra ones are not removed here.
  const String text = db::BcdToStr(value);
  const bool negative = !text.empty() && text.front() == u'-';
  std::uint64_t magnitude = 0;
  // -1 means no separator has been seen. A character that is neither a digit nor a minus is taken
  // as the separator, so the code does not depend on the locale.
  int decimals = -1;
  for (Char c : text) {
    if (c >= u'0' && c <= u'9') {
      // Leaves room for ten times the magnitude plus the largest digit, so the next step cannot
      // wrap around.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return false;
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - u'0');
      if (decimals >= 0) ++decimals;
    } else if (c != u'-') {
      decimals = 0;
    }
  }
  // Supplies the missing decimals: "-12.5" has gathered 125 with one decimal, so three more steps
  // give 125000 and the result is -125000. Without a separator there are four steps, and "7"
  // becomes 70000.
  for (int i = decimals < 0 ? 0 : decimals; i < 4; ++i) {
    if (magnitude > std::numeric_limits<std::uint64_t>::max() / 10) return false;
    magnitude *= 10;
  }
  // The negative range reaches one further than the positive one, so 2^63 is accepted only with a
  // minus sign.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  scaled = negative ? static_cast<Int64>(0 - magnitude) : static_cast<Int64>(magnitude);
  return true;
}

TConvertStatus FMTBCDToBCD(TConvertInfo& info) { return StoreDecimalAsBCD(info, DecimalSource(info)); }

TConvertStatus FMTBCDToFMTBCD(TConvertInfo& info) { return TDataConverters::StoreFMTBCD(info, DecimalSource(info)); }

// Follows the same rule as BCDToBool, but parses the whole part as Int64 before the fraction is
// judged.
TConvertStatus FMTBCDToBool(TConvertInfo& info) {
  const TBcd value = DecimalSource(info);
  const Int64 whole = rtl::StrToInt64(WholePartText(value));
  const TConvertStatus status = BcdUsedScale(value) > 0 ? csFractionTruncated : csSuccess;
  if (status == csSuccess || info.IgnoreConvertErrors) WriteSlotValue<std::int16_t>(info.Dest, whole != 0 ? -1 : 0);
  return status;
}

// Passes on the text of BcdToStr unchanged; trailing zeros are not removed here as they are for
// dtBCD.
template <TextTarget Target>
TConvertStatus FMTBCDToText(TConvertInfo& info) {
  return StoreNumberText(info, db::BcdToStr(DecimalSource(info)), Target);
}

TConvertStatus FMTBCDToVariant(TConvertInfo& info) {
  auto* object = dynamic_cast<TVariantObject*>(GCHandleToObject(ReadSlotAddress(info.Dest)));
  VELMORA_ASSERT(object != nullptr, u"CRDataTypeMap: the destination slot holds no Variant object");
  object->SetValue(rtl::Variant(DecimalAsDouble(DecimalSource(info))));
  return csSuccess;
}

// ---- Byte images
// ----------------------------------------------------------------------

template <Integer Width>
void AddImageTargets(std::vector<NamedConverter>& list, const String& source) {
  // Width is the size of the source value in bytes; the four entries differ in the kind of byte
  // target alone.
  list.push_back({source + u"ToBytes", &ImageToBytes<Width, ByteTarget::Bytes>});
  list.push_back({source + u"ToVarBytes", &ImageToBytes<Width, ByteTarget::VarBytes>});
  list.push_back({source + u"ToExtVarBytes", &ImageToBytes<Width, ByteTarget::ExtVarBytes>});
  list.push_back({source + u"ToBlob", &ImageToBytes<Width, ByteTarget::Blob>});
}

}  // namespace

// An overflowing value is clamped and stored even without IgnoreConvertErrors; the
// status still fails the caller.
TConvertStatus StoreDecimalAsBCD(TConvertInfo& info, TBcd value) {
  bool cut = false;
  // Cutting to four decimals also meets the precondition of ScaledFromDecimal. Without
  // IgnoreConvertErrors such a value is refused and nothing is stored.
  if (BcdUsedScale(value) > 4) {
    if (!info.IgnoreConvertErrors) return csFractionTruncated;
    value = BcdCutToScale(value, 4);
    cut = true;
  }
  Int64 scaled = 0;
  const bool fits = ScaledFromDecimal(value, scaled);
  // The high bit of SignSpecialPlaces is the sign of a TBcd, and it picks the bound to clamp to.
  if (!fits)
    scaled =
        (value.SignSpecialPlaces & 0x80) != 0 ? std::numeric_limits<Int64>::min() : std::numeric_limits<Int64>::max();
  const TConvertStatus stored =
      TDataConverters::StoreScaledBCD(info.Dest, info.DestLen, info.IgnoreConvertErrors, info.DestScale, scaled);
  // Overflow is reported first, then the cut fraction, and the status of storing only when neither
  // occurred.
  if (!fits) return csValueOutOfRange;
  return cut ? csFractionTruncated : stored;
}

// Built once on the first call and kept for the life of the program, so callers may hold the
// reference.
const std::vector<NamedConverter>& DecimalConverters() {
  static const std::vector<NamedConverter> list = [] {
    std::vector<NamedConverter> all = {
        {u"BCDToInt8", &BCDToInteger<std::int8_t>},
        {u"BCDToUInt8", &BCDToInteger<std::uint8_t>},
        {u"BCDToInt16", &BCDToInteger<std::int16_t>},
        {u"BCDToUInt16", &BCDToInteger<std::uint16_t>},
        {u"BCDToInt32", &BCDToInteger<std::int32_t>},
        {u"BCDToUInt32", &BCDToInteger<std::uint32_t>},
        {u"BCDToInt64", &BCDToInteger<std::int64_t>},
        {u"BCDToUInt64", &BCDToInteger<std::uint64_t>},
        {u"BCDToSingle", &BCDToFloating<float>},
        {u"BCDToFloat", &BCDToFloating<double>},
        {u"BCDToExtended", &BCDToFloating<rtl::Extended>},
        {u"BCDToBCD", &BCDToBCD},
        {u"BCDToFMTBCD", &BCDToFMTBCD},
        {u"BCDToBool", &BCDToBool},
        {u"BCDToAStr", &BCDToText<TextTarget::AStr>},
        {u"BCDToExtAStr", &BCDToText<TextTarget::ExtAStr>},
        {u"BCDToWStr", &BCDToText<TextTarget::WStr>},
        {u"BCDToExtWStr", &BCDToText<TextTarget::ExtWStr>},
        {u"BCDToVariant", &BCDToVariant},
        {u"FMTBCDToInt8", &FMTBCDToInteger<std::int8_t>},
        {u"FMTBCDToUInt8", &FMTBCDToInteger<std::uint8_t>},
        {u"FMTBCDToInt16", &FMTBCDToInteger<std::int16_t>},
        {u"FMTBCDToUInt16", &FMTBCDToInteger<std::uint16_t>},
        {u"FMTBCDToInt32", &FMTBCDToInteger<std::int32_t>},
        {u"FMTBCDToUInt32", &FMTBCDToInteger<std::uint32_t>},
        {u"FMTBCDToInt64", &FMTBCDToInteger<std::int64_t>},
        {u"FMTBCDToUInt64", &FMTBCDToInteger<std::uint64_t>},
        {u"FMTBCDToSingle", &FMTBCDToFloating<float>},
        {u"FMTBCDToFloat", &FMTBCDToFloating<double>},
        {u"FMTBCDToExtended", &FMTBCDToFloating<rtl::Extended>},
        {u"FMTBCDToBCD", &FMTBCDToBCD},
        {u"FMTBCDToFMTBCD", &FMTBCDToFMTBCD},
        {u"FMTBCDToBool", &FMTBCDToBool},
        {u"FMTBCDToAStr", &FMTBCDToText<TextTarget::AStr>},
        {u"FMTBCDToExtAStr", &FMTBCDToText<TextTarget::ExtAStr>},
        {u"FMTBCDToWStr", &FMTBCDToText<TextTarget::WStr>},
        {u"FMTBCDToExtWStr", &FMTBCDToText<TextTarget::ExtWStr>},
        {u"FMTBCDToVariant", &FMTBCDToVariant},
    };
    // The byte-image entries are appended after the fixed ones: 8 bytes for the scaled Int64 and
    // the full size of the structure for TBcd.
    AddImageTargets<8>(all, u"BCD");
    AddImageTargets<sizeof(TBcd)>(all, u"FMTBCD");
    return all;
  }();
  return list;
}

}  // namespace velmora::dac
