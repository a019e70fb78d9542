/*
 * Checks conversion between calendar parts, day numbers, timestamps and text. A TDateTime counts
 * days from 1899-12-30, with the time of day as a fraction whose size is added away from zero on
 * both sides of that origin, so -1.25 is 06:00 on the day before it. Most tests walk a table of
 * cases and compare exact values. Calendar results are also compared with Python's, and random
 * values are sent through text and back. Tests whose result depends on the current date run under
 * a fixed clock.
 */
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ctime>
#include <random>
#include <sstream>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

namespace velmora::rtl {
namespace {

// Passes when fn throws an EConvertError with exactly this message. Returning normally is recorded
// as a failure, and an exception of another type is not caught here, so it ends the calling test.
template <typename Fn>
void expectConvertError(Fn fn, const String& message) {
  try {
    fn();
    ADD_FAILURE() << "no EConvertError, expected: " << StringToUTF8(message);
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// Pins "now" so that two-digit years and year-less dates do not depend on the day the
// tests run.
class DateTimeClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDateTimeClock([] { return EncodeDate(2026, 6, 15) + EncodeTime(9, 30, 0, 0); });
  }
  // An empty function restores the system clock, so the fixed time does not leak into later tests.
  void TearDown() override { SetDateTimeClock({}); }
};

TEST(DateEncoding, DayNumbersAndInvalidDates) {
  struct Case {
    Word year, month, day;
    double expected;
  };
  // Day 0 is 1899-12-30, so 1900-01-01 is 2 and the day before the origin is -1. The outermost
  // cases, 0001-01-01 and 9999-12-31, are the limits of the supported range.
  const Case valid[] = {
      {1899, 12, 30, 0},     {1899, 12, 29, -1},     {1900, 1, 1, 2},          {2000, 2, 29, 36585},
      {100, 1, 1, -657434},  {1, 1, 1, -693593},     {9999, 12, 31, 2958465},  {1970, 1, 1, UnixDateDelta},
  };
  for (const auto& c : valid) {
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month << "-" << c.day;
    Word y = 0, m = 0, d = 0;
    DecodeDate(c.expected, y, m, d);
    // Packs the three parts into one number to compare them at once: 2000-02-29 becomes 20000229.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.year * 10000 + c.month * 100 + c.day);
  }

  // 1900 and 2023 are not leap years, years 0 and 10000 lie just outside the range, and the rest
  // have a month or day that does not exist. The last field is not used here.
  const Case invalid[] = {{1900, 2, 29, 0}, {2023, 2, 29, 0}, {0, 1, 1, 0}, {10000, 1, 1, 0},
                          {2024, 0, 1, 0},  {2024, 13, 1, 0}, {2024, 4, 31, 0}, {2024, 1, 0, 0}};
  for (const auto& c : invalid) {
    // A marker value: a failed Try call must leave its output argument as it was.
    TDateTime untouched = 42;
    EXPECT_FALSE(TryEncodeDate(c.year, c.month, c.day, untouched));
    EXPECT_EQ(untouched, 42);
    expectConvertError([&] { EncodeDate(c.year, c.month, c.day); }, u"Invalid argument to date encode");
  }
}

TEST(DateEncoding, TimesAndInvalidTimes) {
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  // The last millisecond of the day is number 86399999 of 86400000. Unlike a half or a quarter it
  // has no exact binary form, hence the tolerant comparison.
  EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / MSecsPerDay);
  struct Case {
    Word hour, min, sec, msec;
  };
  // Each case puts one part a single step past its limit and leaves the others at zero.
  for (const Case& c : {Case{24, 0, 0, 0}, Case{0, 60, 0, 0}, Case{0, 0, 60, 0}, Case{0, 0, 0, 1000}}) {
    TDateTime untouched = 42;
    EXPECT_FALSE(TryEncodeTime(c.hour, c.min, c.sec, c.msec, untouched));
    EXPECT_EQ(untouched, 42);
    expectConvertError([&] { EncodeTime(c.hour, c.min, c.sec, c.msec); }, u"Invalid argument to time encode");
  }
  // Before the origin the time moves the value further from zero.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // From the origin on the time is added: day 2 plus six hours, 0.25, is 2.25.
  EXPECT_EQ(EncodeDateTime(1900, 1, 1, 6, 0, 0, 0), 2.25);
}

TEST(DateEncoding, AgreesWithPythonOrdinalsForRandomDates) {
  // The fixed seed makes Python print the same dates on every run. Ordinal 1 is 0001-01-01, so the
  // draw covers the whole supported range.
  const std::string output = testing::RunPython(
      "import random, datetime\n"
      "r = random.Random(20240229)\n"
      "for _ in range(20000):\n"
      "    d = datetime.date.fromordinal(r.randint(1, datetime.date(9999, 12, 31).toordinal()))\n"
      "    print(d.year, d.month, d.day, d.toordinal(), d.isoweekday())\n").output;
  std::istringstream lines(output);
  int count = 0;
  int year = 0, month = 0, day = 0, isoWeekday = 0;
  long ordinal = 0;
  // Reading stops at the end of the output or at the first text that is not a number, so an empty
  // or broken output would pass unnoticed without the count checked afterwards.
  while (lines >> year >> month >> day >> ordinal >> isoWeekday) {
    ++count;
    const TDateTime date = EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day));
    // DateDelta is the distance between the two day counts: day 0 here is ordinal 693594.
    ASSERT_EQ(date + DateDelta, ordinal) << year << "-" << month << "-" << day;
    // The time of day moves away from zero on either side of the origin.
    const TDateTime evening = date >= 0 ? date + 0.75 : date - 0.75;
    ASSERT_EQ(DateTimeToTimeStamp(evening).Date, ordinal);
    ASSERT_EQ(YearOf(evening), year);
    ASSERT_EQ(MonthOf(evening), month);
    ASSERT_EQ(DayOf(evening), day);
    // ISO numbers Monday 1 to Sunday 7, while DayOfWeek starts at Sunday with 1. Sunday gives 7 %
    // 7 + 1 = 1 and Saturday 6 % 7 + 1 = 7.
    ASSERT_EQ(DayOfWeek(date), isoWeekday % 7 + 1);
  }
  EXPECT_EQ(count, 20000) << "python3 did not produce the oracle";
}

