// Converters that parse a text into an integer, a floating-point value, a Boolean or a GUID.

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "dac/core/CRFunctions.h"
#include "dac/types/CRDataConverters.h"
#include "dac/types/ConverterFamilies.h"
#include "dac/types/ConverterMemory.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using detail::ReadSlotAddress;
using detail::WriteExtended;
using detail::WriteSlotValue;
using rtl::Extended;
using rtl::Int64;

namespace {

// Every parse works on the whole text, trimmed of characters 0 to 32.
template <TextTarget Family>
String ParsedText(const TConvertInfo& info) {
  // The plain families have the characters at Source itself, while the Ext families have a slot
  // there holding the address of the text. A null address counts as an empty text. The text must
  // be zero-terminated, since SourceLen is not consulted.
  const void* address = info.Source;
  if constexpr (Family == TextTarget::ExtAStr || Family == TextTarget::ExtWStr) {
    address = ReadSlotAddress(info.Source);
    if (address == nullptr) return {};
  }
  if constexpr (Family == TextTarget::WStr || Family == TextTarget::ExtWStr)
    return rtl::Trim(String(static_cast<const Char*>(address)));
  else
    return rtl::Trim(rtl::AnsiToString(static_cast<const char*>(address)));
}

// Uses the process's format settings, so the accepted decimal separator follows them.
bool ParseFloat(const String& text, Extended& value) { return rtl::TryStrToFloat(text, value, rtl::FormatSettings()); }

// An integer text first; else a floating text, truncated. Beyond the 64-bit range the
// value is 0, not a limit.
template <typename Wide>
TConvertStatus ParseInteger(const String& text, Wide& value) {
  // Set first so that each failing return below leaves 0, which the caller writes when errors are
  // ignored.
  value = 0;
  // The integer attempt comes first because it keeps all digits of large numbers. UInt64 has its
  // own parser, as its upper half does not fit an Int64.
  if constexpr (std::is_same_v<Wide, UInt64>) {
    UInt64 parsed = 0;
    if (TryTextToUInt64(text, parsed)) {
      value = parsed;
      return csSuccess;
    }
  } else {
    Int64 parsed = 0;
    if (rtl::TryStrToInt64(text, parsed)) {
      value = parsed;
      return csSuccess;
    }
  }
  Extended x = 0;
  // Reached by texts such as "12.7", which gives 12 with csFractionTruncated, or "1E3", which
  // gives 1000 with csSuccess. Only a text that is no number at all is csInvalidIntegerValue.
  if (!ParseFloat(text, x)) return csInvalidIntegerValue;
  const Extended low = std::is_same_v<Wide, UInt64> ? 0.0L : -9223372036854775808.0L;
  const Extended high = std::is_same_v<Wide, UInt64> ? 18446744073709551615.0L : 9223372036854775807.0L;
  // The untruncated value is compared, so for UInt64 even "-0.5" is out of range. The finite test
  // also stops NaN, for which both comparisons are false.
  if (!std::isfinite(x) || x < low || x > high) return csValueOutOfRange;
  value = static_cast<Wide>(std::trunc(x));
  return x != std::trunc(x) ? csFractionTruncated : csSuccess;
}

template <TextTarget Family, typename D>
TConvertStatus TextToInteger(TConvertInfo& info) {
  using Wide = std::conditional_t<std::is_same_v<D, std::uint64_t>, UInt64, Int64>;
  Wide value = 0;
  const TConvertStatus parsed = ParseInteger(ParsedText<Family>(info), value);
  // Eight-byte targets have the range of the parsed value, so no second range check is needed.
  if constexpr (sizeof(D) == 8) {
    if (parsed == csSuccess || info.IgnoreConvertErrors) WriteSlotValue<D>(info.Dest, static_cast<D>(value));
    return parsed;
  } else {
    if (parsed != csSuccess && !info.IgnoreConvertErrors) return parsed;
    TConvertStatus narrowed = csSuccess;
    // "300" into a UInt8 parses well and fails here, so 255 is written if errors are ignored.
    // "1E30" has already failed in ParseInteger with value 0, which is in range, so 0 is written.
    if (std::in_range<D>(value)) {
      WriteSlotValue<D>(info.Dest, static_cast<D>(value));
    } else {
      narrowed = csValueOutOfRange;
      if (info.IgnoreConvertErrors)
        WriteSlotValue<D>(info.Dest, value < 0 ? std::numeric_limits<D>::min() : std::numeric_limits<D>::max());
    }
    // When both steps report a problem, the status declared later in the enumeration wins. The
    // result thus depends on the order of the TConvertStatus values.
    return std::max(parsed, narrowed);
  }
}

constexpr Extended SingleWindow = 3.4E38L;

template <TextTarget Family, typename F>
TConvertStatus TextToFloating(TConvertInfo& info) {
  Extended x = 0;
  // A text that is no number stores 0 under IgnoreConvertErrors. Extended has its own writer,
  // hence the compile-time choice both here and at the end.
  if (!ParseFloat(ParsedText<Family>(info), x)) {
    if (info.IgnoreConvertErrors) {
      if constexpr (std::is_same_v<F, Extended>)
        WriteExtended(info.Dest, 0);
      else
        WriteSlotValue<F>(info.Dest, F{0});
    }
    return csInvalidNumericValue;
  }
  // Only the float target has a range check. NaN fails the x > SingleWindow test and is therefore
  // replaced by the negative limit.
  if constexpr (std::is_same_v<F, float>) {
    if (std::isnan(x) || x < -SingleWindow || x > SingleWindow) {
      if (info.IgnoreConvertErrors)
        WriteSlotValue<float>(info.Dest, static_cast<float>(x > SingleWindow ? SingleWindow : -SingleWindow));
      return csValueOutOfRange;
    }
  }
  if constexpr (std::is_same_v<F, Extended>)
    WriteExtended(info.Dest, x);
  else
    WriteSlotValue<F>(info.Dest, static_cast<F>(x));
  return csSuccess;
}

template <TextTarget Family>
TConvertStatus TextToBool(TConvertInfo& info) {
  const String text = ParsedText<Family>(info);
  Extended x = 0;
  bool value = false;
  TConvertStatus status = csSuccess;
  // Numbers are tried before words: "0" is False and "2" is True. The words match in any letter
  // case. Other texts leave value at False, which is stored as 0 if errors are ignored.
  if (ParseFloat(text, x))
    value = x != 0;
  else if (rtl::SameText(text, u"True"))
    value = true;
  else if (!rtl::SameText(text, u"False"))
    status = csInvalidBooleanValue;
  if (status == csSuccess || info.IgnoreConvertErrors) WriteSlotValue<std::int16_t>(info.Dest, value ? -1 : 0);
  return status;
}

template <TextTarget Family>
TConvertStatus TextToGuid(TConvertInfo& info) {
  String text = ParsedText<Family>(info);
  // Missing braces are added one by one, so a GUID of 36 characters becomes the braced form of 38.
  // Texts shorter than two characters are left as they are.
  if (text.size() >= 2) {
    if (text.front() != u'{') text.insert(text.begin(), u'{');
    if (text.back() != u'}') text.push_back(u'}');
  }
  rtl::TGUID guid{};
  // 38 is the length of a GUID text with braces. It overwrites the caller's DestLen, is in force
  // for both stores below and is not restored.
  info.DestLen = 38;
  if (!TryTextToGUID(text, guid)) {
    if (!info.IgnoreConvertErrors) return csInvalidGUIDValue;
    // The status of storing the substitute is ignored, because the invalid GUID is what has to be
    // reported.
    TDataConverters::StoreAnsiString("{00000000-0000-0000-0000-000000000000}", info);
    return csInvalidGUIDValue;
  }
  // The parse only validates: what is stored is the text itself with its braces, so the letter
  // case of the input is kept.
  return TDataConverters::StoreAnsiString(rtl::StringToAnsi(text), info);
}

// The empty text is zero; a text without any digit (a lone sign or separator) is no number.
// Rounded tells whether the text had more places or digits than a decimal holds.
bool ParseDecimal(const String& text, db::TBcd& value, bool& rounded) {
  rounded = false;
  // Handled here so that an empty text never reaches the digit test, which would refuse it.
  if (text.empty()) {
    value = db::StrToBcd(u"0");
    return true;
  }
  bool digit = false;
  for (Char c : text) digit = digit || (c >= u'0' && c <= u'9');
  // Without a digit the parser is not called and value is not assigned, so callers must supply
  // their own substitute on false.
  return digit && db::TryStrToBcd(text, value, rounded);
}

template <TextTarget Family>
TConvertStatus TextToBCD(TConvertInfo& info) {
  db::TBcd value;
  bool rounded = false;
  if (!ParseDecimal(ParsedText<Family>(info), value, rounded)) {
    // The BCD slot is a scaled Int64, so a plain 0 is the zero value and needs no length or scale
    // check.
    if (info.IgnoreConvertErrors) WriteSlotValue<Int64>(info.Dest, 0);
    return csInvalidNumericValue;
  }
  const TConvertStatus stored = StoreDecimalAsBCD(info, value);
  // Rounding is reported after the store and does not prevent it. It raises csSuccess to
  // csFractionTruncated, while a status of higher rank from the store is kept.
  return rounded ? std::max(stored, csFractionTruncated) : stored;
}

template <TextTarget Family>
TConvertStatus TextToFMTBCD(TConvertInfo& info) {
  db::TBcd value;
  TConvertStatus parsed = csSuccess;
  bool rounded = false;
  if (!ParseDecimal(ParsedText<Family>(info), value, rounded)) {
    if (!info.IgnoreConvertErrors) return csInvalidNumericValue;
    parsed = csInvalidNumericValue;
    // The substitute zero goes through the normal store below and is subject to the same length
    // and scale rules as a parsed value.
    value = db::StrToBcd(u"0");
  }
  if (rounded) parsed = std::max(parsed, csFractionTruncated);
  // Whichever of the parse and store statuses ranks higher is returned.
  return std::max(parsed, TDataConverters::StoreFMTBCD(info, value));
}

// The target selects both how a custom format is split in DateParseSettings and which slot layout
// TextToDate writes.
enum class DateTarget { Date, Time, DateTime, SQLTimeStamp, SQLTimeStampOffset };

// The format settings of a parse: the process's, or the unit's own with the rule's format.
rtl::TFormatSettings DateParseSettings(const String& format, DateTarget target) {
  if (format.empty()) return rtl::FormatSettings();
  rtl::TFormatSettings settings = InternalFormatSettings();
  if (target == DateTarget::Date) {
    settings.ShortDateFormat = format;
  } else if (target == DateTarget::Time) {
    settings.LongTimeFormat = format;
  } else {
    // A combined format is split at its first blank: "yyyy-mm-dd hh:nn" gives the date format
    // "yyyy-mm-dd" and the time format "hh:nn". Without a blank the time format is empty.
    const auto blank = format.find(u' ');
    settings.ShortDateFormat = format.substr(0, blank);
    settings.LongTimeFormat = blank == String::npos ? String() : format.substr(blank + 1);
  }
  // A dash anywhere in the format makes it the date separator; otherwise a dot is used. The
  // decimal separator is fixed to a dot, independent of the process's settings.
  settings.DateSeparator = format.find(u'-') != String::npos ? u'-' : u'.';
  settings.DecimalSeparator = u'.';
  return settings;
}

db::TSQLTimeStamp ZeroStamp() {
  // 30 December 1899 is day zero of TDateTime, so this is the same moment as the value 0.
  db::TSQLTimeStamp zero;
  zero.Year = 1899;
  zero.Month = 12;
  zero.Day = 30;
  return zero;
}

template <TextTarget Family, DateTarget Target>
TConvertStatus TextToDate(TConvertInfo& info) {
  rtl::TDateTime value = 0;
  const bool parsed = rtl::TryStrToDateTime(ParsedText<Family>(info), value, DateParseSettings(info.Format, Target));
  // Beyond this line either the text was parsed or errors are ignored, so each case below may
  // write.
  if (!parsed && !info.IgnoreConvertErrors) return csInvalidDateTimeValue;
  const TConvertStatus status = parsed ? csSuccess : csInvalidDateTimeValue;
  // DateDelta is the day number that DateTimeToTimeStamp gives for TDateTime 0, so the substitute
  // agrees with ZeroStamp.
  const rtl::TTimeStamp stamp = parsed ? rtl::DateTimeToTimeStamp(value) : rtl::TTimeStamp{0, rtl::DateDelta};
  switch (Target) {
    case DateTarget::Date:
      // The date is stored even when a time of day is lost.
      WriteSlotValue<std::int32_t>(info.Dest, stamp.Date);
      // "2024-01-02 10:00" stores the date and returns csDataTruncated. A failed parse keeps its
      // own status.
      return status == csSuccess && stamp.Time != 0 ? csDataTruncated : status;
    case DateTarget::Time:
      // Milliseconds since midnight. Unlike the time lost in the Date case, a date in the text is
      // dropped without a status.
      WriteSlotValue<std::int32_t>(info.Dest, stamp.Time);
      return status;
    case DateTarget::DateTime:
      // The slot holds milliseconds as a double, not the days of a TDateTime; one day is 86400000.
      WriteSlotValue<double>(info.Dest, static_cast<double>(rtl::TimeStampToMSecs(stamp)));
      return status;
    case DateTarget::SQLTimeStamp:
      WriteSlotValue<db::TSQLTimeStamp>(info.Dest, parsed ? db::DateTimeToSQLTimeStamp(value) : ZeroStamp());
      return status;
    case DateTarget::SQLTimeStampOffset: {
      db::TSQLTimeStampOffset zoned;
      TDataConverters::SQLTimeStampToOffset(parsed ? db::DateTimeToSQLTimeStamp(value) : ZeroStamp(), zoned);
      // The substitute gets offset zero whatever SQLTimeStampToOffset filled in, so it does not
      // depend on a time zone.
      if (!parsed) zoned.TimeZoneHour = zoned.TimeZoneMinute = 0;
      WriteSlotValue<db::TSQLTimeStampOffset>(info.Dest, zoned);
      return status;
    }
  }
  return status;
}

template <TextTarget Family>
void AddParseFamily(std::vector<NamedConverter>& list, const String& source) {
  // The source name distinguishes the families, for example AStrToInt8 and ExtWStrToInt8, while
  // the template argument decides how the text is read.
  const auto add = [&](const char16_t* target, TConvertProcedure procedure) {
    list.push_back({source + u"To" + target, procedure});
  };
  add(u"Int8", &TextToInteger<Family, std::int8_t>);
  add(u"UInt8", &TextToInteger<Family, std::uint8_t>);
  add(u"Int16", &TextToInteger<Family, std::int16_t>);
  add(u"UInt16", &TextToInteger<Family, std::uint16_t>);
  add(u"Int32", &TextToInteger<Family, std::int32_t>);
  add(u"UInt32", &TextToInteger<Family, std::uint32_t>);
  add(u"Int64", &TextToInteger<Family, std::int64_t>);
  add(u"UInt64", &TextToInteger<Family, std::uint64_t>);
  add(u"Single", &TextToFloating<Family, float>);
  add(u"Float", &TextToFloating<Family, double>);
  add(u"Extended", &TextToFloating<Family, Extended>);
  add(u"BCD", &TextToBCD<Family>);
  add(u"FMTBCD", &TextToFMTBCD<Family>);
  add(u"Bool", &TextToBool<Family>);
  add(u"Date", &TextToDate<Family, DateTarget::Date>);
  add(u"Time", &TextToDate<Family, DateTarget::Time>);
  add(u"DateTime", &TextToDate<Family, DateTarget::DateTime>);
  add(u"SQLTimeStamp", &TextToDate<Family, DateTarget::SQLTimeStamp>);
  add(u"SQLTimeStampOffset", &TextToDate<Family, DateTarget::SQLTimeStampOffset>);
  add(u"Guid", &TextToGuid<Family>);
}

}  // namespace

const std::vector<NamedConverter>& TextParseConverters() {
  // Built on first use and shared by later calls; each of the four text families contributes the
  // same set of targets.
  static const std::vector<NamedConverter> list = [] {
    std::vector<NamedConverter> all;
    AddParseFamily<TextTarget::AStr>(all, u"AStr");
    AddParseFamily<TextTarget::ExtAStr>(all, u"ExtAStr");
    AddParseFamily<TextTarget::WStr>(all, u"WStr");
    AddParseFamily<TextTarget::ExtWStr>(all, u"ExtWStr");
    return all;
  }();
  return list;
}

}  // namespace velmora::dac
