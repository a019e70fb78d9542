/*
 * Converts timestamps with an offset to UTC, compares them and formats them through picture
 * strings, checking the results against tables. One helper builds offset records with a fixed
 * second and fraction, so the tables hold only the fields that a shift can change. Another wraps
 * the formatter, which writes to an output parameter, so it can stand inside a comparison. The
 * formatting test sets its own date and time formats and changes them step by step, so the order
 * of its blocks matters.
 */
#include "dac/core/CRTimeStamp.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;
using velmora::db::TSQLTimeStamp;
using velmora::db::TSQLTimeStampOffset;
using velmora::rtl::Char;
using velmora::rtl::EConvertError;
using velmora::rtl::String;
using velmora::rtl::TFormatSettings;

namespace {

// Second 7 and fraction 250 are fixed and not zero, so the conversion test can see that both pass
// through unchanged.
TSQLTimeStampOffset at(int y, int mo, int d, int h, int mi, int tzh, int tzm) {
  TSQLTimeStampOffset v;
  v.Year = static_cast<std::int16_t>(y);
  v.Month = static_cast<std::uint16_t>(mo);
  v.Day = static_cast<std::uint16_t>(d);
  v.Hour = static_cast<std::uint16_t>(h);
  v.Minute = static_cast<std::uint16_t>(mi);
  v.Second = 7;
  v.Fractions = 250;
  v.TimeZoneHour = static_cast<std::int16_t>(tzh);
  v.TimeZoneMinute = static_cast<std::int16_t>(tzm);
  return v;
}

TEST(SQLTimeStampTest, OffsetToUTC) {
  struct Case {
    TSQLTimeStampOffset local;
    int y, mo, d, h, mi;
  };
  // UTC is the local time minus the offset. In the first row 00:10 at +02:00 goes back two hours
  // to 22:10, which also changes day, month and year. In the second, 23:30 on 29 February at
  // -01:00 becomes 00:30 on 1 March. With +05:45, 12:00 becomes 06:15.
  const Case cases[] = {
      {at(2024, 1, 1, 0, 10, 2, 0), 2023, 12, 31, 22, 10},
      {at(2024, 2, 29, 23, 30, -1, 0), 2024, 3, 1, 0, 30},
      {at(2024, 5, 1, 12, 0, 0, 30), 2024, 5, 1, 11, 30},   // +00:30 is ahead of UTC
      {at(2024, 5, 1, 12, 0, 0, -30), 2024, 5, 1, 12, 30},  // -00:30 keeps its sign
      {at(2024, 5, 1, 12, 0, 5, 45), 2024, 5, 1, 6, 15},
      {at(2024, 5, 1, 12, 0, -3, -30), 2024, 5, 1, 15, 30},
      {at(2023, 12, 31, 23, 0, -14, 0), 2024, 1, 1, 13, 0},
      {at(2024, 3, 1, 0, 5, 0, 0), 2024, 3, 1, 0, 5},
  };
  for (const Case& c : cases) {
    const TSQLTimeStamp utc = SQLTimeStampOffsetToUTC(c.local);
    EXPECT_EQ(utc.Year, c.y);
    EXPECT_EQ(utc.Month, c.mo);
    EXPECT_EQ(utc.Day, c.d);
    EXPECT_EQ(utc.Hour, c.h) << c.local.TimeZoneHour << ":" << c.local.TimeZoneMinute;
    EXPECT_EQ(utc.Minute, c.mi);
    EXPECT_EQ(utc.Second, 7);
    EXPECT_EQ(utc.Fractions, 250u);
  }
  // 30 February fails only when there is an offset to apply. With a zero offset the same record
  // converts without an error.
  EXPECT_THROW(SQLTimeStampOffsetToUTC(at(2023, 2, 30, 1, 0, 1, 0)), EConvertError);
  EXPECT_NO_THROW(SQLTimeStampOffsetToUTC(at(2023, 2, 30, 1, 0, 0, 0)));
}

TEST(SQLTimeStampTest, Comparison) {
  // Both records name the same instant, since 23:30 at -01:00 is 00:30 UTC on the next day.
  EXPECT_EQ(CompareSQLTimeStampOffsets(at(2024, 2, 29, 23, 30, -1, 0), at(2024, 3, 1, 0, 30, 0, 0)), 0);
  // The second record shows the later clock time, but 10:00 at +02:00 is 08:00 UTC and so lies
  // before 09:00 UTC.
  EXPECT_GT(CompareSQLTimeStampOffsets(at(2024, 3, 1, 9, 0, 0, 0), at(2024, 3, 1, 10, 0, 2, 0)), 0);

  TSQLTimeStamp a{2024, 5, 1, 12, 0, 0, 100};
  struct Case {
    TSQLTimeStamp b;
    int expected;
  };
  // The higher field decides: 12:00:00 comes after 11:59:59 although the seconds and fraction of
  // the latter are larger.
  const Case cases[] = {
      {{2024, 5, 1, 12, 0, 0, 100}, 0},  {{2024, 5, 1, 12, 0, 0, 101}, -1}, {{2024, 5, 1, 11, 59, 59, 999}, 1},
      {{2025, 1, 1, 0, 0, 0, 0}, -1},     {{2024, 4, 30, 23, 0, 0, 0}, 1},   {{-1, 1, 1, 0, 0, 0, 0}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareSQLTimeStamps(a, c.b), c.expected) << c.b.Year << "-" << c.b.Month;
}

String format(const Char* picture, TSQLTimeStamp value, const TFormatSettings& settings = TFormatSettings()) {
  String result;
  FormatSQLTimeStamp(result, picture, value, settings);
  return result;
}

TEST(SQLTimeStampTest, Formatting) {
  TFormatSettings settings;
  // These formats and the separator are set here because the expected texts depend on them; the
  // slash in "d/m/yy" prints as the point chosen below.
  settings.ShortDateFormat = u"dd.mm.yyyy";
  settings.LongTimeFormat = u"hh:nn:ss";
  settings.DateSeparator = u'.';
  const TSQLTimeStamp may{2023, 5, 19, 7, 5, 9, 0};
  const TSQLTimeStamp afternoon{2023, 5, 19, 13, 5, 0, 0};
  struct Case {
    const Char* picture;
    TSQLTimeStamp value;
    const Char* expected;
  };
  // The letter m means minutes after an hour and the month elsewhere. An AM/PM mark switches to
  // the 12-hour clock, so 13 prints as 1 and 0 as 12. The fraction is padded to three digits and
  // then cut or extended: 5 is "005", one z shows "0" and four show "0050". Nine z's give seven
  // digits. Quoted text is copied without its quotes, and two quoted parts side by side simply
  // join, giving "oclock".
  const Case cases[] = {
      {u"yyyy-mm-dd hh:nn:ss", may, u"2023-05-19 07:05:09"},
      {u"h:mm AM/PM", afternoon, u"1:05 PM"},
      {u"h:mm am/pm", may, u"7:05 am"},
      {u"h a/p", afternoon, u"1 p"},
      {u"hh AMPM", TSQLTimeStamp{2023, 5, 19, 0, 0, 0, 0}, u"12 AM"},
      {u"zzz", TSQLTimeStamp{2023, 5, 19, 0, 0, 0, 5}, u"005"},
      {u"zzz", TSQLTimeStamp{2023, 5, 19, 0, 0, 0, 123456}, u"123"},
      {u"z", TSQLTimeStamp{2023, 5, 19, 0, 0, 0, 5}, u"0"},
      {u"zzzz", TSQLTimeStamp{2023, 5, 19, 0, 0, 0, 5}, u"0050"},
      {u"zzzzzzzzz", TSQLTimeStamp{2023, 5, 19, 0, 0, 0, 987}, u"9870000"},
      {u"d/m/yy", TSQLTimeStamp{2009, 3, 4, 0, 0, 0, 0}, u"4.3.09"},
      {u"ddd dddd mmm mmmm", may, u"Fri Friday May May"},
      {u"aaa, aaaa", may, u"Fri, Friday"},
      {u"\"at\" h 'o''clock'", may, u"at 7 oclock"},
      {u"'open", may, u"open"},
      {u"ddddd", may, u"19.05.2023"},
      {u"t|tt", may, u"7:05 AM|07:05:09"},
      {u"yyy e g", TSQLTimeStamp{812, 1, 1, 0, 0, 0, 0}, u"0812 12 A.D."},
      {u"h:nn#", may, u"7:05#"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.picture, c.value, settings), String(c.expected)) << velmora::rtl::StringToUTF8(c.picture);

  // A null picture is "C": the short date, and the long time when there is one.
  EXPECT_EQ(format(nullptr, TSQLTimeStamp{2024, 1, 2, 0, 0, 0, 0}, settings), u"02.01.2024");
  EXPECT_EQ(format(nullptr, TSQLTimeStamp{2024, 1, 2, 0, 0, 1, 0}, settings), u"02.01.2024 00:00:01");
  // A fraction alone is enough to bring in the time part, even though the long time format has no
  // place to show it.
  EXPECT_EQ(format(nullptr, TSQLTimeStamp{2024, 1, 2, 0, 0, 0, 1}, settings), u"02.01.2024 00:00:00");

  // Separators that are character 0 write nothing.
  settings.TimeSeparator = 0;
  EXPECT_EQ(format(u"hh:nn", may, settings), u"0705");

  // Nesting stops at two levels, so a format naming itself cannot recurse.
  settings.ShortDateFormat = u"c";
  EXPECT_EQ(format(u"c", TSQLTimeStamp{2024, 1, 2, 0, 0, 0, 0}, settings), u"");

  // Only day names need a real date; the offset record formats its own fields.
  EXPECT_THROW(format(u"dddd", TSQLTimeStamp{2023, 2, 30, 0, 0, 0, 0}), EConvertError);
  EXPECT_EQ(format(u"yyyy-mm-dd", TSQLTimeStamp{2023, 2, 30, 0, 0, 0, 0}), u"2023-02-30");
  String offsetText;
  FormatSQLTimeStamp(offsetText, u"hh:nn", at(2024, 1, 1, 0, 10, 2, 0), TFormatSettings());
  // The text shows the local 00:10, not 22:10, the UTC time of this record.
  EXPECT_EQ(offsetText, u"00:10");
}

}  // namespace
