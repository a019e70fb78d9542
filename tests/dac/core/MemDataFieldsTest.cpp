// Field values as Variants and the comparison rules.

#include <gtest/gtest.h>

#include <cmath>

#include "RecordStoreFixture.h"
#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testing::TestStore;

// Builds an open store with one field for each type listed; the third number in a spec is the
// length. Opening comes first because the tests build records and look up fields right after.
std::unique_ptr<TestStore> typedStore() {
  auto store = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{
      {u"A", dtAStr, 10},   {u"EA", dtExtAStr, 10}, {u"W", dtWStr, 10},     {u"EW", dtExtWStr, 10},
      {u"I8", dtInt8},      {u"I16", dtInt16},      {u"I32", dtInt32},      {u"I64", dtInt64},
      {u"U8", dtUInt8},     {u"U16", dtUInt16},     {u"U32", dtUInt32},     {u"U64", dtUInt64},
      {u"F", dtFloat},      {u"BC", dtBCD},         {u"D", dtDateTime},     {u"B", dtBool},
      {u"BY", dtBytes, 3},  {u"VB", dtVarBytes, 5}, {u"EVB", dtExtVarBytes, 5}, {u"M", dtMemo},
      {u"WM", dtWideMemo},  {u"V", dtVariant},      {u"G", dtGuid, 38}});
  store->Open();
  return store;
}