TEST(DateDecoding, NegativeValuesTakeTheIntegerPartAsDayAndTheFractionAsTime) {
  struct Case {
    TDateTime value;
    Word year, month, day, hour, min, sec, msec;
  };
  // In -1.25 the integer part -1 selects 1899-12-29 and 0.25 means 06:00. In -0.5 the day is 0, so
  // it names the same noon as 0.5. Times are rounded to whole milliseconds: 0.6 ms before midnight
  // stays at 23:59:59.999, while 0.4 ms before it becomes midnight.
  const Case cases[] = {
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},
      {-0.5, 1899, 12, 30, 12, 0, 0, 0},
      {-657434.75, 100, 1, 1, 18, 0, 0, 0},
      {2.5 + 1.0 / MSecsPerDay, 1900, 1, 1, 12, 0, 0, 1},
      {1.0 - 0.6 / MSecsPerDay, 1899, 12, 30, 23, 59, 59, 999},
      {1.0 - 0.4 / MSecsPerDay, 1899, 12, 31, 0, 0, 0, 0},  // rounds up into the next day
      {-693594.0, 0, 0, 0, 0, 0, 0, 0},                    // before 0001-01-01: no calendar date
  };
  for (const auto& c : cases) {
    Word y, m, d, h, n, s, z;
    DecodeDateTime(c.value, y, m, d, h, n, s, z);
    EXPECT_EQ((std::array<Word, 7>{y, m, d, h, n, s, z}),
              (std::array<Word, 7>{c.year, c.month, c.day, c.hour, c.min, c.sec, c.msec}))
        << c.value;
  }
}

