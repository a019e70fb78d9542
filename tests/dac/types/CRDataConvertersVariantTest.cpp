/*
 * Runs converters whose source is a variant and checks how they round, clamp, truncate or reject a
 * value. `VariantSource` boxes the value in an object and points the conversion at a handle to it,
 * so a test picks just the target type and limits. A strict run that fails is expected to leave
 * the marker bytes in place. Repeating it with errors ignored returns the same status but stores a
 * substitute value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "dac/core/CRFunctions.h"
#include "dac/core/MemUtils.h"
#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/DateTime.h"
#include "tests/dac/types/ConverterFixture.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testing::Conversion;
using testing::Slot;

// A conversion whose source slot holds a Variant object with the given value.
class VariantSource {
 public:
  // `Source` receives the address of the member `handle_`, so the object must stay where it was
  // built for as long as conversions run on it.
  explicit VariantSource(const Variant& value) : object_(new TVariantObject()) {
    object_->SetValue(value);
    handle_ = NewGCHandle(object_);
    conversion.info.Source = &handle_;
  }
  ~VariantSource() { object_->Free(); }
  TConvertStatus Run(Word to, Integer destLen = 0, Integer destScale = 0, bool ignore = false) {
    return conversion.Run(dtVariant, to, destLen, destScale, ignore);
  }
  Conversion conversion;

 private:
  TVariantObject* object_;
  void* handle_;
};

TEST(VariantConvertersTest, IntegerTargets) {
  // Out-of-range numbers clamp to the nearest bound, so 300 becomes 127 for `dtInt8` and -1
  // becomes 0 for `dtUInt16`. Unreadable text becomes 0, and 2.6 rounds to 3.
  struct Case {
    Variant value;
    Word to;
    TConvertStatus status;
    Int64 written;  // with IgnoreConvertErrors
  } cases[] = {
      {Variant(300), dtInt8, csValueOutOfRange, 127},
      {Variant(-1), dtUInt16, csValueOutOfRange, 0},
      {Variant(String(u"42")), dtInt16, csSuccess, 42},
      {Variant(String(u"abc")), dtInt32, csInvalidIntegerValue, 0},
      {Variant(4294967296LL), dtUInt32, csValueOutOfRange, 4294967295LL},
      {Variant(-5LL), dtUInt32, csValueOutOfRange, 0},
      {Variant(2.6), dtInt32, csSuccess, 3},
  };
  for (const Case& c : cases) {
    VariantSource strict(c.value), lenient(c.value);
    EXPECT_EQ(strict.Run(c.to), c.status) << c.to;
    if (c.status != csSuccess) {
      EXPECT_TRUE(strict.conversion.dest.Untouched());
    }
    EXPECT_EQ(lenient.Run(c.to, 0, 0, true), c.status);
    Int64 written = 0;
    // Copying just the width of the target keeps marker bytes out of `written`. `dtInt8` then
    // needs its sign extended, and `dtInt32`, which gets two bytes here, is read again in full
    // below.
    std::memcpy(&written, lenient.conversion.dest.Data(), c.to == dtInt8 ? 1 : c.to == dtUInt32 ? 4 : 2);
    if (c.to == dtInt8) written = static_cast<std::int8_t>(written);
    if (c.to == dtInt32) written = lenient.conversion.dest.Get<std::int32_t>();
    EXPECT_EQ(written, c.written) << c.to;
  }
}

TEST(VariantConvertersTest, NumericAndBooleanTargets) {
  VariantSource bcd(Variant(12.345));
  EXPECT_EQ(bcd.Run(dtBCD, 0, 2), csInvalidValueScale);
  EXPECT_EQ(bcd.Run(dtBCD, 0, 2, true), csInvalidValueScale);
  // The slot holds ten-thousandths: 12.345 at scale 2 is stored as 12.34, that is 123400.
  EXPECT_EQ(bcd.conversion.dest.Get<Int64>(), 123400);

  VariantSource bad(Variant(String(u"x")));
  EXPECT_EQ(bad.Run(dtBCD, 0, 4, true), csInvalidNumericValue);
  EXPECT_EQ(bad.conversion.dest.Get<Int64>(), 0);
  VariantSource notBoolean(Variant(String(u"x")));
  EXPECT_EQ(notBoolean.Run(dtBool), csInvalidBooleanValue);
  EXPECT_TRUE(notBoolean.conversion.dest.Untouched());

  VariantSource fmt(Variant(0.25));
  EXPECT_EQ(fmt.Run(dtFMTBCD, 10, 2), csSuccess);
  EXPECT_EQ(db::BcdToStr(fmt.conversion.dest.Get<db::TBcd>()), u"0.25");

  VariantSource truth(Variant(true));
  EXPECT_EQ(truth.Run(dtBool), csSuccess);
  // True is stored as a 16-bit -1, with each bit set, not as 1.
  EXPECT_EQ(truth.conversion.dest.Get<std::int16_t>(), -1);
}

TEST(VariantConvertersTest, DateAndTimeTargets) {
  const rtl::TDateTime noon = 45000.5;  // 2023-03-15 12:00
  VariantSource date(Variant::FromDate(noon));
  // Converting to a date would lose the half day, so the strict run refuses; the lenient one
  // stores day 45000 shifted by `DateDelta`.
  EXPECT_EQ(date.Run(dtDate), csDataTruncated);
  EXPECT_TRUE(date.conversion.dest.Untouched());
  EXPECT_EQ(date.Run(dtDate, 0, 0, true), csDataTruncated);
  EXPECT_EQ(date.conversion.dest.Get<std::int32_t>(), 45000 + rtl::DateDelta);

  VariantSource time(Variant(0.25));
  EXPECT_EQ(time.Run(dtTime), csSuccess);
  // A time is kept in milliseconds, and 0.25 of a day is six hours, or 21600000.
  EXPECT_EQ(time.conversion.dest.Get<std::int32_t>(), 6 * 3600 * 1000);

  VariantSource stamp(Variant::FromDate(noon));
  EXPECT_EQ(stamp.Run(dtSQLTimeStamp), csSuccess);
  const auto sql = stamp.conversion.dest.Get<db::TSQLTimeStamp>();
  EXPECT_EQ(sql.Year, 2023);
  EXPECT_EQ(sql.Month, 3);
  EXPECT_EQ(sql.Day, 15);
  EXPECT_EQ(sql.Hour, 12);

  VariantSource broken(Variant(String(u"never")));
  EXPECT_EQ(broken.Run(dtSQLTimeStampOffset, 0, 0, true), csInvalidDateTimeValue);
  const auto zoned = broken.conversion.dest.Get<db::TSQLTimeStampOffset>();
  // Unreadable text falls back to day zero of `TDateTime`, 1899-12-30. The offset is still filled
  // in, so the expected hour is computed at run time and not fixed.
  EXPECT_EQ(zoned.Year, 1899);
  EXPECT_EQ(zoned.Day, 30);
  EXPECT_EQ(zoned.TimeZoneHour, LocalUtcOffsetMinutes() / 60);
}

TEST(VariantConvertersTest, TextAndByteTargets) {
  VariantSource text(Variant(String(u"hello")));
  EXPECT_EQ(text.Run(dtAStr, 3), csStringTruncated);
  EXPECT_EQ(text.Run(dtAStr, 3, 0, true), csStringTruncated);
  EXPECT_STREQ(text.conversion.dest.AnsiText(), "hel");

  VariantSource null(Variant::Null());
  EXPECT_EQ(null.Run(dtAStr, 5), csSuccess);
  EXPECT_STREQ(null.conversion.dest.AnsiText(), "");
  EXPECT_EQ(null.Run(dtBytes, 5), csSuccess);
  // Null counts as zero bytes, so the 5 passed in as `DestLen` is replaced by 0.
  EXPECT_EQ(null.conversion.info.DestLen, 0);

  VariantSource word(Variant(static_cast<unsigned short>(0xBEEF)));
  EXPECT_EQ(word.Run(dtVarBytes, 10), csSuccess);
  // The first two bytes hold the payload length, and the value follows from byte 2 with its low
  // byte first.
  EXPECT_EQ(word.conversion.dest.Get<Word>(), 2);
  EXPECT_EQ(word.conversion.dest.bytes[2], 0xEF);
  EXPECT_EQ(word.conversion.dest.bytes[3], 0xBE);

  VariantSource wide(Variant(String(u"AB")));
  // The terminator counts here: three characters of two bytes make 6, so a limit of 4 is too small
  // and 6 fits.
  EXPECT_EQ(wide.Run(dtBytes, 4), csBinaryTruncated);
  EXPECT_EQ(wide.conversion.info.SourceLen, 6);
  EXPECT_EQ(wide.Run(dtBytes, 6), csSuccess);
  EXPECT_EQ(wide.conversion.dest.bytes[0], 'A');
  EXPECT_EQ(wide.conversion.dest.bytes[5], 0);
}

}  // namespace
}  // namespace velmora::dac
