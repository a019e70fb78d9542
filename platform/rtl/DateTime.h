#pragma once
// TDateTime arithmetic, calendar helpers, the clock, and date-time text in both directions.
//
// A TDateTime counts days from 1899-12-30; the fraction is the time of day. Before that
// origin the integer part is still the day and the fraction's magnitude is the time, so
// -1.25 is 1899-12-29 06:00.

#include <functional>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

constexpr Integer HoursPerDay = 24;
constexpr Integer MinsPerDay = 24 * 60;
constexpr Integer SecsPerDay = 24 * 60 * 60;
constexpr Integer MSecsPerDay = SecsPerDay * 1000;
// Day number of 1899-12-30 counted from 0001-01-01 = day 1.
constexpr Integer DateDelta = 693594;
// Days between 1899-12-30 and 1970-01-01.
constexpr Integer UnixDateDelta = 25569;

// A moment as whole days from 0001-01-01 (day 1) and milliseconds since midnight.
struct TTimeStamp {
  Integer Time = 0;
  Integer Date = 0;
};

bool IsLeapYear(Word year);
// Raises EArgumentOutOfRangeException for a month outside 1 to 12.
Word DaysInMonth(Word year, Word month);

// Years 1 to 9999; false (result untouched) on any invalid part.
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time);
bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec,
                       TDateTime& value);
// Raise EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(Word year, Word month, Word day);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec);

// A value whose day lies before 0001-01-01 decodes as year, month and day 0.
void DecodeDate(TDateTime date, Word& year, Word& month, Word& day);
void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec);
void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour, Word& min, Word& sec,
                    Word& msec);
// 1 = Sunday ... 7 = Saturday.
Word DayOfWeek(TDateTime date);
Word DayOf(TDateTime date);
Word MonthOf(TDateTime date);
Word YearOf(TDateTime date);

// Rounds to the nearest millisecond (ties to even). Raises EInvalidOp for a value that is
// not finite or whose day number does not fit an Integer.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises EConvertError "'%d.%d' is not a valid timestamp" when Time < 0 or Date <= 0.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
Int64 TimeStampToMSecs(const TTimeStamp& stamp);
// Raises ERangeError when the day number does not fit an Integer.
TTimeStamp MSecsToTimeStamp(Int64 msecs);

// Local date and time. The clock is replaceable so that tests can pin "now".
TDateTime Now();
TDateTime Date();
TDateTime Time();
using TDateTimeClock = std::function<TDateTime()>;
// An empty function restores the system clock.
void SetDateTimeClock(TDateTimeClock clock);

// Short date ("ddddd"), long time ("tt"), and both ("c": the time only when it is not midnight).
String DateToStr(TDateTime date);
String DateToStr(TDateTime date, const TFormatSettings& settings);
String TimeToStr(TDateTime time);
String TimeToStr(TDateTime time, const TFormatSettings& settings);
String DateTimeToStr(TDateTime value);
String DateTimeToStr(TDateTime value, const TFormatSettings& settings);
// The picture language: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right after an
// h), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, aaa aaaa, e g (Gregorian
// era), / :, and text in " or ' quotes. Letters are matched without regard to case. An
// empty format means "c".
String FormatDateTime(const String& format, TDateTime value);
String FormatDateTime(const String& format, TDateTime value, const TFormatSettings& settings);

// The fields a date-time format reads, for values that are not a TDateTime (SQL time stamps).
struct TDateTimeFormatParts {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
  // 1 = Sunday; 0 computes it from the date when a day name is formatted.
  int DayOfWeek = 0;
};

// How a run of n "z" shows the milliseconds: with at least n digits (n up to 3), or as the
// first n digits of the three-digit value, right-padded with zeros (n up to 7).
enum class TFractionDigits { AtLeast, Leading };

// The FormatDateTime tokens over explicit fields; an empty format gives an empty text.
String FormatDateTimeParts(const String& format, const TDateTimeFormatParts& parts, const TFormatSettings& settings,
                           TFractionDigits fractions);

// Dates follow the element order of ShortDateFormat with DateSeparator between the numbers
// (the year may be left out); times are h[:n[:s[<DecimalSeparator>fraction]]] with an
// optional AM/PM string; a date-time is a date, blanks and a time. Two-digit years fall in
// the TwoDigitYearCenturyWindow around the current year. A custom format is passed as a
// settings copy whose ShortDateFormat / separators are set.
// Failures raise EConvertError "'%s' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(const String& s);
TDateTime StrToDate(const String& s, const TFormatSettings& settings);
TDateTime StrToTime(const String& s);
TDateTime StrToTime(const String& s, const TFormatSettings& settings);
TDateTime StrToDateTime(const String& s);
TDateTime StrToDateTime(const String& s, const TFormatSettings& settings);
bool TryStrToDate(const String& s, TDateTime& value);
bool TryStrToDate(const String& s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(const String& s, TDateTime& value);
bool TryStrToTime(const String& s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(const String& s, TDateTime& value);
bool TryStrToDateTime(const String& s, TDateTime& value, const TFormatSettings& settings);

}  // namespace velmora::rtl