TEST(Calendar, LeapYearsMonthLengthsAndWeekdays) {
  // 2000 is divisible by 400 and is a leap year; 1900 is divisible by 100 but not by 400 and is
  // not.
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  EXPECT_THROW(DaysInMonth(2023, 0), EArgumentOutOfRangeException);
  EXPECT_THROW(DaysInMonth(2023, 13), EArgumentOutOfRangeException);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);  // a Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 9)), 7);
  // The fraction must be cut towards zero: -1.25 belongs to day -1. Rounding down would give day
  // -2, a Thursday.
  EXPECT_EQ(DayOfWeek(-1.25), 6);  // 1899-12-29 was a Friday
}

TEST(TimeStamps, ConvertBothWaysAndRejectInvalidStamps) {
  // The stamp holds the milliseconds first and the day second. Day 693594 is the origin, so noon
  // on it is 0.5.
  EXPECT_EQ(TimeStampToDateTime({43200000, 693594}), 0.5);
  // One day before the origin, noon moves the value away from zero: -1 - 0.5 = -1.5.
  EXPECT_EQ(TimeStampToDateTime({43200000, 693593}), -1.5);
  // A time of a day or more is not rejected and carries on.
  EXPECT_EQ(TimeStampToDateTime({MSecsPerDay + 21600000, 693595}), 2.25);
  // Day 0 is refused, as is a negative time. The message prints the day before the milliseconds,
  // the reverse of the member order.
  expectConvertError([] { TimeStampToDateTime({43200000, 0}); }, u"'0.43200000' is not a valid timestamp");
  expectConvertError([] { TimeStampToDateTime({-1, 693594}); }, u"'693594.-1' is not a valid timestamp");

  struct Case {
    TDateTime value;
    // Day first here, unlike in the stamp itself.
    Integer date, time;
  };
  const Case cases[] = {
      {0, 693594, 0},
      {-1.25, 693593, 21600000},
      {-0.25, 693594, 21600000},
      {36585.5, 730179, 43200000},
      {0.5 / MSecsPerDay, 693594, 0},       // half a millisecond rounds to even
      {1.5 / MSecsPerDay, 693594, 2},
      {2.5 / MSecsPerDay, 693594, 2},
  };
  for (const auto& c : cases) {
    const TTimeStamp stamp = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(stamp.Date, c.date) << c.value;
    EXPECT_EQ(stamp.Time, c.time) << c.value;
  }

  const TTimeStamp stamp{45296789, 738000};
  const Int64 msecs = TimeStampToMSecs(stamp);
  // The total is about 6.4e13 milliseconds, far beyond 32 bits, so the LL suffix keeps the
  // multiplication in 64 bits.
  EXPECT_EQ(msecs, 738000LL * MSecsPerDay + 45296789);
  EXPECT_EQ(MSecsToTimeStamp(msecs).Date, stamp.Date);
  EXPECT_EQ(MSecsToTimeStamp(msecs).Time, stamp.Time);
  // The largest 64-bit count is roughly 1.07e11 days, which a stamp cannot hold.
  EXPECT_THROW(MSecsToTimeStamp(INT64_MAX), ERangeError);
  // Not-a-number, infinity and 1e300 have no usable millisecond count and must raise an error
  // instead of being cast to an integer.
  EXPECT_THROW(DateTimeToTimeStamp(NAN), EInvalidOp);
  EXPECT_THROW(DateTimeToTimeStamp(INFINITY), EInvalidOp);
  EXPECT_THROW(DateTimeToTimeStamp(1e300), EInvalidOp);
}

