// Converters whose source is dtDate (day number), dtTime (milliseconds of the day) or
// dtDateTime (milliseconds of the time stamp, as a double).

#include <cmath>
#include <cstdint>

#include "dac/core/CRFunctions.h"
#include "dac/core/CRTimeStamp.h"
#include "dac/core/MemUtils.h"
#include "dac/types/CRDataConverters.h"
#include "dac/types/ConverterFamilies.h"
#include "dac/types/ConverterMemory.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using detail::ReadSlotAddress;
using detail::ReadSlotValue;
using detail::WriteSlotValue;
using rtl::DateDelta;
using rtl::TTimeStamp;

namespace {

// Turns date, time, date-time and SQL time-stamp slots into other field types, and lists the
// converters by name. A source struct's Read fills a TTimeStamp and returns a status; the shared
// target templates then decide from that status and IgnoreConvertErrors whether to write the Dest
// slot. A stamp with a zone is moved to local time for the date, time, date-time, plain SQL stamp
// and Variant targets, while its text keeps the stored fields and prints the zone. AddDateSource
// and AddStampSource join source and target names, and DateConverters returns the finished list.
constexpr double MSecsPerDay = 86400000.0;

// Rounded to whole milliseconds and split; a negative day or time is replaced.
TConvertStatus MSecsToCheckedTimeStamp(double msecs, TTimeStamp& stamp) {
  // Rounding comes before the split, so a fraction just below midnight moves to the next day
  // instead of giving a time of 86400000. For 86400001.0 the day is 1 and the time 1.
  const double rounded = std::nearbyint(msecs);
  // trunc goes toward zero, so the remainder takes the sign of the input: -1 gives day 0 and time
  // -1, and is caught by the time test, while -86400000 gives day -1 and time 0, and is caught by
  // the day test.
  const double day = std::trunc(rounded / MSecsPerDay);
  const double time = rounded - day * MSecsPerDay;
  TConvertStatus status = csSuccess;
  stamp.Date = static_cast<Integer>(day);
  stamp.Time = static_cast<Integer>(time);
  // The two parts are replaced independently, so the stamp is usable by a caller that ignores
  // errors. Day 0 passes here, unlike in DateSource.
  if (day < 0) {
    stamp.Date = DateDelta;
    status = csInvalidDateTimeValue;
  }
  if (time < 0) {
    stamp.Time = 0;
    status = csInvalidDateTimeValue;
  }
  return status;
}

// Day number and time of each source, with the status of reading them.
struct DateSource {
  // The day must be at least 1. A rejected day still leaves DateDelta in the stamp, which is what
  // gets written when IgnoreConvertErrors is set.
  static TConvertStatus Read(const TConvertInfo& info, TTimeStamp& stamp) {
    stamp.Date = ReadSlotValue<std::int32_t>(info.Source);
    stamp.Time = 0;
    if (stamp.Date > 0) return csSuccess;
    stamp.Date = DateDelta;
    return csInvalidDateTimeValue;
  }
};

// A bare time is placed on day DateDelta. There is no upper bound on the milliseconds; a negative
// count becomes 0 with an error status.
struct TimeSource {
  static TConvertStatus Read(const TConvertInfo& info, TTimeStamp& stamp) {
    stamp.Date = DateDelta;
    stamp.Time = ReadSlotValue<std::int32_t>(info.Source);
    if (stamp.Time >= 0) return csSuccess;
    stamp.Time = 0;
    return csInvalidDateTimeValue;
  }
};

// Reads the slot as a double of milliseconds and leaves rounding, splitting and checking to
// MSecsToCheckedTimeStamp.
struct DateTimeSource {
  static TConvertStatus Read(const TConvertInfo& info, TTimeStamp& stamp) {
    return MSecsToCheckedTimeStamp(ReadSlotValue<double>(info.Source), stamp);
  }
};

// A time of a day or more carries into the following days.
double StampToMSecs(const TTimeStamp& stamp) { return static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time; }

// Serves the SQL stamp sources as well as the plain ones, since it needs nothing from S but Read.
// On an error the destination stays untouched unless IgnoreConvertErrors is set, and then the
// replacement stamp is written; the error status is returned either way.
template <typename S>
TConvertStatus ToDateTime(TConvertInfo& info) {
  TTimeStamp stamp;
  const TConvertStatus status = S::Read(info, stamp);
  if (status == csSuccess || info.IgnoreConvertErrors) WriteSlotValue<double>(info.Dest, StampToMSecs(stamp));
  return status;
}

// A day number of 0 raises, as the platform's time-stamp conversion does.
db::TSQLTimeStamp StampToSQL(const TTimeStamp& stamp) {
  // Goes through TDateTime because the platform builds its SQL time stamp from that type.
  return db::DateTimeToSQLTimeStamp(TimeStampToDateTimeValue(stamp));
}

// The early return matters: StampToSQL can raise, so it must not run for a value that is about to
// be refused.
template <typename S>
TConvertStatus ToSQLTimeStamp(TConvertInfo& info) {
  TTimeStamp stamp;
  const TConvertStatus status = S::Read(info, stamp);
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  WriteSlotValue<db::TSQLTimeStamp>(info.Dest, StampToSQL(stamp));
  return status;
}

// Builds the plain SQL stamp first and lets SQLTimeStampToOffset add the zone, so the date and
// time are derived just as in ToSQLTimeStamp.
template <typename S>
TConvertStatus ToSQLTimeStampOffset(TConvertInfo& info) {
  TTimeStamp stamp;
  const TConvertStatus status = S::Read(info, stamp);
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  db::TSQLTimeStampOffset zoned;
  TDataConverters::SQLTimeStampToOffset(StampToSQL(stamp), zoned);
  WriteSlotValue<db::TSQLTimeStampOffset>(info.Dest, zoned);
  return status;
}

// A time part other than 0 would be lost, so it counts as truncation: 86400001 ms is day 1 with 1
// ms left over, giving csDataTruncated. With IgnoreConvertErrors day 1 is still written.
TConvertStatus DateTimeToDate(TConvertInfo& info) {
  TTimeStamp stamp;
  TConvertStatus status = DateTimeSource::Read(info, stamp);
  if (status == csSuccess && stamp.Time != 0) status = csDataTruncated;
  if (status == csSuccess || info.IgnoreConvertErrors) WriteSlotValue<std::int32_t>(info.Dest, stamp.Date);
  return status;
}

// Days 0 and DateDelta both stand for "no date", so a value on either converts without loss.
// Another day gives csDataTruncated, and the time is then written only with IgnoreConvertErrors.
TConvertStatus DateTimeToTime(TConvertInfo& info) {
  TTimeStamp stamp;
  TConvertStatus status = DateTimeSource::Read(info, stamp);
  if (status == csSuccess && stamp.Date != 0 && stamp.Date != DateDelta) status = csDataTruncated;
  if (status == csSuccess || info.IgnoreConvertErrors) WriteSlotValue<std::int32_t>(info.Dest, stamp.Time);
  return status;
}

// Date and Time raise for an invalid value, as the platform's time-stamp conversion does.
template <typename S>
TConvertStatus ToVariant(TConvertInfo& info) {
  // Both branches below must set the stamp and the status, as neither has an initial value.
  TTimeStamp stamp;
  TConvertStatus status;
  if constexpr (std::is_same_v<S, DateTimeSource>) {
    status = S::Read(info, stamp);
    if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  } else {
    // Date and Time bypass S::Read on purpose of its side effect: Read would swap a bad value for
    // a valid one, and the conversion below would then have nothing to raise for.
    stamp.Date = std::is_same_v<S, DateSource> ? ReadSlotValue<std::int32_t>(info.Source) : DateDelta;
    stamp.Time = std::is_same_v<S, TimeSource> ? ReadSlotValue<std::int32_t>(info.Source) : 0;
    status = csSuccess;
  }
  const rtl::TDateTime value = TimeStampToDateTimeValue(stamp);
  // The slot holds a handle to an object, not the value itself, so the Variant is set through that
  // object. dynamic_cast gives null for an object of another type, which the assertion reports
  // before it is used.
  auto* object = dynamic_cast<TVariantObject*>(GCHandleToObject(ReadSlotAddress(info.Dest)));
  VELMORA_ASSERT(object != nullptr, u"CRDataTypeMap: the destination slot holds no Variant object");
  object->SetValue(rtl::Variant::FromDate(value));
  return status;
}

// The text must be strictly longer than the ending, so a pattern that consists of the marker alone
// does not match. The comparison is case-sensitive.
bool EndsWith(const String& text, const String& ending) {
  return text.size() > ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

// A pattern too long for the destination loses its AM/PM marker, or else its trailing
// millisecond digits and the point before them.
String ShortenedDatePattern(const String& Format, Integer DestLen) {
  // Lengths are compared in characters of the pattern, not of the formatted text. A pattern that
  // fits is returned as it is, without trimming.
  if (DestLen >= static_cast<Integer>(Format.size())) return Format;
  String pattern = Format;
  // One marker at most is removed, and the z digits are looked at only when no marker ends the
  // pattern. The result can therefore still be longer than DestLen.
  if (EndsWith(pattern, u"AM/PM")) {
    pattern.resize(pattern.size() - 5);
  } else if (EndsWith(pattern, u"AMPM")) {
    pattern.resize(pattern.size() - 4);
  } else if (EndsWith(pattern, u"A/P")) {
    pattern.resize(pattern.size() - 3);
  } else {
    // Digits go one at a time until the pattern fits. "hh:nn:ss.zzz" has 12 characters: with
    // DestLen 10 it becomes "hh:nn:ss.z", and with DestLen 9 or 8 all three digits go, then the
    // point, leaving "hh:nn:ss".
    while (static_cast<Integer>(pattern.size()) > DestLen && !pattern.empty() && pattern.back() == u'z')
      pattern.pop_back();
    if (!pattern.empty() && pattern.back() == u'.') pattern.pop_back();
  }
  // Trimming removes the blank that stood before a marker: "hh:nn AM/PM" is cut to "hh:nn " and
  // returned as "hh:nn".
  return rtl::Trim(pattern);
}

namespace {

// Shared body of the text converters. The source type picks the default format and the target is
// passed on to StoreText.
template <typename S>
TConvertStatus ToText(TConvertInfo& info, TextTarget target) {
  TTimeStamp stamp;
  const TConvertStatus read = S::Read(info, stamp);
  String text;
  // A value that failed to read is not formatted. The text stays empty but is still stored below,
  // whether or not IgnoreConvertErrors is set.
  if (read == csSuccess) {
    const String pattern = ShortenedDatePattern(info.Format, info.DestLen);
    const rtl::TDateTime value = TimeStampToDateTimeValue(stamp);
    const rtl::TFormatSettings& settings = rtl::FormatSettings();
    // An empty pattern selects the default format for the kind of source, so a Date prints no time
    // and a Time prints no date.
    if (!pattern.empty())
      text = rtl::FormatDateTime(pattern, value, settings);
    else if constexpr (std::is_same_v<S, DateSource>)
      text = rtl::DateToStr(value, settings);
    else if constexpr (std::is_same_v<S, TimeSource>)
      text = rtl::TimeToStr(value, settings);
    else
      text = rtl::DateTimeToStr(value, settings);
  }
  info.SourceLen = -1;
  const TConvertStatus stored = StoreText(info, text, target);
  // The read error takes precedence over the result of storing. Text cut short is reported as
  // csValueOverflow, because an incomplete date is not a usable value.
  if (read != csSuccess) return read;
  return stored == csStringTruncated ? csValueOverflow : stored;
}

// Fixes the target as a template argument, so that the function has the TConvertProcedure
// signature the converter list needs.
template <typename S, TextTarget Target>
TConvertStatus ToTextTarget(TConvertInfo& info) {
  return ToText<S>(info, Target);
}

// ---- SQL time stamps ----------------------------------------------------------------

db::TSQLTimeStamp PlainStamp(const db::TSQLTimeStampOffset& value) {
  // Drops the zone without moving the time; callers that need local time pass the result to
  // MovedStamp.
  db::TSQLTimeStamp plain;
  plain.Year = value.Year;
  plain.Month = value.Month;
  plain.Day = value.Day;
  plain.Hour = value.Hour;
  plain.Minute = value.Minute;
  plain.Second = value.Second;
  plain.Fractions = value.Fractions;
  return plain;
}

// Attaches a zone without moving the time, the counterpart of PlainStamp.
db::TSQLTimeStampOffset WithZone(const db::TSQLTimeStamp& value, std::int16_t hour, std::int16_t minute) {
  db::TSQLTimeStampOffset zoned;
  zoned.Year = value.Year;
  zoned.Month = value.Month;
  zoned.Day = value.Day;
  zoned.Hour = value.Hour;
  zoned.Minute = value.Minute;
  zoned.Second = value.Second;
  zoned.Fractions = value.Fractions;
  zoned.TimeZoneHour = hour;
  zoned.TimeZoneMinute = minute;
  return zoned;
}

TConvertStatus CheckSQLTimeStamp(db::TSQLTimeStamp& value) {
  // The field check takes a stamp with a zone, so the value is given zone 0:00 for the call. The
  // fields are copied back afterwards so that changes made by the check reach the caller.
  db::TSQLTimeStampOffset staging = WithZone(value, 0, 0);
  const TConvertStatus status = CheckSQLTimeStampFields(staging);
  value = PlainStamp(staging);
  return status;
}

// Tells an empty stamp from a real one. Year, month and day 0 cannot be encoded as a date, so
// SQLToStamp has to recognise this case first.
bool AllZero(const db::TSQLTimeStamp& value) {
  return value.Year == 0 && value.Month == 0 && value.Day == 0 && value.Hour == 0 && value.Minute == 0 &&
         value.Second == 0 && value.Fractions == 0;
}

// Day number and time of a time stamp; only the all-zero stamp skips the platform's
// encoding, which raises for a date or time it cannot encode.
TTimeStamp SQLToStamp(const db::TSQLTimeStamp& value) {
  // The initialiser lists the time before the date: this is time 0 on day DateDelta.
  if (AllZero(value)) return TTimeStamp{0, DateDelta};
  return rtl::DateTimeToTimeStamp(db::SQLTimeStampToDateTime(value));
}

// The zone in minutes: hour and minute both carry the zone's sign.
Integer ZoneMinutes(const db::TSQLTimeStampOffset& value) { return value.TimeZoneHour * 60 + value.TimeZoneMinute; }

// Moves a stamp by whole minutes, keeping its Fractions.
db::TSQLTimeStamp MovedStamp(const db::TSQLTimeStamp& value, Integer minutes) {
  // Counting in milliseconds lets the move cross midnight or a month end without special cases:
  // 23:30 plus 60 minutes becomes 00:30 on the next day. The product is widened to 64 bits before
  // multiplying.
  const Int64 msecs = rtl::TimeStampToMSecs(SQLToStamp(value)) + static_cast<Int64>(minutes) * 60000;
  db::TSQLTimeStamp moved = db::DateTimeToSQLTimeStamp(TimeStampToDateTimeValue(rtl::MSecsToTimeStamp(msecs)));
  // The way through milliseconds could lose finer digits. Whole minutes do not alter the part
  // below a second, so the original Fractions can be put back.
  moved.Fractions = value.Fractions;
  return moved;
}

// Source readers for the date, time and date-time targets: the checked stamp's day and time.
struct SQLTimeStampSource {
  // Works on a copy, so corrections by the check do not reach the source slot. On an error the
  // stamp becomes midnight of DateDelta, the value stored when errors are ignored.
  static TConvertStatus Read(const TConvertInfo& info, TTimeStamp& stamp) {
    db::TSQLTimeStamp value = ReadSlotValue<db::TSQLTimeStamp>(info.Source);
    const TConvertStatus status = CheckSQLTimeStamp(value);
    stamp = status == csSuccess ? SQLToStamp(value) : TTimeStamp{0, DateDelta};
    return status;
  }
};

struct SQLTimeStampOffsetSource {
  static TConvertStatus Read(const TConvertInfo& info, TTimeStamp& stamp) {
    const auto source = ReadSlotValue<db::TSQLTimeStampOffset>(info.Source);
    // Subtracting the source zone gives UTC and adding the local offset gives local time. With a
    // local offset of 120 and a source at +5:30, the move is 120 - 330 = -210 minutes, so 12:00
    // becomes 08:30. The move encodes the date and can raise before the check is reached.
    db::TSQLTimeStamp value = MovedStamp(PlainStamp(source), LocalUtcOffsetMinutes() - ZoneMinutes(source));
    const TConvertStatus status = CheckSQLTimeStamp(value);
    stamp = status == csSuccess ? SQLToStamp(value) : TTimeStamp{0, DateDelta};
    return status;
  }
};

// The same rule as DateTimeToDate, for SQL stamps. For a stamp with a zone, day and time are
// judged after the move to local time, so midnight in the source zone may count as truncation.
template <typename S>
TConvertStatus StampToDate(TConvertInfo& info) {
  TTimeStamp stamp;
  TConvertStatus status = S::Read(info, stamp);
  if (status == csSuccess && stamp.Time != 0) status = csDataTruncated;
  if (status == csSuccess || info.IgnoreConvertErrors) WriteSlotValue<std::int32_t>(info.Dest, stamp.Date);
  return status;
}

// The all-zero stamp reads as DateDelta and therefore converts to time 0 without truncation.
template <typename S>
TConvertStatus StampToTime(TConvertInfo& info) {
  TTimeStamp stamp;
  TConvertStatus status = S::Read(info, stamp);
  if (status == csSuccess && stamp.Date != 0 && stamp.Date != DateDelta) status = csDataTruncated;
  if (status == csSuccess || info.IgnoreConvertErrors) WriteSlotValue<std::int32_t>(info.Dest, stamp.Time);
  return status;
}

// The checked stamp, not re-encoded, with the local zone added.
TConvertStatus SQLTimeStampToSQLTimeStampOffset(TConvertInfo& info) {
  db::TSQLTimeStamp value = ReadSlotValue<db::TSQLTimeStamp>(info.Source);
  // The check may alter the fields, and with IgnoreConvertErrors the altered stamp is what gets
  // the zone.
  const TConvertStatus status = CheckSQLTimeStamp(value);
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  db::TSQLTimeStampOffset zoned;
  TDataConverters::SQLTimeStampToOffset(value, zoned);
  WriteSlotValue<db::TSQLTimeStampOffset>(info.Dest, zoned);
  return status;
}

TConvertStatus SQLTimeStampOffsetToSQLTimeStamp(TConvertInfo& info) {
  auto source = ReadSlotValue<db::TSQLTimeStampOffset>(info.Source);
  TConvertStatus status = CheckSQLTimeStampFields(source);
  // The zone minute is tested only when the fields passed, so an earlier error status is kept. A
  // bad minute is replaced before the move uses it: +2:75 becomes +2:00, or 120 minutes.
  if (status == csSuccess && (source.TimeZoneMinute < -59 || source.TimeZoneMinute > 59)) {
    source.TimeZoneMinute = 0;
    status = csInvalidSQLTimeStampValue;
  }
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  WriteSlotValue<db::TSQLTimeStamp>(info.Dest,
                                    MovedStamp(PlainStamp(source), LocalUtcOffsetMinutes() - ZoneMinutes(source)));
  return status;
}

template <typename S>
TConvertStatus StampToVariant(TConvertInfo& info) {
  TTimeStamp stamp;
  TConvertStatus status;
  // A zoned source is read here rather than by S::Read, because its fields and zone minute have to
  // be checked before the move. An error yields midnight of DateDelta, not a moved stamp.
  if constexpr (std::is_same_v<S, SQLTimeStampOffsetSource>) {
    auto source = ReadSlotValue<db::TSQLTimeStampOffset>(info.Source);
    status = CheckSQLTimeStampFields(source);
    if (status == csSuccess && (source.TimeZoneMinute < -59 || source.TimeZoneMinute > 59)) {
      source.TimeZoneMinute = 0;
      status = csInvalidSQLTimeStampValue;
    }
    stamp = status == csSuccess
                ? SQLToStamp(MovedStamp(PlainStamp(source), LocalUtcOffsetMinutes() - ZoneMinutes(source)))
                : TTimeStamp{0, DateDelta};
  } else {
    status = S::Read(info, stamp);
  }
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  auto* object = dynamic_cast<TVariantObject*>(GCHandleToObject(ReadSlotAddress(info.Dest)));
  VELMORA_ASSERT(object != nullptr, u"CRDataTypeMap: the destination slot holds no Variant object");
  object->SetValue(rtl::Variant::FromDate(TimeStampToDateTimeValue(stamp)));
  return status;
}

// The stored date and time as they stand, then the zone as " +hh:mm" or " -hh:mm".
String StampText(const TConvertInfo& info, bool withZone) {
  const String pattern = ShortenedDatePattern(info.Format, info.DestLen);
  // A null format stands for "no pattern". The pointer refers into pattern, which must outlive the
  // formatting calls.
  const Char* format = pattern.empty() ? nullptr : pattern.c_str();
  String text;
  if (!withZone) {
    FormatSQLTimeStamp(text, format, ReadSlotValue<db::TSQLTimeStamp>(info.Source), rtl::FormatSettings());
    return text;
  }
  const auto value = ReadSlotValue<db::TSQLTimeStampOffset>(info.Source);
  FormatSQLTimeStamp(text, format, PlainStamp(value), rtl::FormatSettings());
  // Either part can carry the sign, since the hour is 0 for a zone such as -00:30. twoDigits drops
  // the sign and pads, so -5 and -30 print as " -05:30".
  const bool negative = value.TimeZoneHour < 0 || value.TimeZoneMinute < 0;
  const auto twoDigits = [](int number) {
    const String digits = rtl::IntToStr(number < 0 ? -number : number);
    return digits.size() < 2 ? u"0" + digits : digits;
  };
  return text + (negative ? u" -" : u" +") + twoDigits(value.TimeZoneHour) + u":" + twoDigits(value.TimeZoneMinute);
}

// The stamp is formatted as stored, without the field check the other converters run. Cut text is
// reported as csValueOverflow, as in ToText.
template <bool WithZone, TextTarget Target>
TConvertStatus StampToText(TConvertInfo& info) {
  const String text = StampText(info, WithZone);
  info.SourceLen = -1;
  const TConvertStatus stored = StoreText(info, text, Target);
  return stored == csStringTruncated ? csValueOverflow : stored;
}

// Width is the size in bytes of the source value, used by the byte-image targets. WithZone must
// agree with S, because it selects both the text form and which SQL stamp type is the other
// target.
template <typename S, bool WithZone, Integer Width>
void AddStampSource(std::vector<NamedConverter>& list, const String& source) {
  const auto add = [&](const char16_t* target, TConvertProcedure procedure) {
    list.push_back({source + u"To" + target, procedure});
  };
  add(u"Date", &StampToDate<S>);
  add(u"Time", &StampToTime<S>);
  add(u"DateTime", &ToDateTime<S>);
  if constexpr (WithZone)
    add(u"SQLTimeStamp", &SQLTimeStampOffsetToSQLTimeStamp);
  else
    add(u"SQLTimeStampOffset", &SQLTimeStampToSQLTimeStampOffset);
  add(u"AStr", &StampToText<WithZone, TextTarget::AStr>);
  add(u"ExtAStr", &StampToText<WithZone, TextTarget::ExtAStr>);
  add(u"WStr", &StampToText<WithZone, TextTarget::WStr>);
  add(u"ExtWStr", &StampToText<WithZone, TextTarget::ExtWStr>);
  add(u"Bytes", &ImageToBytes<Width, ByteTarget::Bytes>);
  add(u"VarBytes", &ImageToBytes<Width, ByteTarget::VarBytes>);
  add(u"ExtVarBytes", &ImageToBytes<Width, ByteTarget::ExtVarBytes>);
  add(u"Blob", &ImageToBytes<Width, ByteTarget::Blob>);
  add(u"Variant", &StampToVariant<S>);
}

// Width must match the slot type that S reads: 4 for the 32-bit day or time, 8 for the double.
template <typename S, Integer Width>
void AddDateSource(std::vector<NamedConverter>& list, const String& source) {
  const auto add = [&](const char16_t* target, TConvertProcedure procedure) {
    list.push_back({source + u"To" + target, procedure});
  };
  // A DateTime source gets no converter to its own type from this list.
  if constexpr (!std::is_same_v<S, DateTimeSource>) add(u"DateTime", &ToDateTime<S>);
  add(u"SQLTimeStamp", &ToSQLTimeStamp<S>);
  add(u"SQLTimeStampOffset", &ToSQLTimeStampOffset<S>);
  add(u"AStr", &ToTextTarget<S, TextTarget::AStr>);
  add(u"ExtAStr", &ToTextTarget<S, TextTarget::ExtAStr>);
  add(u"WStr", &ToTextTarget<S, TextTarget::WStr>);
  add(u"ExtWStr", &ToTextTarget<S, TextTarget::ExtWStr>);
  add(u"Bytes", &ImageToBytes<Width, ByteTarget::Bytes>);
  add(u"VarBytes", &ImageToBytes<Width, ByteTarget::VarBytes>);
  add(u"ExtVarBytes", &ImageToBytes<Width, ByteTarget::ExtVarBytes>);
  add(u"Blob", &ImageToBytes<Width, ByteTarget::Blob>);
  add(u"Variant", &ToVariant<S>);
}

}  // namespace

// The list is built on the first call and kept for the life of the program, so the returned
// reference stays valid. Initialisation of a local static is thread-safe.
const std::vector<NamedConverter>& DateConverters() {
  static const std::vector<NamedConverter> list = [] {
    std::vector<NamedConverter> all = {
        {u"DateTimeToDate", &DateTimeToDate},
        {u"DateTimeToTime", &DateTimeToTime},
    };
    // The name passed here is the first half of each converter name, so "Date" yields entries such
    // as DateToAStr.
    AddDateSource<DateSource, 4>(all, u"Date");
    AddDateSource<TimeSource, 4>(all, u"Time");
    AddDateSource<DateTimeSource, 8>(all, u"DateTime");
    AddStampSource<SQLTimeStampSource, false, 16>(all, u"SQLTimeStamp");
    AddStampSource<SQLTimeStampOffsetSource, true, 20>(all, u"SQLTimeStampOffset");
    return all;
  }();
  return list;
}

}  // namespace velmora::dac
