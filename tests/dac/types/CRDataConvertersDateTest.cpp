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

constexpr double MSecsPerDay = 86400000.0;
// 2024-03-05 is day 45356 of the date-time scale.
constexpr Integer March5 = 45356 + rtl::DateDelta;

TEST(DateConvertersTest, DateTimeLosesPartsOnlyWhenIgnoring) {
  const double afternoon = March5 * MSecsPerDay + 14.5 * 3600000;
  Conversion date;
  date.source.Put(afternoon);
  EXPECT_EQ(date.Run(dtDateTime, dtDate), csDataTruncated);
  EXPECT_TRUE(date.dest.Untouched());
  EXPECT_EQ(date.Run(dtDateTime, dtDate, 0, 0, true), csDataTruncated);
  EXPECT_EQ(date.dest.Get<std::int32_t>(), March5);

  for (double day : {static_cast<double>(rtl::DateDelta), 0.0}) {
    Conversion time;
    time.source.Put(day * MSecsPerDay + 14.5 * 3600000);
    EXPECT_EQ(time.Run(dtDateTime, dtTime), csSuccess) << day;
    EXPECT_EQ(time.dest.Get<std::int32_t>(), 52200000);
  }

  Conversion negative;
  negative.source.Put(-MSecsPerDay - 5);
  EXPECT_EQ(negative.Run(dtDateTime, dtDate, 0, 0, true), csInvalidDateTimeValue);
  EXPECT_EQ(negative.dest.Get<std::int32_t>(), rtl::DateDelta);
}

TEST(DateConvertersTest, InvalidDatesAndTimesAreReplaced) {
  Conversion date;
  date.source.Put<std::int32_t>(0);
  EXPECT_EQ(date.Run(dtDate, dtDateTime), csInvalidDateTimeValue);
  EXPECT_TRUE(date.dest.Untouched());
  EXPECT_EQ(date.Run(dtDate, dtDateTime, 0, 0, true), csInvalidDateTimeValue);
  EXPECT_EQ(date.dest.Get<double>(), rtl::DateDelta * MSecsPerDay);

  Conversion text;
  text.source.Put<std::int32_t>(0);
  EXPECT_EQ(text.Run(dtDate, dtAStr, 20), csInvalidDateTimeValue);
  EXPECT_STREQ(text.dest.AnsiText(), "");

  Conversion variant;
  variant.source.Put<std::int32_t>(-1);
  void* slot = nullptr;
  variant.info.Dest = &slot;
  EXPECT_THROW(variant.Run(dtTime, dtVariant), rtl::EConvertError);

  Conversion time;
  time.source.Put<std::int32_t>(90000000);  // a day and an hour
  EXPECT_EQ(time.Run(dtTime, dtDateTime), csSuccess);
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
  EXPECT_EQ(zoned.Year, 1899);
  EXPECT_EQ(zoned.Day, 30);
  EXPECT_EQ(zoned.Second, 3);
  EXPECT_EQ(zoned.Fractions, 4u);
  const Integer offset = LocalUtcOffsetMinutes();
  EXPECT_EQ(zoned.TimeZoneHour, offset / 60);
  EXPECT_EQ(zoned.TimeZoneMinute, offset % 60);
}

TEST(DateConvertersTest, PatternsShortenForSmallDestinations) {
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
  EXPECT_EQ(text.Run(dtDateTime, dtAStr, 10), csValueOverflow);
  EXPECT_EQ(text.Run(dtDateTime, dtAStr, 10, 0, true), csValueOverflow);
  EXPECT_STREQ(text.dest.AnsiText(), "2024-03-05");
}

}  // namespace
}  // namespace velmora::dac
