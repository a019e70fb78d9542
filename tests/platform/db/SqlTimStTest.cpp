/*
 * Checks that SQL time stamps, with and without a time zone offset, survive conversion to and from
 * date-times, text, variants, data set fields and parameters. The tests start with the plain
 * conversions, which the later ones use to build their records. Throughout, the offset is carried
 * beside the local time and does not shift it.
 */
#include "platform/db/SqlTimSt.h"

#include <gtest/gtest.h>

#include "platform/db/DB.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "tests/support/ArrayDataSet.h"

namespace velmora::db {
namespace {

using rtl::S;

TEST(SqlTimStTest, DateTimeRoundTrips) {
  struct Case {
    int year, month, day, hour, minute, second, msec;
  };
  // 1899-12-30 at midnight is the zero of TDateTime, so the rows for 1850 and year 1 cover
  // negative values, whose time of day must still read forward. The last row needs a single
  // millisecond kept at a large day number.
  const Case cases[] = {{2026, 12, 12, 10, 30, 15, 250}, {1899, 12, 30, 0, 0, 0, 0}, {1, 1, 1, 23, 59, 59, 999},
                        {1850, 6, 1, 6, 0, 0, 0},         {9999, 12, 31, 12, 0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    rtl::TDateTime value = rtl::EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.msec);
    TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(value);
    EXPECT_EQ(stamp.Year, c.year);
    EXPECT_EQ(stamp.Month, c.month);
    EXPECT_EQ(stamp.Day, c.day);
    EXPECT_EQ(stamp.Hour, c.hour);
    EXPECT_EQ(stamp.Minute, c.minute);
    EXPECT_EQ(stamp.Second, c.second);
    // Fractions counts milliseconds here: 250 ms is stored as 250.
    EXPECT_EQ(stamp.Fractions, static_cast<std::uint32_t>(c.msec));
    EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime(stamp), value);
  }
  // The null stamp converts to 0.0, the same number as 1899-12-30, so the two cannot be told apart
  // afterwards.
  EXPECT_EQ(SQLTimeStampToDateTime(NullSQLTimeStamp()), 0.0);
  // The record itself accepts 30 February; the date is checked only on conversion.
  TSQLTimeStamp invalid{2026, 2, 30, 0, 0, 0, 0};
  EXPECT_THROW(SQLTimeStampToDateTime(invalid), rtl::EConvertError);
}

TEST(SqlTimStTest, TextForms) {
  TSQLTimeStamp stamp = StrToSQLTimeStamp(u"12/31/2026 11:05:09 PM");
  EXPECT_EQ(stamp.Year, 2026);
  EXPECT_EQ(stamp.Hour, 23);
  EXPECT_EQ(SQLTimeStampToStr(u"", stamp), u"12/31/2026 11:05:09 PM");
  // In the format mm is the month and nn the minute, so 12 and 05 land in different places.
  EXPECT_EQ(SQLTimeStampToStr(u"yyyy-mm-dd hh:nn:ss.zzz", stamp), u"2026-12-31 23:05:09.000");
  try {
    StrToSQLTimeStamp(u"soon");
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'soon' is not a valid date and time");
  }

  struct Case {
    const char* text;
    int zoneHour;
    int zoneMinute;
    const char* shown;
  };
  // Both zone parts carry the sign: -03:30 is -3 and -30. For -00:45 the hour is 0 and cannot hold
  // a sign, so only the minute, -45, shows the direction. Text without a zone reads as +00:00.
  const Case offsets[] = {{"1/2/2026 3:04:05 AM +02:30", 2, 30, "2026-01-02 03:04 +02:30"},
                          {"1/2/2026 3:04:05 AM -03:30", -3, -30, "2026-01-02 03:04 -03:30"},
                          {"1/2/2026 3:04:05 AM -00:45", 0, -45, "2026-01-02 03:04 -00:45"},
                          {"1/2/2026 3:04:05 AM", 0, 0, "2026-01-02 03:04 +00:00"}};
  for (const Case& c : offsets) {
    SCOPED_TRACE(c.text);
    TSQLTimeStampOffset value = StrToSQLTimeStampOffset(S(c.text));
    EXPECT_EQ(value.Hour, 3);
    EXPECT_EQ(value.TimeZoneHour, c.zoneHour);
    EXPECT_EQ(value.TimeZoneMinute, c.zoneMinute);
    // The format names no zone, yet the offset is appended to the result.
    EXPECT_EQ(SQLTimeStampOffsetToStr(u"yyyy-mm-dd hh:nn", value), S(c.shown));
    // All four rows give the same date-time, 3:04:05, because the offset is left out of the
    // conversion.
    EXPECT_DOUBLE_EQ(SQLTimeStampOffsetToDateTime(value), rtl::EncodeDateTime(2026, 1, 2, 3, 4, 5, 0));
  }
  TSQLTimeStampOffset value;
  // The Try form reports a refused text by returning false.
  EXPECT_FALSE(TryStrToSQLTimeStampOffset(u"1/2/2026 3:04 +15:00", value));
  EXPECT_THROW(DateTimeToSQLTimeStampOffset(0, -3, 30), rtl::EConvertError);  // mixed signs
}

TEST(SqlTimStTest, VariantsCarryTheRecords) {
  TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(rtl::EncodeDateTime(2026, 12, 12, 8, 0, 0, 125));
  rtl::Variant v = VarSQLTimeStampCreate(stamp);
  EXPECT_TRUE(VarIsSQLTimeStamp(v));
  // The two record kinds are told apart: a plain stamp does not pass as one with an offset.
  EXPECT_FALSE(VarIsSQLTimeStampOffset(v));
  TSQLTimeStamp back = VarToSQLTimeStamp(v);
  EXPECT_EQ(back.Fractions, 125u);
  EXPECT_DOUBLE_EQ(v.AsDateTime(), SQLTimeStampToDateTime(stamp));
  // An ordinary date variant is accepted too and converted; the leap day must survive.
  EXPECT_EQ(VarToSQLTimeStamp(rtl::Variant::FromDate(rtl::EncodeDate(2020, 2, 29))).Day, 29);

  TSQLTimeStampOffset zoned = DateTimeToSQLTimeStampOffset(rtl::EncodeDate(2026, 6, 1), -5, 0);
  rtl::Variant z = VarSQLTimeStampOffsetCreate(zoned);
  EXPECT_TRUE(VarIsSQLTimeStampOffset(z));
  EXPECT_EQ(VarToSQLTimeStampOffset(z).TimeZoneHour, -5);
  // The text still shows local midnight, with the offset behind it.
  EXPECT_EQ(z.AsString(), u"6/1/2026 12:00:00 AM -05:00");
}

TEST(SqlTimStTest, FieldsAndParametersKeepTheRecords) {
  // Declared first and freed through its own deleter, since the data set below is created with it
  // as owner.
  std::unique_ptr<TComponent, rtl::FreeObject> root(new TComponent(nullptr));
  auto* ds = new test::TArrayDataSet(root.get());
  ds->FieldDefs().Add(u"TS", ftTimeStamp);
  ds->FieldDefs().Add(u"TZ", ftTimeStampOffset);
  ds->Open();
  ds->Append();
  TField* ts = ds->FieldByName(u"TS");
  TField* tz = ds->FieldByName(u"TZ");
  EXPECT_EQ(ts->ClassName(), u"TSQLTimeStampField");
  EXPECT_EQ(tz->ClassName(), u"TSQLTimeStampOffsetField");
  // The offset kind takes four bytes more than the plain one.
  EXPECT_EQ(ts->DataSize(), 16);
  EXPECT_EQ(tz->DataSize(), 20);
  EXPECT_EQ(ts->AsSQLTimeStamp().Year, 0);  // null reads as the null time stamp
  TSQLTimeStamp stamp{2026, 12, 12, 9, 45, 0, 500};
  ts->SetAsSQLTimeStamp(stamp);
  tz->SetAsString(u"12/12/2026 9:45:00 AM +01:00");
  // Posting ends the edit, so the reads below come from the stored row, and the write at the end
  // of the test is refused.
  ds->Post();
  EXPECT_EQ(ts->AsSQLTimeStamp().Fractions, 500u);
  EXPECT_TRUE(VarIsSQLTimeStamp(ts->AsVariant()));
  EXPECT_EQ(tz->AsSQLTimeStampOffset().TimeZoneHour, 1);
  EXPECT_EQ(tz->AsString(), u"12/12/2026 9:45:00 AM +01:00");

  TParams params;
  TParam* p = params.CreateParam(ftUnknown, u"P", ptInput);
  p->SetAsSQLTimeStamp(stamp);
  EXPECT_EQ(p->DataType(), ftTimeStamp);
  EXPECT_EQ(p->AsSQLTimeStamp().Minute, 45);
  // This parameter already has the type ftTimeStamp, yet the offset given to it can be read back.
  // The untyped q below takes its type from the same variant.
  p->SetValue(tz->AsVariant());
  EXPECT_EQ(p->AsSQLTimeStampOffset().TimeZoneHour, 1);
  TParam* q = params.CreateParam(ftUnknown, u"Q", ptInput);
  q->SetValue(tz->AsVariant());
  EXPECT_EQ(q->DataType(), ftTimeStampOffset);
  EXPECT_THROW(p->AssignTo(ts), EDatabaseError);  // a browse-mode field refuses the write
}

}  // namespace
}  // namespace velmora::db
