// Converters whose source is a floating-point type; dtCurrency values travel as
// Float.

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "dac/types/CRDataConverters.h"
#include "dac/types/ConverterFamilies.h"
#include "dac/types/ConverterMemory.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"

namespace velmora::dac {

using detail::ReadExtended;
using detail::ReadSlotAddress;
using detail::ReadSlotValue;
using detail::WriteExtended;
using detail::WriteSlotValue;
using rtl::Extended;

namespace {

// Every rule works on the source widened to extended precision, where both
// 64-bit windows are exact.
struct SingleSource {
  // Width is the size in bytes of the source slot. The arithmetic rules use Read, while the byte
  // and blob targets take Width as the length of the raw image.
  static constexpr Integer Width = 4;
  static Extended Read(const void* source) { return ReadSlotValue<float>(source); }
};
struct FloatSource {
  static constexpr Integer Width = 8;
  static Extended Read(const void* source) { return ReadSlotValue<double>(source); }
};
struct ExtendedSource {
  static constexpr Integer Width = rtl::kExtendedSize;
  static Extended Read(const void* source) { return ReadExtended(source); }
};

constexpr Extended Int64WindowLow = -9223372036854775808.0L;
constexpr Extended Int64WindowHigh = 9223372036854775807.0L;
constexpr Extended UInt64WindowHigh = 18446744073709551615.0L;
constexpr Extended SingleWindow = 3.4E38L;
// The limit in whole units: scaled by 10000 it is 9223372036854770000, which still fits an Int64,
// so the multiplication in StoreFloatAsBCD cannot overflow.
constexpr Extended BcdWindow = 922337203685477.0L;

template <typename D>
TConvertStatus Narrow(TConvertInfo& info, Int64 value) {
  // Out of range, the nearest limit of D is written, and only under IgnoreConvertErrors: 300 into
  // an Int8 gives 127, -5 into a UInt8 gives 0. The status is csValueOutOfRange in both modes.
  if (std::in_range<D>(value)) {
    WriteSlotValue<D>(info.Dest, static_cast<D>(value));
    return csSuccess;
  }
  if (info.IgnoreConvertErrors)
    WriteSlotValue<D>(info.Dest, value < 0 ? std::numeric_limits<D>::min() : std::numeric_limits<D>::max());
  return csValueOutOfRange;
}

// Beyond the 64-bit window the substitute is 0, not a limit of the target.
template <typename S, typename D>
TConvertStatus FloatToSignedWindow(TConvertInfo& info) {
  const Extended x = S::Read(info.Source);
  TConvertStatus status;
  Int64 value = 0;
  // NaN needs its own test because both comparisons are false for it, and casting NaN to an
  // integer is undefined.
  if (std::isnan(x) || x < Int64WindowLow || x > Int64WindowHigh) {
    status = csValueOutOfRange;
  } else {
    status = x != std::trunc(x) ? csFractionTruncated : csSuccess;
    value = static_cast<Int64>(std::trunc(x));
  }
  // A lost fraction counts as an error: without IgnoreConvertErrors 1.5 writes nothing, with it 1
  // is written and csFractionTruncated returned.
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  const TConvertStatus narrowed = Narrow<D>(info, value);
  // The first problem found wins. With errors ignored, 300.5 into an Int8 writes 127 yet reports
  // csFractionTruncated, not csValueOutOfRange.
  return status != csSuccess ? status : narrowed;
}

template <typename S>
TConvertStatus FloatToUInt64(TConvertInfo& info) {
  const Extended x = S::Read(info.Source);
  TConvertStatus status;
  std::uint64_t value = 0;
  // The negated form also catches NaN. The test is on the untruncated value, so -0.5 is out of
  // range here, whereas FloatToSignedWindow truncates it to 0 and reports only the lost fraction.
  if (!(x >= 0 && x <= UInt64WindowHigh)) {
    status = csValueOutOfRange;
  } else {
    status = x != std::trunc(x) ? csFractionTruncated : csSuccess;
    value = static_cast<std::uint64_t>(std::trunc(x));
  }
  if (status == csSuccess || info.IgnoreConvertErrors) WriteSlotValue<std::uint64_t>(info.Dest, value);
  return status;
}

template <typename S>
TConvertStatus FloatToSingleWindow(TConvertInfo& info) {
  const Extended x = S::Read(info.Source);
  // NaN has no nearest limit and shares the negative one, so under IgnoreConvertErrors it is
  // stored as -3.4E38.
  if (std::isnan(x) || x < -SingleWindow) {
    if (info.IgnoreConvertErrors) WriteSlotValue<float>(info.Dest, static_cast<float>(-SingleWindow));
    return csValueOutOfRange;
  }
  // The window is a little narrower than the float type itself, so 3.402E38 is refused although a
  // float could hold it.
  if (x > SingleWindow) {
    if (info.IgnoreConvertErrors) WriteSlotValue<float>(info.Dest, static_cast<float>(SingleWindow));
    return csValueOutOfRange;
  }
  // Rounding to float precision is not an error: 0.1 read from a double is stored as the nearest
  // float with csSuccess.
  WriteSlotValue<float>(info.Dest, static_cast<float>(x));
  return csSuccess;
}

template <typename S>
TConvertStatus FloatToDouble(TConvertInfo& info) {
  // There is no range or precision check, so extra digits of an extended source are rounded away
  // and the status is still csSuccess.
  WriteSlotValue<double>(info.Dest, static_cast<double>(S::Read(info.Source)));
  return csSuccess;
}

template <typename S>
TConvertStatus FloatToExtendedExact(TConvertInfo& info) {
  WriteExtended(info.Dest, S::Read(info.Source));
  return csSuccess;
}

template <typename S, bool CurrencyTolerance>
TConvertStatus FloatToScaledBCD(TConvertInfo& info) {
  return StoreFloatAsBCD(info, S::Read(info.Source), CurrencyTolerance);
}

template <typename S>
TConvertStatus FloatToFMTBCD(TConvertInfo& info) {
  // The decimal goes through text, so it receives the digits that FloatDecimalText prints rather
  // than the full binary expansion of the value.
  return TDataConverters::StoreFMTBCDText(info, FloatDecimalText(S::Read(info.Source)));
}

template <typename S>
TConvertStatus FloatToBool(TConvertInfo& info) {
  // True is stored as -1, all sixteen bits set. Negative zero equals 0 and gives False; NaN
  // compares unequal to 0 and gives True.
  WriteSlotValue<std::int16_t>(info.Dest, S::Read(info.Source) == 0 ? 0 : -1);
  return csSuccess;
}

template <typename S, TextTarget Target>
TConvertStatus FloatToText(TConvertInfo& info) {
  return StoreNumberText(info, FloatDecimalText(S::Read(info.Source)), Target);
}

template <typename S>
TConvertStatus FloatToVariant(TConvertInfo& info) {
  // The destination slot holds a handle to an object, not the value itself. The cast gives null
  // for an object of another type, which the assertion reports.
  auto* object = dynamic_cast<TVariantObject*>(GCHandleToObject(ReadSlotAddress(info.Dest)));
  VELMORA_ASSERT(object != nullptr, u"CRDataTypeMap: the destination slot holds no Variant object");
  // The variant receives a double whatever the source width, so an extended source loses its
  // additional precision.
  object->SetValue(rtl::Variant(static_cast<double>(S::Read(info.Source))));
  return csSuccess;
}

template <typename S>
void AddFloatSource(std::vector<NamedConverter>& list, const String& source) {
  const auto add = [&](const char16_t* target, TConvertProcedure procedure) {
    // Names are built as source, "To", target, for example SingleToInt8. A target with the
    // source's own name is skipped, so no SingleToSingle is registered here.
    if (String(target) != source) list.push_back({source + u"To" + target, procedure});
  };
  add(u"Int8", &FloatToSignedWindow<S, std::int8_t>);
  add(u"UInt8", &FloatToSignedWindow<S, std::uint8_t>);
  add(u"Int16", &FloatToSignedWindow<S, std::int16_t>);
  add(u"UInt16", &FloatToSignedWindow<S, std::uint16_t>);
  add(u"Int32", &FloatToSignedWindow<S, std::int32_t>);
  add(u"UInt32", &FloatToSignedWindow<S, std::uint32_t>);
  add(u"Int64", &FloatToSignedWindow<S, std::int64_t>);
  add(u"UInt64", &FloatToUInt64<S>);
  add(u"Single", &FloatToSingleWindow<S>);
  add(u"Float", &FloatToDouble<S>);
  add(u"Extended", &FloatToExtendedExact<S>);
  add(u"BCD", &FloatToScaledBCD<S, false>);
  add(u"FMTBCD", &FloatToFMTBCD<S>);
  add(u"Bool", &FloatToBool<S>);
  add(u"AStr", &FloatToText<S, TextTarget::AStr>);
  add(u"ExtAStr", &FloatToText<S, TextTarget::ExtAStr>);
  add(u"WStr", &FloatToText<S, TextTarget::WStr>);
  add(u"ExtWStr", &FloatToText<S, TextTarget::ExtWStr>);
  // The byte and blob targets are given only the width of the source and no numeric rule: 4 for
  // Single, 8 for Float.
  add(u"Bytes", &ImageToBytes<S::Width, ByteTarget::Bytes>);
  add(u"VarBytes", &ImageToBytes<S::Width, ByteTarget::VarBytes>);
  add(u"ExtVarBytes", &ImageToBytes<S::Width, ByteTarget::ExtVarBytes>);
  add(u"Blob", &ImageToBytes<S::Width, ByteTarget::Blob>);
  add(u"Variant", &FloatToVariant<S>);
}

}  // namespace

// Fraction digits five to eight must be zero, or with the currency tolerance at most 0900.
TConvertStatus StoreFloatAsBCD(TConvertInfo& info, Extended x, bool CurrencyTolerance) {
  // Remembers a problem that was overridden by IgnoreConvertErrors, so that it can still be
  // reported after the substitute is stored.
  TConvertStatus carried = csSuccess;
  // NaN is replaced by the negative limit, as in FloatToSingleWindow.
  if (std::isnan(x) || x < -BcdWindow) {
    if (!info.IgnoreConvertErrors) return csValueOutOfRange;
    x = -BcdWindow;
    carried = csValueOutOfRange;
  } else if (x > BcdWindow) {
    if (!info.IgnoreConvertErrors) return csValueOutOfRange;
    x = BcdWindow;
    carried = csValueOutOfRange;
  }
  const Extended whole = std::trunc(x);
  // Rounding at the eighth fraction digit removes binary noise, so 0.1 from a float slot yields
  // exactly 10000000 and is not taken for a lost fraction.
  const Extended eightDigits = std::nearbyint((x - whole) * 10000 * 10000);
  const Extended rest = eightDigits / 10000 - std::trunc(eightDigits / 10000);
  // For 1.23456 the scaled digits are 23456000, the quotient 2345.6 and the rest 0.6, which is a
  // loss in both modes. For 1.234505 the rest is 0.05, a loss only without the tolerance.
  const bool fractionLost = CurrencyTolerance ? std::fabs(rest) > 0.09L : rest != 0;
  if (fractionLost) {
    if (!info.IgnoreConvertErrors) return csFractionTruncated;
    carried = csFractionTruncated;
  }
  // Both parts carry the sign of x, so they add up correctly: -1.2345 is -10000 + -2345 = -12345.
  // When rounding fills the fraction it carries over: 1.999999999 becomes 10000 + 10000, which is
  // 2.0000.
  const Int64 value = static_cast<Int64>(whole) * 10000 + static_cast<Int64>(std::trunc(eightDigits / 10000));
  const TConvertStatus stored =
      TDataConverters::StoreScaledBCD(info.Dest, info.DestLen, info.IgnoreConvertErrors, info.DestScale, value);
  // A problem with the source value takes precedence over what the length and scale of the target
  // caused.
  return carried != csSuccess ? carried : stored;
}

String FloatDecimalText(Extended x) {
  // NaN is written here and keeps its sign, so it never reaches FloatToStr. Other values use the
  // decimal separator of the current format settings.
  if (std::isnan(x)) return std::signbit(x) ? u"-NAN" : u"NAN";
  return rtl::FloatToStr(x, rtl::FormatSettings());
}

const std::vector<NamedConverter>& FloatConverters() {
  // Built on the first call and kept for the life of the process, so callers may hold on to the
  // reference.
  static const std::vector<NamedConverter> list = [] {
    std::vector<NamedConverter> all;
    AddFloatSource<SingleSource>(all, u"Single");
    AddFloatSource<FloatSource>(all, u"Float");
    AddFloatSource<ExtendedSource>(all, u"Extended");
    // Currency values sit in an 8-byte double slot, hence FloatSource. This is the only entry in
    // the list that uses the tolerance.
    all.push_back({u"CurrencyToBCD", &FloatToScaledBCD<FloatSource, true>});
    return all;
  }();
  return list;
}

}  // namespace velmora::dac
