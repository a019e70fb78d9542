/*
 * Checks conversions from date, time, date-time and SQL time stamp values to each other, to text
 * and to variants. Dates are day numbers, times are milliseconds, and a date-time is a double
 * holding day * MSecsPerDay plus the time. The tests follow three outcomes: a lossless result, a
 * strict refusal, and the replacement date or shortened text stored when errors are ignored. Stamp
 * and Zoned build the SQL records, and expectations for zones are worked out from the local offset
 * at run time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "dac/core/CRFunctions.h"
#include "dac/core/MemUtils.h"
#include "dac/types/ConverterFamilies.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tests/dac/types/ConverterFixture.h"

namespace velmora::dac {
namespace {

using testing::Conversion;

// A double on purpose: March5 * MSecsPerDay is about 6.4e13, far beyond a 32-bit integer.
constexpr double MSecsPerDay = 86400000.0;
// 2024-03-05 is day 45356 of the date-time scale.
constexpr Integer March5 = 45356 + rtl::DateDelta;

TEST(DateConvertersTest, DateTimeLosesPartsOnlyWhenIgnoring) {
  // 14.5 hours are 52200000 milliseconds, the part a dtDate target would lose.
  const double afternoon = March5 * MSecsPerDay + 14.5 * 3600000;
  Conversion date;
  date.source.Put(afternoon);
  EXPECT_EQ(date.Run(dtDateTime, dtDate), csDataTruncated);
  EXPECT_TRUE(date.dest.Untouched());
  EXPECT_EQ(date.Run(dtDateTime, dtDate, 0, 0, true), csDataTruncated);
  EXPECT_EQ(date.dest.Get<std::int32_t>(), March5);

  // Both DateDelta and day 0 count as having no date part, so taking just the time loses nothing
  // and succeeds without ignoring.
  for (double day : {static_cast<double>(rtl::DateDelta), 0.0}) {
    Conversion time;
    time.source.Put(day * MSecsPerDay + 14.5 * 3600000);
    EXPECT_EQ(time.Run(dtDateTime, dtTime), csSuccess) << day;
    EXPECT_EQ(time.dest.Get<std::int32_t>(), 52200000);
  }

  Conversion negative;
  // A negative date-time is invalid as a whole, so the status is not the truncation seen above and
  // DateDelta is stored.
  negative.source.Put(-MSecsPerDay - 5);
  EXPECT_EQ(negative.Run(dtDateTime, dtDate, 0, 0, true), csInvalidDateTimeValue);
  EXPECT_EQ(negative.dest.Get<std::int32_t>(), rtl::DateDelta);
}

TEST(DateConvertersTest, InvalidDatesAndTimesAreReplaced) {
  Conversion date;
  // Day 0 is not a valid dtDate, although the date-time source above accepts it when converted to
  // a time.
  date.source.Put<std::int32_t>(0);
  EXPECT_EQ(date.Run(dtDate, dtDateTime), csInvalidDateTimeValue);
  EXPECT_TRUE(date.dest.Untouched());
  EXPECT_EQ(date.Run(dtDate, dtDateTime, 0, 0, true), csInvalidDateTimeValue);
  EXPECT_EQ(date.dest.Get<double>(), rtl::DateDelta * MSecsPerDay);

  Conversion text;
  text.source.Put<std::int32_t>(0);
  EXPECT_EQ(text.Run(dtDate, dtAStr, 20), csInvalidDateTimeValue);
  // A text target reads back as an empty string after a strict run, while the dtDateTime target
  // above stayed untouched.
  EXPECT_STREQ(text.dest.AnsiText(), "");

  Conversion variant;
  variant.source.Put<std::int32_t>(-1);
  void* slot = nullptr;
  variant.info.Dest = &slot;
  // With a variant target, a bad time raises an exception instead of returning a status.
  EXPECT_THROW(variant.Run(dtTime, dtVariant), rtl::EConvertError);

  Conversion time;
  time.source.Put<std::int32_t>(90000000);  // a day and an hour
  EXPECT_EQ(time.Run(dtTime, dtDateTime), csSuccess);
  // Times of a day or more are not rejected: the extra hour runs on into the day after DateDelta.
  EXPECT_EQ(time.dest.Get<double>(), rtl::DateDelta * MSecsPerDay + 90000000);
}

TEST(DateConvertersTest, TimeStampTargets) {
  Conversion date;
  date.source.Put<std::int32_t>(March5);
  EXPECT_EQ(date.Run(dtDate, dtSQLTimeStamp), csSuccess);
  const auto stamp = date.dest.Get<db::TSQLTimeStamp>();
  EXPECT_EQ(stamp.Year, 2024);
  EXPECT_EQ(stamp.Month, 3);
  EXPECT_EQ(stamp.Day, 5);
  EXPECT_EQ(stamp.Hour, 0);

  Conversion time;
  time.source.Put<std::int32_t>(3723004);  // 01:02:03.004
  EXPECT_EQ(time.Run(dtTime, dtSQLTimeStampOffset), csSuccess);
  const auto zoned = time.dest.Get<db::TSQLTimeStampOffset>();
  // A bare time gets the date 1899-12-30 and the local zone.
  EXPECT_EQ(zoned.Year, 1899);
  EXPECT_EQ(zoned.Day, 30);
  EXPECT_EQ(zoned.Second, 3);
  EXPECT_EQ(zoned.Fractions, 4u);
  const Integer offset = LocalUtcOffsetMinutes();
  // Division and remainder both keep the sign in C++, so an offset of -330 gives hour -5 and
  // minute -30.
  EXPECT_EQ(zoned.TimeZoneHour, offset / 60);
  EXPECT_EQ(zoned.TimeZoneMinute, offset % 60);
}

TEST(DateConvertersTest, PatternsShortenForSmallDestinations) {
  // Parts are dropped from the end, together with the separator or space before them, until the
  // pattern fits. "ss.zzz" becomes "ss.z" for 4 characters but "ss" for 3, so no lone point is
  // left. A pure date pattern stays whole even when it is too long.
  struct Case {
    const char16_t* format;
    Integer destLen;
    const char16_t* pattern;
  } cases[] = {
      {u"hh:nn:ss.zzz", 8, u"hh:nn:ss"},
      {u"hh:nn AM/PM", 5, u"hh:nn"},
      {u"hh:nn AMPM", 5, u"hh:nn"},
      {u"h A/P", 2, u"h"},
      {u"hh:nn:ss.zzz", 12, u"hh:nn:ss.zzz"},
      {u"yyyy-mm-dd", 4, u"yyyy-mm-dd"},
      {u"ss.zzz", 4, u"ss.z"},
      {u"ss.zzz", 3, u"ss"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortenedDatePattern(c.format, c.destLen), c.pattern);

  Conversion text;
  text.source.Put(March5 * MSecsPerDay + 3723004);
  text.info.Format = u"hh:nn:ss.zzz";
  EXPECT_EQ(text.Run(dtDateTime, dtAStr, 8), csSuccess);
  EXPECT_STREQ(text.dest.AnsiText(), "01:02:03");
  text.info.Format = u"yyyy-mm-dd hh:nn";
  // The formatted text needs 16 characters and the room is 10, so even the strict run reports an
  // overflow. The ignoring run keeps the first 10, which here is exactly the date.
  EXPECT_EQ(text.Run(dtDateTime, dtAStr, 10), csValueOverflow);
  EXPECT_EQ(text.Run(dtDateTime, dtAStr, 10, 0, true), csValueOverflow);
  EXPECT_STREQ(text.dest.AnsiText(), "2024-03-05");
}

// Narrows plain integers without checking them, so that tests can build impossible moments such as
// hour 24.
db::TSQLTimeStamp Stamp(int year, int month, int day, int hour, int minute = 0) {
  db::TSQLTimeStamp value;
  value.Year = static_cast<std::int16_t>(year);
  value.Month = static_cast<std::uint16_t>(month);
  value.Day = static_cast<std::uint16_t>(day);
  value.Hour = static_cast<std::uint16_t>(hour);
  value.Minute = static_cast<std::uint16_t>(minute);
  return value;
}

// The zone fields are signed, and a zone west of UTC needs the minus sign on both hour and minute.
db::TSQLTimeStampOffset Zoned(const db::TSQLTimeStamp& value, int hour, int minute) {
  db::TSQLTimeStampOffset zoned;
  zoned.Year = value.Year;
  zoned.Month = value.Month;
  zoned.Day = value.Day;
  zoned.Hour = value.Hour;
  zoned.Minute = value.Minute;
  zoned.TimeZoneHour = static_cast<std::int16_t>(hour);
  zoned.TimeZoneMinute = static_cast<std::int16_t>(minute);
  return zoned;
}

TEST(SQLTimeStampConvertersTest, CheckedBeforeUse) {
  // 2023 is not a leap year, month 13 does not exist, and hour 24 is past the last valid hour, 23.
  for (const db::TSQLTimeStamp& invalid : {Stamp(2023, 2, 29, 10), Stamp(2024, 13, 1, 0), Stamp(2024, 1, 1, 24)}) {
    Conversion c;
    c.source.Put(invalid);
    EXPECT_EQ(c.Run(dtSQLTimeStamp, dtDate), csInvalidSQLTimeStampValue);
    EXPECT_TRUE(c.dest.Untouched());
    EXPECT_EQ(c.Run(dtSQLTimeStamp, dtDateTime, 0, 0, true), csInvalidSQLTimeStampValue);
    EXPECT_EQ(c.dest.Get<double>(), rtl::DateDelta * MSecsPerDay);
  }
  Conversion leap;
  leap.source.Put(Stamp(2024, 3, 5, 10));
  EXPECT_EQ(leap.Run(dtSQLTimeStamp, dtDate), csDataTruncated);
  EXPECT_EQ(leap.Run(dtSQLTimeStamp, dtDate, 0, 0, true), csDataTruncated);
  EXPECT_EQ(leap.dest.Get<std::int32_t>(), March5);

  Conversion timeOnly;
  // A zero date with a time is refused by an exception when the target is dtTime, but passes
  // unchanged into a zoned time stamp, year 0 included.
  timeOnly.source.Put(Stamp(0, 0, 0, 10));
  try {
    timeOnly.Run(dtSQLTimeStamp, dtTime);
    FAIL() << "no error";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid argument to date encode");
  }
  EXPECT_EQ(timeOnly.Run(dtSQLTimeStamp, dtSQLTimeStampOffset), csSuccess);
  EXPECT_EQ(timeOnly.dest.Get<db::TSQLTimeStampOffset>().Hour, 10);
  EXPECT_EQ(timeOnly.dest.Get<db::TSQLTimeStampOffset>().Year, 0);
}

TEST(SQLTimeStampConvertersTest, ZonesMoveToLocalTime) {
  // The expected shifts are relative to the machine's own offset, so the table does not assume a
  // certain time zone.
  const Integer local = LocalUtcOffsetMinutes();
  // The shift is the local offset minus the source zone: with local time at +60, 12:00 +02:00
  // becomes 11:00, a shift of -60. In the last row the minute 75 is invalid; when ignoring, the
  // hour still counts and the minute is dropped.
  struct Case {
    int zoneHour, zoneMinute;
    TConvertStatus status;
    int movedMinutes;  // what is added to 12:00
  } cases[] = {
      {2, 0, csSuccess, local - 120},
      {-5, -30, csSuccess, local + 330},
      {0, -30, csSuccess, local + 30},
      {2, 75, csInvalidSQLTimeStampValue, local - 120},
  };
  for (const Case& c : cases) {
    Conversion conversion;
    conversion.source.Put(Zoned(Stamp(2024, 6, 15, 12), c.zoneHour, c.zoneMinute));
    EXPECT_EQ(conversion.Run(dtSQLTimeStampOffset, dtSQLTimeStamp, 0, 0, true), c.status) << c.zoneHour;
    const auto moved = conversion.dest.Get<db::TSQLTimeStamp>();
    // The day term covers a shift across midnight. Starting on the 15th keeps the result inside
    // the month, so comparing days is enough.
    const int minutes = (moved.Day - 15) * 1440 + moved.Hour * 60 + moved.Minute - 12 * 60;
    EXPECT_EQ(minutes, c.movedMinutes) << c.zoneHour << ":" << c.zoneMinute;
  }
}

TEST(SQLTimeStampConvertersTest, TextShowsTheStoredZone) {
  // The clock time stays at 10:00 and the zone is appended although the format has no place for
  // it. With zone hour 0, the minus sign can come only from the minutes, as in "-00:30".
  struct Case {
    int zoneHour, zoneMinute;
    const char* text;
  } cases[] = {
      {2, 0, "2024-05-01 10:00:00 +02:00"},
      {-5, -30, "2024-05-01 10:00:00 -05:30"},
      {0, -30, "2024-05-01 10:00:00 -00:30"},
      {11, 0, "2024-05-01 10:00:00 +11:00"},
  };
  for (const Case& c : cases) {
    Conversion conversion;
    conversion.source.Put(Zoned(Stamp(2024, 5, 1, 10), c.zoneHour, c.zoneMinute));
    conversion.info.Format = u"yyyy-mm-dd hh:nn:ss";
    EXPECT_EQ(conversion.Run(dtSQLTimeStampOffset, dtAStr, 40), csSuccess);
    EXPECT_STREQ(conversion.dest.AnsiText(), c.text);
  }
}

}  // namespace
}  // namespace velmora::dac