TEST_F(DateTimeClockTest, NowDateAndTimeFollowTheInjectedClock) {
  EXPECT_EQ(Now(), EncodeDate(2026, 6, 15) + EncodeTime(9, 30, 0, 0));
  EXPECT_EQ(Date(), EncodeDate(2026, 6, 15));
  // 9:30 is not an exact binary fraction, and adding it to the day number drops its lowest bits.
  // Subtracting the day from Now would therefore not compare equal; Time has to return the same
  // value as EncodeTime.
  EXPECT_EQ(Time(), EncodeTime(9, 30, 0, 0));
}

TEST(SystemClock, NowIsTheLocalTime) {
  // The expected value comes from the system, so no injected clock may be active.
  SetDateTimeClock({});
  // time() reads a coarse clock that can lag the precise one by a tick, so both bounds
  // come from the clock Now() reads.
  const auto seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
  };
  const std::time_t before = seconds();
  const TDateTime now = Now();
  const std::time_t after = seconds();
  // Turns a system time into the local TDateTime by way of the C library; tm_year counts from 1900
  // and tm_mon from 0.
  const auto local = [](std::time_t t) {
    std::tm parts{};
    localtime_r(&t, &parts);
    return EncodeDateTime(static_cast<Word>(parts.tm_year + 1900), static_cast<Word>(parts.tm_mon + 1),
                          static_cast<Word>(parts.tm_mday), static_cast<Word>(parts.tm_hour),
                          static_cast<Word>(parts.tm_min), static_cast<Word>(parts.tm_sec), 0);
  };
  EXPECT_GE(now, local(before));
  // The bounds are cut to whole seconds while Now may carry milliseconds, so the upper one is
  // extended by a second.
  EXPECT_LT(now, local(after) + 1.0 / SecsPerDay);
}

// Settings that differ from the defaults in separators, field order, 24-hour times and day-half
// markers, so a routine that ignores its settings argument gives a visibly different text.
TFormatSettings romanianSettings() {
  TFormatSettings s;
  s.DateSeparator = u'.';
  s.ShortDateFormat = u"dd.mm.yyyy";
  s.LongDateFormat = u"dddd, d mmmm yyyy";
  s.ShortTimeFormat = u"hh:nn";
  s.LongTimeFormat = u"hh:nn:ss";
  s.TimeAMString = u"a.m.";
  s.TimePMString = u"p.m.";
  s.DecimalSeparator = u',';
  // The name arrays start at 0 with January and Sunday, so index 2 is March and Tuesday. Just
  // these two are replaced, because the long-format test uses a Tuesday in March.
  s.LongMonthNames[2] = S("martie");
  s.LongDayNames[2] = S("marți");
  return s;
}