// All cases write into one record, and each value is read back right after it is put. The integer
// cases sit mostly at the edge of their type, so a slot that is too narrow or has the wrong sign
// would show.
TEST(FieldValueTest, VariantsRoundTripThroughEveryKindOfSlot) {
  auto store = typedStore();
  std::vector<Byte> record = store->makeRecord({});
  struct Case {
    const char16_t* field;
    Variant value;
    std::string text;
  };
  // A byte array with the values 65, 66 and 67 at indexes 0 to 2.
  const Variant bytes = [] {
    Variant v = rtl::VarArrayCreate({0, 2}, rtl::varByte);
    for (int i = 0; i < 3; ++i) rtl::VarArrayPut(v, Variant(static_cast<unsigned char>(i + 65)), {i});
    return v;
  }();
  // Several values arrive in another type than the field's, such as text for I16 and I64, so the
  // put has to convert them. The byte cases leave the text empty because arrays are checked by
  // element instead.
  const Case cases[] = {
      {u"A", Variant(u"abc"), "abc"},
      {u"A", Variant(u"0123456789XYZ"), "0123456789"},  // cut to the slot
      {u"EA", Variant(u"heap text"), "heap text"},
      {u"W", Variant(u"wide \u0103"), "wide \xc4\x83"},
      {u"EW", Variant(u"heap \u0219"), "heap \xc8\x99"},
      {u"I8", Variant(-5), "-5"},
      {u"I16", Variant(u"-32768"), "-32768"},
      {u"I32", Variant(2147483647), "2147483647"},
      {u"I64", Variant(u"5000000000"), "5000000000"},
      {u"U8", Variant(255), "255"},
      {u"U16", Variant(65535), "65535"},
      {u"U32", Variant(4294967295LL), "4294967295"},
      {u"U64", Variant(18446744073709551615ULL), "18446744073709551615"},
      {u"F", Variant(2.5), "2.5"},
      {u"BC", Variant(12.3456), "12.3456"},
      {u"B", Variant(true), "True"},
      {u"BY", bytes, ""},
      {u"VB", bytes, ""},
      {u"EVB", bytes, ""},
      {u"M", Variant(u"memo"), "memo"},
      {u"WM", Variant(u"wide memo \u0103"), "wide memo \xc4\x83"},
      {u"V", Variant(42), "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.field));
    const TFieldDesc& field = *store->FieldByName(c.field);
    store->PutFieldAsVariant(field, record.data(), c.value);
    EXPECT_FALSE(store->GetNull(field, record.data()));
    const Variant back = store->GetFieldValue(field, record.data());
    if (rtl::VarIsArray(back)) {
      EXPECT_EQ(rtl::VarArrayHighBound(back, 1), 2);
      // Index 2 holds 2 + 65 = 67; together with the high bound it shows that the full length came
      // back.
      EXPECT_EQ(rtl::VarArrayGet(back, {2}).AsInteger(), 67);
    } else {
      EXPECT_EQ(rtl::StringToUTF8(back.AsString()), c.text);
    }
  }
  // Heap texts and blobs live outside the record, which holds only references to them. The vector
  // frees just its own bytes, so these have to be released first.
  store->FreeComplexFields(record.data(), true);
}

// A value that does not fit must raise instead of being cut to the slot's width. Both ways in are
// covered, text and integer: 70000 is above 32767, 200 above 127, and -1 is below the unsigned
// range.
TEST(FieldValueTest, OutOfRangeIntegersAreRefused) {
  auto store = typedStore();
  std::vector<Byte> record = store->makeRecord({});
  struct Case {
    const char16_t* field;
    Variant value;
  };
  const Case refused[] = {{u"I16", Variant(u"70000")}, {u"I16", Variant(70000)},        {u"I32", Variant(u"5000000000")},
                          {u"U32", Variant(-1)},       {u"U32", Variant(5000000000LL)}, {u"I8", Variant(200)},
                          {u"U64", Variant(5)}};  // an unsigned 64-bit field takes no signed integer
  for (const Case& c : refused) {
    SCOPED_TRACE(rtl::StringToUTF8(c.field));
    // U64 refuses the signed 5 here, while the round trip test puts an unsigned 64-bit variant
    // into the same field without trouble.
    EXPECT_THROW(store->PutFieldAsVariant(*store->FieldByName(c.field), record.data(), c.value), rtl::EConvertError);
  }
  store->FreeComplexFields(record.data(), true);
}

// Covers reading rules where the result depends on more than the stored bytes: the null state, the
// trimming option and the scale.
TEST(FieldValueTest, NullsTrimmingGuidAndRounding) {
  auto store = typedStore();
  std::vector<Byte> record = store->makeRecord({});
  const TFieldDesc& a = *store->FieldByName(u"A");
  EXPECT_TRUE(rtl::VarIsNull(store->GetFieldValue(a, record.data())));
  store->PutFieldAsVariant(a, record.data(), Variant(u"ab   "));
  EXPECT_EQ(store->GetFieldValue(a, record.data()).AsString(), u"ab   ");
  store->SetTrimVarChar(true);
  // Trimming happens on reading. The slot was not written again, yet the same value now comes back
  // without its blanks.
  EXPECT_EQ(store->GetFieldValue(a, record.data()).AsString(), u"ab");
  store->PutFieldAsVariant(a, record.data(), rtl::Null());
  EXPECT_TRUE(store->GetNull(a, record.data()));

  // An empty GUID slot reads as the zero GUID.
  Variant guid;
  // A GUID is kept as text: 38 characters plus the closing zero byte.
  const Byte empty[39] = {};
  store->GetDataAsVariant(empty, dtGuid, 0, 38, false, guid, false);
  EXPECT_EQ(guid.AsString(), u"{00000000-0000-0000-0000-000000000000}");

  struct Round {
    int scale;
    double value;
    double expected;
  };
  // 1.005 is 1.00499999... in binary, so it rounds down.
  const Round rounds[] = {{2, 1.005, 1.0}, {2, 1.006, 1.01}, {2, -1.006, -1.01}, {0, 1.5, 1.5}, {1, 2.25, 2.3}};
  // Scale 0 means no rounding, so 1.5 stays 1.5. 2.25 is exact in binary and its half goes up to
  // 2.3, and -1.006 moves away from zero to -1.01.
  for (const Round& r : rounds) EXPECT_DOUBLE_EQ(TData::RoundToScale(r.scale, r.value), r.expected) << r.value;
  store->FreeComplexFields(record.data(), true);
}

// The key comes first and the stored value second; 0 means a match, -1 a smaller key and 1 a
// larger one.
TEST(CompareRulesTest, TextsBytesDatesAndNulls) {
  TData data;
  struct TextCase {
    const char16_t* key;
    const char16_t* value;
    TCompareOptions options;
    Integer expected;
  };
  // coPartialKey matches a key that begins the value, as Jo does John, while coPartialCompare
  // accepts it anywhere inside, as with oh. Without either, Jo sorts before John. The ordinal case
  // gives 1 because the code of a is above that of A.
  const TextCase texts[] = {
      {u"abc", u"ABC", {coCaseInsensitive}, 0},
      {u"abc", u"ABC", {coOrdinalCompare}, 1},
      {u"Jo", u"John", {coPartialKey}, 0},
      {u"Jo", u"John", {}, -1},
      {u"oh", u"John", {coPartialCompare}, 0},
      {u"xyz", u"John", {coPartialCompare}, 1},
      {u"", u"John", {coPartialKey}, 0},
  };
  for (const TextCase& c : texts)
    EXPECT_EQ(data.MatchWideKey(c.key, c.value, c.options), c.expected)
        << rtl::StringToUTF8(c.key) << " / " << rtl::StringToUTF8(c.value);
  // An empty 8-bit key matches only an empty value, unlike an empty wide key.
  EXPECT_NE(data.MatchAnsiKey("", "John", {coPartialKey}), 0);
  EXPECT_EQ(data.MatchAnsiKey("", "", {coPartialKey}), 0);

  const Byte key[] = {1, 2, 3};
  const Byte value[] = {1, 2, 3};
  EXPECT_EQ(TData::CompareBinary(key, 3, {coPartialCompare}, 3, value), 0);
  // Only the first two bytes of the key count here. They equal the start of the value, so the
  // shorter key sorts first.
  EXPECT_EQ(TData::CompareBinary(key, 2, {}, 3, value), -1);
  // The partial option excuses only a key shorter than the value. This one has three bytes against
  // two, so it is larger.
  EXPECT_EQ(TData::CompareBinary(value, 3, {coPartialKey}, 2, key), 1);

  const double first = 45000.5;
  // Dates are doubles counted in days, and a day has 86400000 milliseconds, so this is half a
  // millisecond later.
  const double halfMillisecond = first + 0.5 / 86400000.0;
  double nextFloat = std::nextafter(first, 1e9);
  auto bytesOf = [](const double& d) { return reinterpret_cast<const Byte*>(&d); };
  // Dates less than a millisecond apart count as equal, while plain floats differ from the very
  // next double on. The two types need separate comparisons even though both slots hold a double.
  EXPECT_EQ(data.CompareBufValues(bytesOf(first), dtDateTime, bytesOf(halfMillisecond), dtDateTime, 0, false, {}), 0);
  EXPECT_EQ(data.CompareBufValues(bytesOf(first), dtFloat, bytesOf(nextFloat), dtFloat, 0, false, {}), -1);

  const char guid[39] = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  const char lower[39] = "{6f9619ff-8b86-d011-b42d-00c04fc964ff}";
  // The two GUID texts differ only in letter case, so comparing them byte by byte would call them
  // different.
  EXPECT_EQ(data.CompareBufValues(reinterpret_cast<const Byte*>(lower), dtGuid, reinterpret_cast<const Byte*>(guid),
                                  dtGuid, 38, false, {}),
            0);
}

// coInvertNullOrder swaps the result between a null and a value. Without it the null gives -1
// against 1, with it 1. Two nulls are equal.
TEST(CompareRulesTest, NullsSortFirstUnlessInverted) {
  TestStore store({{u"X", dtInt32}});
  store.Open();
  std::vector<Byte> withNull = store.makeRecord({rtl::Null()});
  std::vector<Byte> withValue = store.makeRecord({Variant(1)});
  const TFieldDesc& x = *store.FieldByName(u"X");
  struct Case {
    Byte* first;
    Byte* second;
    TCompareOptions options;
    Integer expected;
  };
  const Case cases[] = {{withNull.data(), withValue.data(), {}, -1},
                        {withValue.data(), withNull.data(), {}, 1},
                        {withNull.data(), withNull.data(), {}, 0},
                        {withNull.data(), withValue.data(), {coInvertNullOrder}, 1},
                        {withValue.data(), withNull.data(), {coInvertNullOrder}, -1}};
  for (const Case& c : cases) EXPECT_EQ(store.CompareFields(c.first, c.second, x, c.options), c.expected);
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

// PutField and GetField work on raw memory whose layout depends on the field type: an integer for
// dates and times, a double for time stamps, characters for texts and a Variant object for
// variants. The caller must pass a pointer to exactly that.
TEST(FrameworkBufferTest, DatesTextsAndVariantsInFrameworkFormat) {
  testing::TestStore store({{u"D", dtDate}, {u"T", dtTime}, {u"DT", dtDateTime}, {u"FIX", dtAStr, 5},
                            {u"W", dtExtWStr, 10}, {u"F", dtFloat}, {u"V", dtVariant}});
  store.Open();
  // Fixed and scale belong to the field, not the record, so they are set before the values that
  // depend on them are put.
  store.FieldByName(u"FIX")->SetFixed(true);
  store.FieldByName(u"F")->SetScale(2);
  std::vector<Byte> record = store.makeRecord({});
  Byte* rec = record.data();
  bool blank = false;

  // 2024-03-01 12:00:00.250 as day number, milliseconds of the day and time-stamp milliseconds.
  const std::int32_t day = 738946;
  store.PutField(*store.FieldByName(u"D"), rec, const_cast<std::int32_t*>(&day));
  // The day number counts from 0001-01-01 and TDateTime from 1899-12-30, which is day 693594:
  // 738946 - 693594 = 45352.
  EXPECT_EQ(store.GetFieldValue(*store.FieldByName(u"D"), rec).AsDateTime(), 45352.0);
  std::int32_t dayOut = 0;
  store.GetField(*store.FieldByName(u"D"), rec, &dayOut, false, blank);
  EXPECT_EQ(dayOut, day);
  // Twelve hours are 43200000 milliseconds, and the remaining 250 are the fraction of a second.
  const std::int32_t noon = 43200250;
  store.PutField(*store.FieldByName(u"T"), rec, const_cast<std::int32_t*>(&noon));
  std::int32_t noonOut = 0;
  store.GetField(*store.FieldByName(u"T"), rec, &noonOut, false, blank);
  EXPECT_EQ(noonOut, noon);
  double msecs = static_cast<double>(day) * 86400000.0 + noon;
  store.PutField(*store.FieldByName(u"DT"), rec, &msecs);
  double msecsOut = 0;
  store.GetField(*store.FieldByName(u"DT"), rec, &msecsOut, false, blank);
  // Exact equality is fair here: the value is a whole number of about 6.4e13, well inside what a
  // double holds exactly.
  EXPECT_EQ(msecsOut, msecs);

  // A fixed field gives its blanks back only while trimming is off.
  char fixed[] = "ab   ";
  store.PutField(*store.FieldByName(u"FIX"), rec, fixed);
  char out[6] = {};
  store.GetField(*store.FieldByName(u"FIX"), rec, out, false, blank);
  EXPECT_STREQ(out, "ab   ");
  store.SetTrimFixedChar(true);
  // Only the option changed, not the slot, so fixed texts too are trimmed on reading.
  store.GetField(*store.FieldByName(u"FIX"), rec, out, false, blank);
  EXPECT_STREQ(out, "ab");

  // Empty text is null when asked for.
  Char empty[] = {0};
  store.SetSetEmptyStrToNull(true);
  store.PutField(*store.FieldByName(u"W"), rec, empty);
  EXPECT_TRUE(store.GetNull(*store.FieldByName(u"W"), rec));

  double value = 1.006;
  store.PutField(*store.FieldByName(u"F"), rec, &value);
  EXPECT_DOUBLE_EQ(store.GetFieldValue(*store.FieldByName(u"F"), rec).AsDouble(), 1.01);
  // With the last argument true the scale of 2 is not applied, so 1.006 is kept instead of
  // becoming 1.01.
  store.PutField(*store.FieldByName(u"F"), rec, &value, false, true);
  EXPECT_DOUBLE_EQ(store.GetFieldValue(*store.FieldByName(u"F"), rec).AsDouble(), 1.006);

  rtl::Variant source(u"kept");
  store.PutField(*store.FieldByName(u"V"), rec, &source);
  // Putting a variant takes its value over and leaves the source empty, so a caller that still
  // needs the value must keep a copy.
  EXPECT_TRUE(rtl::VarIsEmpty(source));
  rtl::Variant back;
  store.GetField(*store.FieldByName(u"V"), rec, &back, false, blank);
  EXPECT_EQ(back.AsString(), u"kept");
  store.FreeComplexFields(rec, true);
}

TEST(FrameworkBufferTest, ConstraintIsCheckedBeforeTheValueIsStored) {
  testing::TestStore store({{u"QTY", dtInt32}});
  store.Open();
  TFieldDesc& qty = *store.FieldByName(u"QTY");
  // The constraint is declared after the store and is destroyed before it, so the field must let
  // go of it at the end of the test.
  TFieldConstraint positive(&store, u"VALUE > 0", u"Quantity must be positive", &qty, true);
  qty.SetCustomConstraint(&positive);
  std::vector<Byte> record = store.makeRecord({rtl::Variant(3)});
  std::int32_t bad = -2;
  EXPECT_THROW(store.PutField(qty, record.data(), &bad), rtl::Exception);
  // The refused -2 never reached the slot: the record still holds the 3 it was made with.
  EXPECT_EQ(store.GetFieldValue(qty, record.data()).AsInteger(), 3);
  std::int32_t good = 4;
  store.PutField(qty, record.data(), &good);
  EXPECT_EQ(store.GetFieldValue(qty, record.data()).AsInteger(), 4);
  qty.SetCustomConstraint(nullptr);
}

// The raw day numbers, milliseconds and variants have to be turned into real values before VALUE
// is compared. Each field type gets one value that passes and one that fails.
TEST(FrameworkBufferTest, ConstraintSeesDatesAndVariantsAsPut) {
  testing::TestStore store({{u"D", dtDate}, {u"T", dtTime}, {u"DT", dtDateTime}, {u"V", dtVariant}});
  store.Open();
  // The literals are made with the same date and time conversion at run time, so they do not
  // depend on one fixed text format.
  const String firstOfMarch = rtl::DateToStr(rtl::EncodeDate(2024, 3, 1));
  const String noon = rtl::TimeToStr(rtl::EncodeTime(12, 0, 0, 0));
  // Day numbers count from 0001-01-01; 2024-03-01 is 738946.
  const std::int32_t march2 = 738947;
  // 2024 is a leap year, so 738945 is February 29 and 738944 is February 28.
  const std::int32_t february28 = 738944;
  const std::int32_t nine = 9 * 3600000;
  const std::int32_t thirteen = 13 * 3600000;
  // Ten in the morning on March 1 is later than that day's midnight, which is what the date
  // literal stands for, so the strict comparison passes. The next value, an hour before midnight
  // on February 29, falls short.
  const double march1At10 = 738946.0 * 86400000.0 + 10 * 3600000;
  const double february29At23 = 738945.0 * 86400000.0 + 23 * 3600000;
  // A put can empty its source variant, so each of the two serves a single case.
  rtl::Variant large(500);
  rtl::Variant small(5);
  struct Case {
    const char16_t* field;
    String constraint;
    const void* value;
    bool passes;
  };
  const Case cases[] = {
      {u"D", u"VALUE >= '" + firstOfMarch + u"'", &march2, true},
      {u"D", u"VALUE >= '" + firstOfMarch + u"'", &february28, false},
      {u"T", u"VALUE < '" + noon + u"'", &nine, true},
      {u"T", u"VALUE < '" + noon + u"'", &thirteen, false},
      {u"DT", u"VALUE > '" + firstOfMarch + u"'", &march1At10, true},
      {u"DT", u"VALUE > '" + firstOfMarch + u"'", &february29At23, false},
      {u"V", u"VALUE > 100", &large, true},
      {u"V", u"VALUE > 100", &small, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.constraint) + " on " + rtl::StringToUTF8(c.field));
    TFieldDesc& field = *store.FieldByName(c.field);
    TFieldConstraint check(&store, c.constraint, u"Out of range", &field, true);
    field.SetCustomConstraint(&check);
    // A new record starts with its fields null, so a field still null after a refusal shows that
    // nothing was stored.
    std::vector<Byte> record = store.makeRecord({});
    void* source = const_cast<void*>(c.value);
    if (c.passes) {
      EXPECT_NO_THROW(store.PutField(field, record.data(), source));
      EXPECT_FALSE(store.GetNull(field, record.data()));
    } else {
      // EXPECT_THROW could not look at the message, hence the plain try. ADD_FAILURE reports the
      // case where the put returns without raising.
      try {
        store.PutField(field, record.data(), source);
        ADD_FAILURE() << "the value was accepted";
      } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), u"Out of range");
      }
      EXPECT_TRUE(store.GetNull(field, record.data()));
    }
    // The constraint lives only for this pass of the loop while the field stays with the store, so
    // it is detached before it goes out of scope.
    field.SetCustomConstraint(nullptr);
    store.FreeComplexFields(record.data(), true);
  }
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