TEST(FormatDateTime, TokensWithDefaultSettings) {
  // Small minutes, seconds and milliseconds make a missing leading zero visible.
  const TDateTime afternoon = EncodeDateTime(2023, 5, 19, 13, 5, 9, 5);
  const TDateTime morning = EncodeDateTime(2024, 3, 5, 7, 5, 9, 0);
  const TDateTime midnight = EncodeDate(2024, 3, 5);
  struct Case {
    const char16_t* format;
    TDateTime value;
    const char16_t* expected;
  };
  // The format c drops the time when it is exactly midnight, and an empty format acts like c.
  // Token letters work in either case. An unclosed quote runs to the end of the format, and
  // characters that form no token, as in x-b#, are copied unchanged.
  const Case cases[] = {
      {u"yyyy-mm-dd hh:nn:ss", morning, u"2024-03-05 07:05:09"},
      {u"YYYY-MM-DD HH:NN:SS.ZZZ", afternoon, u"2023-05-19 13:05:09.005"},
      {u"h:mm AM/PM", afternoon, u"1:05 PM"},  // mm right after h is minutes
      {u"h:mm am/pm", morning, u"7:05 am"},
      {u"hh a/p", afternoon, u"01 p"},
      {u"h AMPM", EncodeTime(0, 30, 0, 0), u"12 AM"},
      {u"h AMPM", EncodeTime(12, 30, 0, 0), u"12 PM"},
      {u"hh 'am/pm'", afternoon, u"13 am/pm"},  // quoted: not a 12-hour marker
      {u"h h AM/PM", afternoon, u"13 1 PM"},    // only an h followed by the marker switches
      {u"d/m/yy", morning, u"5/3/24"},
      {u"dd/mm/yyyy", morning, u"05/03/2024"},
      {u"ddd dddd mmm mmmm", morning, u"Tue Tuesday Mar March"},
      {u"aaa aaaa", morning, u"Tue Tuesday"},
      {u"ddddd", morning, u"3/5/2024"},
      {u"dddddd", morning, u"Tuesday, March 5, 2024"},
      {u"t", afternoon, u"1:05 PM"},
      {u"tt", afternoon, u"1:05:09 PM"},
      {u"c", midnight, u"3/5/2024"},
      {u"c", midnight + EncodeTime(0, 0, 1, 0), u"3/5/2024 12:00:01 AM"},
      {u"", afternoon, u"5/19/2023 1:05:09 PM"},
      {u"z zz zzz zzzz", afternoon, u"5 05 005 005"},
      {u"n s nn ss", morning, u"5 9 05 09"},
      {u"'at' hh \"o'clock\" 'on' d", morning, u"at 07 o'clock on 5"},
      {u"yyyy 'unclosed", morning, u"2024 unclosed"},
      {u"e ee eeee g", EncodeDate(2005, 1, 1), u"5 05 2005 A.D."},
      {u"x-b#", morning, u"x-b#"},
      {u"c", -1.25, u"12/29/1899 6:00:00 AM"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, c.value), c.expected) << StringToUTF8(c.format);
}

TEST(FormatDateTime, SettingsSeparatorsAndNesting) {
  TFormatSettings s = romanianSettings();
  const TDateTime value = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
  // Here c joins ShortDateFormat and LongTimeFormat from the settings.
  EXPECT_EQ(FormatDateTime(u"c", value, s), u"05.03.2024 14:07:09");
  EXPECT_EQ(FormatDateTime(u"dddddd", value, s), S("marți, 5 martie 2024"));
  // The marker turns 14 into 02 and takes its text from TimePMString.
  EXPECT_EQ(FormatDateTime(u"hh:nn AMPM", value, s), u"02:07 p.m.");
  EXPECT_EQ(DateToStr(value, s), u"05.03.2024");
  EXPECT_EQ(TimeToStr(value, s), u"14:07:09");
  EXPECT_EQ(DateTimeToStr(value, s), u"05.03.2024 14:07:09");

  // The slash and colon in a format stand for the separators of the settings. With none set for
  // dates, d/m gives 53 for 5 March, and h:n gives 14-7.
  s.DateSeparator = 0;
  s.TimeSeparator = u'-';
  EXPECT_EQ(FormatDateTime(u"d/m h:n", value, s), u"53 14-7");

  // A format that names itself stops at the second level instead of recursing.
  s.ShortDateFormat = u"ddddd d";
  // The outer ddddd expands to the short format, whose own ddddd yields nothing. What remains is
  // the space and the day.
  EXPECT_EQ(FormatDateTime(u"ddddd", value, s), u" 5");
}

TEST(DateToText, DefaultSettingsGiveUsEnglishForms) {
  const TDateTime value = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
  EXPECT_EQ(DateToStr(value), u"3/5/2024");
  EXPECT_EQ(TimeToStr(value), u"2:07:09 PM");
  EXPECT_EQ(TimeToStr(0), u"12:00:00 AM");
  EXPECT_EQ(DateTimeToStr(value), u"3/5/2024 2:07:09 PM");
  // At midnight the combined text leaves the time out, whereas TimeToStr prints 12:00:00 AM for
  // the same time.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), u"3/5/2024");
}

TEST_F(DateTimeClockTest, ParsesDatesTimesAndDateTimes) {
  const TFormatSettings english;
  const TFormatSettings romanian = romanianSettings();
  TFormatSettings window0 = english;
  // With a window of 0 a two-digit year stays in the current century, so 99 becomes 2099.
  window0.TwoDigitYearCenturyWindow = 0;
  TFormatSettings mysql = english;  // a custom format as the type converters pass it
  mysql.ShortDateFormat = u"YYYY-MM-DD";
  mysql.LongTimeFormat = u"HH:NN:SS";
  mysql.DateSeparator = u'-';

  struct Case {
    const char16_t* text;
    const TFormatSettings* settings;
    TDateTime expected;
  };
  // The clock stands in 2026 and the default window starts 50 years earlier, so two-digit years
  // fall in 1976 to 2075: 76 gives 1976 and 75 gives 2075. A time may be a bare hour, and its
  // marker may come before or after it. Digits after the seconds are a decimal fraction cut to
  // milliseconds: .5 is 500 and .123456 is 123.
  const Case cases[] = {
      {u"3/5/2024", &english, EncodeDate(2024, 3, 5)},
      {u" 3 / 5 / 2024 ", &english, EncodeDate(2024, 3, 5)},
      {u"3/5", &english, EncodeDate(2026, 3, 5)},  // the current year
      {u"3/5/24", &english, EncodeDate(2024, 3, 5)},
      {u"3/5/76", &english, EncodeDate(1976, 3, 5)},
      {u"3/5/75", &english, EncodeDate(2075, 3, 5)},
      {u"3/5/0024", &english, EncodeDate(24, 3, 5)},  // four digits: taken as written
      {u"3/5/99", &window0, EncodeDate(2099, 3, 5)},
      {u"05.03.2024", &romanian, EncodeDate(2024, 3, 5)},
      {u"5.3", &romanian, EncodeDate(2026, 3, 5)},
      {u"2024-03-05", &mysql, EncodeDate(2024, 3, 5)},
      {u"14:07", &english, EncodeTime(14, 7, 0, 0)},
      {u"14", &english, EncodeTime(14, 0, 0, 0)},
      {u"2:07:09 PM", &english, EncodeTime(14, 7, 9, 0)},
      {u"2:07 pm", &english, EncodeTime(14, 7, 0, 0)},
      {u"PM 2:07", &english, EncodeTime(14, 7, 0, 0)},
      {u"12:00 AM", &english, 0},
      {u"12:00 PM", &english, 0.5},
      {u"2:07 p.m.", &romanian, EncodeTime(14, 7, 0, 0)},
      {u"14:07:09.5", &english, EncodeTime(14, 7, 9, 500)},
      {u"14:07:09.123456", &english, EncodeTime(14, 7, 9, 123)},
      {u"14:07:09,25", &romanian, EncodeTime(14, 7, 9, 250)},
      {u"3/5/2024 14:07:09", &english, EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
      {u"  3/5/2024   2:07 PM  ", &english, EncodeDateTime(2024, 3, 5, 14, 7, 0, 0)},
      {u"12/29/1899 6:00", &english, -1.25},
      {u"2024-05-01 10:20:30.005", &mysql, EncodeDateTime(2024, 5, 1, 10, 20, 30, 5)},
  };
  for (const auto& c : cases) {
    // No case expects -99, so a call that returns true without storing a result is noticed.
    TDateTime value = -99;
    EXPECT_TRUE(TryStrToDateTime(c.text, value, *c.settings)) << StringToUTF8(c.text);
    EXPECT_EQ(value, c.expected) << StringToUTF8(c.text);
  }
  EXPECT_EQ(StrToDate(u"3/5/2024"), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToTime(u"2:07 PM"), EncodeTime(14, 7, 0, 0));
  EXPECT_EQ(StrToDateTime(u"05.03.2024 14:07", romanian), EncodeDateTime(2024, 3, 5, 14, 7, 0, 0));
}

TEST_F(DateTimeClockTest, RejectsBadTextWithTheConversionMessage) {
  // Besides impossible dates, these cover a wrong separator, a trailing separator, text after the
  // date and a five-digit year. A time, alone or after a date, is refused as well, since StrToDate
  // takes a date alone.
  const char16_t* notDates[] = {u"", u"abc", u"3/5/2024x", u"2/30/2024", u"3-5-2024", u"3/5/", u"3/5/12345",
                                u"14:07", u"3/5/2024 14:07"};
  for (const char16_t* text : notDates) {
    TDateTime untouched = 42;
    EXPECT_FALSE(TryStrToDate(text, untouched)) << StringToUTF8(text);
    EXPECT_EQ(untouched, 42);
    expectConvertError([&] { StrToDate(text); }, u"'" + String(text) + u"' is not a valid date");
  }
  // Hours end at 23, and with a marker they must lie between 1 and 12, which rules out both 0:30
  // AM and 13:00 PM. A separator with no digits after it is an error too.
  const char16_t* notTimes[] = {u"", u"24:00", u"14:60", u"0:30 AM", u"13:00 PM", u"14:07:", u"14:07:09.",
                                u"3/5/2024", u"14:07 xyz"};
  for (const char16_t* text : notTimes) {
    TDateTime untouched = 42;
    EXPECT_FALSE(TryStrToTime(text, untouched)) << StringToUTF8(text);
    EXPECT_EQ(untouched, 42);
    expectConvertError([&] { StrToTime(text); }, u"'" + String(text) + u"' is not a valid time");
  }
  // One bad half spoils the whole text, and the date has to come before the time.
  const char16_t* notDateTimes[] = {u"", u"3/5/2024 25:00", u"3/5/2024 x", u"2/30/2024 10:00", u"10:00 3/5/2024"};
  for (const char16_t* text : notDateTimes) {
    TDateTime untouched = 42;
    EXPECT_FALSE(TryStrToDateTime(text, untouched)) << StringToUTF8(text);
    EXPECT_EQ(untouched, 42);
    expectConvertError([&] { StrToDateTime(text); }, u"'" + String(text) + u"' is not a valid date and time");
  }
}

TEST_F(DateTimeClockTest, TextRoundTripsThroughTheSameSettings) {
  // A fixed seed, so a failing value turns up again on the next run.
  std::mt19937 random(7);
  // Day numbers from 0001-01-01 to 9999-12-31, both included.
  std::uniform_int_distribution<int> day(-693593, 2958465);
  std::uniform_int_distribution<int> second(0, SecsPerDay - 1);
  const TFormatSettings english;
  const TFormatSettings romanian = romanianSettings();
  for (int i = 0; i < 2000; ++i) {
    // Whole seconds, because the long time formats used here print no milliseconds and a finer
    // value could not come back.
    const TDateTime time = static_cast<double>(second(random)) / SecsPerDay;
    const TDateTime date = day(random);
    // The time is subtracted before the origin, in keeping with how negative values are read.
    const TDateTime value = date >= 0 ? date + time : date - time;
    for (const TFormatSettings* s : {&english, &romanian}) {
      // An early year such as 24 survives because it is written with four digits, which the parser
      // takes as they stand; with two it would land in the window around the current year.
      const String text = DateTimeToStr(value, *s);
      const TDateTime back = StrToDateTime(text, *s);
      // Compares days and milliseconds rather than the raw doubles, which may differ in their last
      // bits after the time has been rebuilt from its parts.
      ASSERT_EQ(DateTimeToTimeStamp(back).Date, DateTimeToTimeStamp(value).Date) << StringToUTF8(text);
      ASSERT_EQ(DateTimeToTimeStamp(back).Time, DateTimeToTimeStamp(value).Time) << StringToUTF8(text);
    }
  }
}

}  // namespace
}  // namespace velmora::rtl