// The two stamps differ only in Fractions, 5 against 6, so a comparison that stopped at the
// seconds would call them equal.
TEST(FieldValueTest, SqlTimeStampsStoreAndCompare) {
  testing::TestStore store({{u"TS", dtSQLTimeStamp}, {u"TSO", dtSQLTimeStampOffset}});
  store.Open();
  db::TSQLTimeStamp early{2024, 3, 1, 12, 0, 0, 5};
  db::TSQLTimeStamp late{2024, 3, 1, 12, 0, 0, 6};
  std::vector<Byte> first = store.makeRecord({db::VarSQLTimeStampCreate(early), rtl::Null()});
  std::vector<Byte> second = store.makeRecord({db::VarSQLTimeStampCreate(late), rtl::Null()});
  const TFieldDesc& ts = *store.FieldByName(u"TS");
  const db::TSQLTimeStamp back = db::VarToSQLTimeStamp(store.GetFieldValue(ts, first.data()));
  EXPECT_EQ(back.Year, 2024);
  EXPECT_EQ(back.Fractions, 5u);
  EXPECT_EQ(store.CompareFields(first.data(), second.data(), ts, {}), -1);
  EXPECT_EQ(store.CompareFields(second.data(), first.data(), ts, {}), 1);
  EXPECT_EQ(store.CompareFields(first.data(), first.data(), ts, {}), 0);
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

// Decimals must keep each digit, so the results are compared as text and never pass through a
// double.
TEST(FieldValueTest, DecimalsReadWriteAndCompare) {
  testing::TestStore store({{u"N", dtFMTBCD}});
  store.Open();
  const TFieldDesc& n = *store.FieldByName(u"N");
  std::vector<Byte> record = store.makeRecord({});
  struct Case {
    rtl::Variant value;
    const char16_t* text;
  };
  // The values come in as text, decimal, integer and double. The one with 30 digits before the
  // point is far beyond the 15 to 17 digits a double can carry.
  const Case cases[] = {
      {rtl::Variant(u"12.345"), u"12.345"},
      {db::VarFMTBcdCreate(u"-0.001"), u"-0.001"},
      {rtl::Variant(u"123456789012345678901234567890.125"), u"123456789012345678901234567890.125"},
      {rtl::Variant(42), u"42"},
      {rtl::Variant(2.5), u"2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.text));
    store.PutFieldAsVariant(n, record.data(), c.value);
    const rtl::Variant back = store.GetFieldValue(n, record.data());
    // Whatever type was put, the field gives back a decimal variant.
    EXPECT_TRUE(db::VarIsFMTBcd(back));
    EXPECT_EQ(db::BcdToStr(db::VarToBcd(back)), c.text);
  }
  // Text that is no number raises the decimal library's own exception, not the EConvertError of
  // the integer fields.
  EXPECT_THROW(store.PutFieldAsVariant(n, record.data(), rtl::Variant(u"twelve")), db::EBcdException);

  struct Order {
    const char16_t* first;
    const char16_t* second;
    Integer expected;
  };
  // The pairs catch comparisons done the wrong way: -2 against -10 fails when signs are ignored,
  // and 1 against 1.00 when digits are compared without their scale. The last pair would be equal
  // as doubles, since both round to 1e20.
  const Order orders[] = {{u"0.5", u"0.25", 1},  {u"-0.5", u"0.25", -1}, {u"1", u"1.00", 0},
                          {u"-2", u"-10", 1},    {u"0.1", u"-0.9", 1},   {u"-0.75", u"-0.75", 0},
                          {u"99999999999999999999.5", u"99999999999999999999.25", 1}};
  for (const Order& o : orders) {
    const db::TBcd a = db::StrToBcd(o.first);
    const db::TBcd b = db::StrToBcd(o.second);
    // The comparison takes the address of a slot, and a decimal slot has the layout of TBcd, so
    // the structures can be passed as they are.
    EXPECT_EQ(store.CompareBufValues(reinterpret_cast<const Byte*>(&a), dtFMTBCD, reinterpret_cast<const Byte*>(&b),
                                     dtFMTBCD, 0, false, {}),
              o.expected)
        << rtl::StringToUTF8(o.first) << " / " << rtl::StringToUTF8(o.second);
  }

  // A text key against a decimal compares the decimal's text.
  const db::TBcd stored = db::StrToBcd(u"12.5");
  const char key[] = "12.5";
  EXPECT_EQ(store.CompareBufValues(reinterpret_cast<const Byte*>(key), dtAStr, reinterpret_cast<const Byte*>(&stored),
                                   dtFMTBCD, 0, false, {}),
            0);
  store.FreeComplexFields(record.data(), true);
}

TEST(FieldValueTest, ExtendedReadsWritesAndComparesInTenByteSlots) {
  testing::TestStore store({{u"E", dtExtended}, {u"AFTER", dtInt32}});
  store.Open();
  const TFieldDesc& e = *store.FieldByName(u"E");
  const TFieldDesc& after = *store.FieldByName(u"AFTER");
  std::vector<Byte> record = store.makeRecord({});
  // The neighbour is filled first so that it can act as a guard: any byte written past the ten of
  // the slot would change the 77.
  store.PutFieldAsVariant(after, record.data(), rtl::Variant(77));
  const double values[] = {0.0, -1.5, 1e300, 3.25};
  for (const double value : values) {
    store.PutFieldAsVariant(e, record.data(), rtl::Variant(value));
    // Each double converts to the extended format and back without loss, so exact equality holds,
    // even for 1e300.
    EXPECT_EQ(store.GetFieldValue(e, record.data()).AsDouble(), value);
  }
  // Writing the value never spills into the next field.
  EXPECT_EQ(store.GetFieldValue(after, record.data()).AsInteger(), 77);

  Byte a[rtl::kExtendedSize];
  Byte b[rtl::kExtendedSize];
  WriteExtendedSlot(a, 1.0L);
  // Next to 1.0 an extended value moves in steps of about 1.1e-19 and a double in steps of about
  // 2.2e-16, so adding 1e-18 is kept only in the wider format. Comparing through doubles would
  // give 0.
  WriteExtendedSlot(b, 1.0L + 1e-18L);  // equal as doubles, apart as extended values
  EXPECT_EQ(store.CompareBufValues(a, dtExtended, b, dtExtended, 0, false, {}), -1);
  EXPECT_EQ(store.CompareBufValues(b, dtExtended, a, dtExtended, 0, false, {}), 1);
  EXPECT_EQ(store.CompareBufValues(a, dtExtended, a, dtExtended, 0, false, {}), 0);
}

}  // namespace
}  // namespace velmora::dac
