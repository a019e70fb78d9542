/*
 * Pins down the behaviour of Variant: type codes, conversions, operators, comparison, arrays,
 * references, object handles and custom types. Most tests run a table through expectVariant, which
 * demands the same type as well as the same value. Later tests cover storage that is shared or
 * reused: copies must keep their value whatever happens to another holder. The fast-path tests run
 * an operation directly and again through by-reference operands, then compare the outcomes, errors
 * included.
 */
#include "platform/rtl/Variant.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

std::string show(const Variant& v) {
  try {
    // Not every kind has a text form. Where VarToStr raises, for instance for an array, the type
    // name alone has to do, so that building a failure message never fails a test itself.
    return StringToUTF8(VarTypeAsText(v.VarType()) + u" " + VarToStr(v));
  } catch (const Exception&) {
    return StringToUTF8(VarTypeAsText(v.VarType()));
  }
}

// Same type and same value.
void expectVariant(const Variant& actual, const Variant& expected, const std::string& context) {
  // The types are checked separately because VarSameValue is about values, and an Integer 1 equals
  // a Double 1.0. Comparing the names makes a mismatch readable.
  EXPECT_EQ(VarTypeAsText(actual.VarType()), VarTypeAsText(expected.VarType())) << context;
  EXPECT_TRUE(VarSameValue(actual, expected)) << context << ": " << show(actual) << " vs " << show(expected);
}

// Restores the process-wide settings that a test changes.
class VariantLocale : public ::testing::Test {
 protected:
  void TearDown() override {
    FormatSettings() = saved_;
    SetACP(savedCodePage_);
    SetLocaleName(savedLocale_);
  }
  // These initialisers run when the fixture is constructed, before the test body, so they hold the
  // settings from before any change. Each test gets a fresh fixture.
  TFormatSettings saved_ = FormatSettings();
  Cardinal savedCodePage_ = GetACP();
  std::string savedLocale_ = LocaleName();
};

TEST(VariantTypes, CodesFollowTheValueKinds) {
  struct Case {
    Variant value;
    TVarType expected;
  };
  // The codes are written as numbers and not as the named constants, so an altered constant is
  // noticed. The flags combine with the element type: 0x200C is an array of Variants (0x2000 with
  // 12), and 0x400C a reference to a Variant.
  const Case cases[] = {
      {Variant(), 0},
      {Null(), 1},
      {Variant(short{1}), 2},
      {Variant(1), 3},
      {Variant(1.5f), 4},
      {Variant(1.5), 5},
      {Variant(Currency::FromRaw(1)), 6},
      {Variant::FromDate(1), 7},
      {Variant::FromOleStr(u"x"), 8},
      {Variant::FromError(5), 10},
      {Variant(true), 11},
      {Variant(static_cast<signed char>(1)), 16},
      {Variant(std::uint8_t{1}), 17},
      {Variant(std::uint16_t{1}), 18},
      {Variant(1u), 19},
      {Variant(Int64{1}), 20},
      {Variant(UInt64{1}), 21},
      {Variant(IntToStr(1)), 258},
      {Variant::FromAnsiString("x"), 256},
      {Variant::FromObject(nullptr), 0x49},
      {VarArrayCreate({0, 1}, varVariant), 0x200C},
      {VarArrayCreate({0, 1}, varByte), 0x2011},
      {Variant::ByRef(std::make_shared<Variant>(1)), 0x400C},
  };
  for (const auto& c : cases) EXPECT_EQ(VarType(c.value), c.expected) << show(c.value);
  EXPECT_EQ(VarTypeAsText(varUString), u"UnicodeString");
  struct Kind {
    Variant value;
    bool ordinal, floating, text;
  };
  // Currency counts as floating although it is stored as a scaled integer, and a date is not
  // numeric. The by-reference row is judged by the text it points to.
  const Kind kinds[] = {
      {Variant(true), true, false, false},
      {Variant(UInt64{1}), true, false, false},
      {Variant(1.5f), false, true, false},
      {Variant(Currency::FromRaw(1)), false, true, false},
      {Variant::FromDate(1), false, false, false},
      {Variant::FromAnsiString("a"), false, false, true},
      {Variant::ByRef(std::make_shared<Variant>(u"a")), false, false, true},
      {Null(), false, false, false},
  };
  for (const auto& k : kinds) {
    EXPECT_EQ(VarIsOrdinal(k.value), k.ordinal) << show(k.value);
    EXPECT_EQ(VarIsFloat(k.value), k.floating) << show(k.value);
    // Numeric is exactly ordinal or floating, so the table needs no column of its own for it.
    EXPECT_EQ(VarIsNumeric(k.value), k.ordinal || k.floating) << show(k.value);
    EXPECT_EQ(VarIsStr(k.value), k.text) << show(k.value);
  }
  EXPECT_EQ(VarTypeAsText(varArray | varByte), u"Array Byte");
}

TEST_F(VariantLocale, ConversionsFollowTheOriginalRules) {
  struct Case {
    Variant source;
    TVarType type;
    Variant expected;
  };
  // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Currency
  // counts in ten-thousandths, so raw 25000 is 2.5 and also becomes 2. True is -1 as a number, yet
  // any nonzero number reads as True. The Single 0.1 is widened before it is written, which
  // exposes its inexact digits.
  const Case cases[] = {
      {Variant(true), varInteger, Variant(-1)},
      {Variant(false), varInteger, Variant(0)},
      {Variant(true), varUString, Variant(u"True")},
      {Variant(2.5), varInteger, Variant(2)},
      {Variant(3.5), varInteger, Variant(4)},
      {Variant(-2.5), varInteger, Variant(-2)},
      {Variant(Currency::FromRaw(25000)), varInteger, Variant(2)},
      {Variant(Currency::FromRaw(35000)), varInt64, Variant(Int64{4})},
      {Variant(u"12"), varInteger, Variant(12)},
      {Variant(u" $1F"), varInteger, Variant(31)},
      {Variant(u"2.5"), varInteger, Variant(2)},
      {Variant(u"1.5"), varDouble, Variant(1.5)},
      {Variant(u"12.34"), varCurrency, Variant(Currency::FromRaw(123400))},
      {Variant(u"true"), varBoolean, Variant(true)},
      {Variant(u"0"), varBoolean, Variant(false)},
      {Variant(3.0), varBoolean, Variant(true)},
      {Variant(255), varByte, Variant(std::uint8_t{255})},
      {Variant(Int64{1} << 40), varUInt64, Variant(UInt64{1} << 40)},
      {Variant(12), varUString, Variant(u"12")},
      {Variant(1.5), varOleStr, Variant::FromOleStr(u"1.5")},
      {Variant(0.1f), varUString, Variant(u"0.100000001490116")},
      {Variant(0.5f), varUString, Variant(u"0.5")},
      {Variant(Currency::FromRaw(123400)), varUString, Variant(u"12.34")},
      {Variant(u"\u0219"), varString, Variant::FromAnsiString("\xC8\x99")},  // the UTF-8 ANSI page
      {Null(), varUString, Variant(u"")},
      {Variant(), varInteger, Variant(0)},
      {Variant(45000.25), varDate, Variant::FromDate(45000.25)},
      {Variant::FromDate(45000.25), varDouble, Variant(45000.25)},
      {Variant(1.5), varCurrency, Variant(Currency::FromRaw(15000))},
  };
  for (const auto& c : cases) expectVariant(VarAsType(c.source, c.type), c.expected, show(c.source) + " -> " + std::to_string(c.type));

  SetACP(1250);
  expectVariant(VarAsType(Variant(u"\u0103"), varString), Variant::FromAnsiString("\xE3"), "text to page 1250");
  expectVariant(VarAsType(Variant::FromAnsiString("\xE3"), varUString), Variant(u"\u0103"), "page 1250 to text");

  // The separator governs both directions: text is read with it and numbers are written with it.
  // The point is then no longer accepted in a number, as the last line checks.
  FormatSettings().DecimalSeparator = u',';
  expectVariant(VarAsType(Variant(u"1,5"), varDouble), Variant(1.5), "locale text to double");
  expectVariant(VarAsType(Variant(2.25), varUString), Variant(u"2,25"), "double to locale text");
  EXPECT_THROW(VarAsType(Variant(u"1.5"), varDouble), EVariantTypeCastError);
}

TEST_F(VariantLocale, DatesTurnIntoTextAndBackByTheSettings) {
  // A reference to the live settings and not a copy, so the assignments below affect the
  // conversions at once.
  TFormatSettings& settings = FormatSettings();
  settings.DateSeparator = u'.';
  settings.ShortDateFormat = u"dd.MM.yyyy";
  settings.LongTimeFormat = u"hh:nn:ss";
  const TDateTime noon = EncodeDate(2024, 3, 5) + 0.5;
  EXPECT_EQ(VarToStr(Variant::FromDate(noon)), u"05.03.2024 12:00:00");
  // A date at midnight is written without a time part, unlike noon above.
  EXPECT_EQ(VarToStr(Variant::FromDate(EncodeDate(2024, 3, 5))), u"05.03.2024");
  expectVariant(VarAsType(Variant(u"05.03.2024 12:00:00"), varDate), Variant::FromDate(noon), "text to date");
  EXPECT_EQ(VarToDateTime(Variant(u"05.03.2024")), EncodeDate(2024, 3, 5));
  // The text fits the format but 31 February does not exist, so the conversion is refused and not
  // moved into March.
  EXPECT_THROW(VarToDateTime(Variant(u"31.02.2024")), EVariantTypeCastError);
  // The text is read as a date, midnight of the same day, which lies half a day before noon.
  EXPECT_EQ(VarCompareValue(Variant::FromDate(noon), Variant(u"05.03.2024")), vrGreaterThan);
  expectVariant(Variant::FromDate(noon) + Variant(u"1"), Variant::FromDate(noon + 1), "a date stays a date");
}

TEST_F(VariantLocale, TextsCompareByTheLocale) {
  SetLocaleName("en_US");
  EXPECT_EQ(VarCompareValue(Variant(u"\u00E4"), Variant(u"b")), vrLessThan);
  EXPECT_EQ(VarCompareValue(Variant(u"b"), Variant::FromAnsiString("b")), vrEqual);
  EXPECT_NE(VarCompareValue(Variant(u"a"), Variant(u"A")), vrEqual);
}

TEST(VariantConversions, RefuseWhatDoesNotFit) {
  struct Case {
    Variant source;
    TVarType type;
    bool overflow;  // else a type cast error
  };
  // Two kinds of refusal are kept apart. A number outside the target range overflows, such as 1e39
  // for a Single or -1 for a UInt64. A source that does not read as the target at all is a type
  // cast error. Null belongs to the second group for numbers and Boolean, although it turns into
  // an empty text.
  const Case cases[] = {
      {Variant(3e9), varInteger, true},
      {Variant(Int64{3000000000}), varInteger, true},
      {Variant(-1), varUInt64, true},
      {Variant(256), varByte, true},
      {Variant(-129), varShortInt, true},
      {Variant(1e39), varSingle, true},
      {Variant(1e300), varCurrency, true},
      {Variant(u"abc"), varInteger, false},
      {Variant(u"inf"), varDouble, false},
      {Variant(u"x"), varBoolean, false},
      {Null(), varInteger, false},
      {Null(), varBoolean, false},
      {Null(), varDouble, false},
      {VarArrayOf({1, 2}), varInteger, false},
      {Variant::FromObject(nullptr), varInteger, false},
      {Variant::FromError(1), varDouble, false},
  };
  for (const auto& c : cases) {
    if (c.overflow) {
      EXPECT_THROW(VarAsType(c.source, c.type), EVariantOverflowError) << show(c.source);
    } else {
      EXPECT_THROW(VarAsType(c.source, c.type), EVariantTypeCastError) << show(c.source);
    }
  }
  try {
    Variant(3e9).AsInteger();
    // Reached only when nothing was thrown; without it a missing exception would pass unnoticed.
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), u"Could not convert variant of type (Double) into type (Integer)");
  }
  EXPECT_EQ(VarToStr(Null()), u"");
  // The default stands in for Null, where plain VarToStr gives an empty text.
  EXPECT_EQ(VarToStrDef(Null(), u"-"), u"-");
  EXPECT_EQ(Null().AsString(), u"");
}

enum class Op { Add, Sub, Mul, Div, IntDiv, Mod, And, Or, Xor, Shl, Shr };

Variant apply(Op op, const Variant& a, const Variant& b) {
  // There is no default label, so a compiler that checks switches can report an Op added without a
  // case. The return after the switch covers values outside the enumeration.
  switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    case Op::Div: return a / b;
    case Op::IntDiv: return VarIntDiv(a, b);
    case Op::Mod: return VarMod(a, b);
    case Op::And: return VarAnd(a, b);
    case Op::Or: return VarOr(a, b);
    case Op::Xor: return VarXor(a, b);
    case Op::Shl: return VarShl(a, b);
    case Op::Shr: return VarShr(a, b);
  }
  return Variant();
}

// Null on either side makes the result Null, even when the other side is a text, whereas Empty
// acts as 0 or as an empty text. The logical operators stay Boolean when both sides are Boolean or
// read as such, and otherwise work on bits: True with 6 is -1 and 6, which gives 6. A shift count
// for an Integer is taken modulo 32, so 1 shifted left by 33 is 2, and a right shift fills with
// zeros, so -1 shifted by 28 is 15.
TEST(VariantOperators, PromoteConcatenateAndPropagateNull) {
  struct Case {
    Variant a;
    Op op;
    Variant b;
    Variant expected;
  };
  const Variant date = Variant::FromDate(45000.5);
  // An overflowing sum moves to the next wider type: 2147483647 + 1 becomes an Int64, and the
  // highest Int64 plus 1 a UInt64. Currency products are scaled back: 15000 * 15000 / 10000 is
  // 22500, or 1.5 * 1.5 = 2.25. A date minus a date is a plain number, a date minus a number a
  // date. IntDiv rounds its operands first, so 7.6 counts as 8 and gives 4, and it cuts towards
  // zero, so -7 by 2 is -3.
  const Case cases[] = {
      {Variant(1), Op::Add, Variant(2), Variant(3)},
      {Variant(u"a"), Op::Add, Variant(u"b"), Variant(u"ab")},
      {Variant::FromAnsiString("a"), Op::Add, Variant::FromAnsiString("b"), Variant::FromAnsiString("ab")},
      {Variant(u"1"), Op::Add, Variant(2), Variant(3)},
      {Variant(2), Op::Add, Variant(u"0.5"), Variant(2.5)},
      {Variant(2147483647), Op::Add, Variant(1), Variant(Int64{2147483648})},
      {Variant(Int64{9223372036854775807}), Op::Add, Variant(1), Variant(UInt64{9223372036854775808ull})},
      {Variant(1), Op::Add, Variant(2.5), Variant(3.5)},
      {Variant(Currency::FromRaw(15000)), Op::Add, Variant(1), Variant(Currency::FromRaw(25000))},
      {Variant(Currency::FromRaw(15000)), Op::Mul, Variant(Currency::FromRaw(15000)), Variant(Currency::FromRaw(22500))},
      {date, Op::Add, Variant(1), Variant::FromDate(45001.5)},
      {date, Op::Sub, Variant(0.5), Variant::FromDate(45000)},
      {date, Op::Sub, Variant::FromDate(45000), Variant(0.5)},
      {Variant(true), Op::Add, Variant(true), Variant(-2)},
      {Variant(7), Op::Sub, Variant(10), Variant(-3)},
      {Variant(6), Op::Mul, Variant(7), Variant(42)},
      {Variant(7), Op::Div, Variant(2), Variant(3.5)},
      {Variant(7), Op::IntDiv, Variant(2), Variant(3)},
      {Variant(-7), Op::IntDiv, Variant(2), Variant(-3)},
      {Variant(-7), Op::Mod, Variant(3), Variant(-1)},
      {Variant(7.6), Op::IntDiv, Variant(2), Variant(Int64{4})},
      {Variant(true), Op::And, Variant(false), Variant(false)},
      {Variant(true), Op::Or, Variant(false), Variant(true)},
      {Variant(true), Op::Xor, Variant(true), Variant(false)},
      {Variant(true), Op::And, Variant(u"true"), Variant(true)},
      {Variant(12), Op::And, Variant(10), Variant(8)},
      {Variant(12), Op::Or, Variant(3), Variant(15)},
      {Variant(5), Op::Xor, Variant(3), Variant(6)},
      {Variant(true), Op::And, Variant(6), Variant(6)},
      {Variant(1), Op::Shl, Variant(4), Variant(16)},
      {Variant(1), Op::Shl, Variant(33), Variant(2)},
      {Variant(-1), Op::Shr, Variant(28), Variant(15)},
      {Variant(Int64{1}), Op::Shl, Variant(40), Variant(Int64{1} << 40)},
      {Null(), Op::Add, Variant(1), Null()},
      {Variant(1), Op::Mul, Null(), Null()},
      {Null(), Op::And, Variant(true), Null()},
      {Variant(u"x"), Op::Add, Null(), Null()},
      {Variant(), Op::Add, Variant(1), Variant(1)},
      {Variant(), Op::Add, Variant(u"a"), Variant(u"a")},
  };
  for (const auto& c : cases) {
    // The number after op is the position of the operator in the enumeration, counted from 0.
    expectVariant(apply(c.op, c.a, c.b), c.expected, show(c.a) + " op" + std::to_string(static_cast<int>(c.op)) + " " + show(c.b));
  }

  expectVariant(-Variant(5), Variant(-5), "negate");
  // 2147483648 is one more than the highest Integer, so the result has to widen.
  expectVariant(-Variant(std::numeric_limits<Integer>::min()), Variant(Int64{2147483648}), "negate widens");
  expectVariant(-Variant::FromDate(2), Variant::FromDate(-2), "negate a date");
  expectVariant(-Null(), Null(), "negate Null");
  expectVariant(VarNot(Variant(true)), Variant(false), "not Boolean");
  // On a number the operator flips bits, and 0 with all bits flipped is -1. On a Boolean, as
  // above, it is logical.
  expectVariant(VarNot(Variant(0)), Variant(-1), "not integer");
  expectVariant(VarNot(Null()), Null(), "not Null");
}

TEST(VariantOperators, RaiseTheOriginalErrors) {
  EXPECT_THROW(VarIntDiv(1, 0), EDivByZero);
  EXPECT_THROW(VarMod(1, 0), EDivByZero);
  // Integer and real division report a zero divisor differently: VarIntDiv and VarMod raise
  // EDivByZero, while the slash always divides as real numbers and raises EZeroDivide, or
  // EInvalidOp for 0 by 0.
  EXPECT_THROW(Variant(1) / Variant(0), EZeroDivide);
  EXPECT_THROW(Variant(0.0) / Variant(0), EInvalidOp);
  EXPECT_THROW(Variant(u"abc") + Variant(1), EVariantTypeCastError);
  // Arrays and objects are rejected as operands outright, which is another error than a text that
  // fails to convert.
  EXPECT_THROW(VarArrayOf({1}) + Variant(1), EVariantInvalidOpError);
  EXPECT_THROW(Variant::FromObject(nullptr) * Variant(1), EVariantInvalidOpError);
  try {
    VarArrayOf({1}) - Variant(1);
    FAIL();
  } catch (const EVariantInvalidOpError& e) {
    EXPECT_EQ(e.Message(), u"Invalid variant operation");
  }
}

TEST(VariantComparison, NullSortsFirstAndTextMeetsNumbers) {
  struct Case {
    Variant a;
    Variant b;
    TVariantRelationship expected;
  };
  // Held in a constant so that one row can compare an array with itself. Arrays are equal by
  // identity: a second array with the same content gives vrNotEqual.
  const Variant array = VarArrayOf({1});
  // When a text meets a number the numbers decide: 10 is greater than 9, though as texts it would
  // sort first. The highest UInt64 and -1 share the same 64 bits, so that row fails if both are
  // compared as signed values. Empty equals both 0 and an empty text, yet Null sorts before all
  // three.
  const Case cases[] = {
      {Null(), Null(), vrEqual},
      {Null(), Variant(1), vrLessThan},
      {Variant(u""), Null(), vrGreaterThan},
      {Null(), Variant(), vrLessThan},
      {Variant(1), Variant(1.0), vrEqual},
      {Variant(2), Variant(1.5), vrGreaterThan},
      {Variant(u"a"), Variant(u"b"), vrLessThan},
      {Variant(u"10"), Variant(9), vrGreaterThan},
      {Variant(), Variant(0), vrEqual},
      {Variant(), Variant(u""), vrEqual},
      {Variant(true), Variant(-1), vrEqual},
      {Variant(true), Variant(u"True"), vrEqual},
      {Variant(Currency::FromRaw(15000)), Variant(1.5), vrEqual},
      {Variant(UInt64{18446744073709551615ull}), Variant(Int64{-1}), vrGreaterThan},
      {Variant::FromDate(2), Variant(2), vrEqual},
      {array, array, vrEqual},
      {array, VarArrayOf({1}), vrNotEqual},
  };
  for (const auto& c : cases) EXPECT_EQ(VarCompareValue(c.a, c.b), c.expected) << show(c.a) << " vs " << show(c.b);

  // Null equals itself here, unlike in SQL, where comparing two nulls gives no true result.
  EXPECT_TRUE(Null() == Null());
  EXPECT_FALSE(Null() == Variant(0));
  EXPECT_TRUE(Null() != Variant(0));
  EXPECT_TRUE(Null() < Variant(0));
  EXPECT_TRUE(Variant(2) >= Variant(u"2"));
  EXPECT_TRUE(Variant(1) <= Variant(2));
  // Arrays can be tested for equality but have no order, so asking for one raises. The cast to
  // void marks the unused result as intended.
  EXPECT_THROW((void)(array < VarArrayOf({1})), EVariantInvalidOpError);
  EXPECT_THROW((void)(Variant(u"abc") < Variant(1)), EVariantTypeCastError);
}

TEST(VariantArrays, BoundsElementsAndTypedStores) {
  // Bounds come as pairs of low and high, both inclusive, so this array has the five indexes 1 to
  // 5.
  Variant a = VarArrayCreate({1, 5}, varInteger);
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 5);
  expectVariant(VarArrayGet(a, {3}), Variant(0), "typed default");
  // A store converts to the element type of the array, so the text 7 is read back as an Integer.
  VarArrayPut(a, Variant(u"7"), {3});
  expectVariant(VarArrayGet(a, {3}), Variant(7), "text stored as integer");
  EXPECT_THROW(VarArrayGet(a, {0}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(a, {6}), EVariantBadIndexError);
  // The number of indexes must match the number of dimensions, even when each index would be
  // within bounds.
  EXPECT_THROW(VarArrayGet(a, {1, 1}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayLowBound(a, 2), EVariantBadIndexError);

  // Two dimensions, 0 to 1 and 10 to 12. Dimension numbers count from 1, so dimension 2 ends at
  // 12.
  Variant grid = VarArrayCreate({0, 1, 10, 12}, varVariant);
  EXPECT_EQ(VarArrayDimCount(grid), 2);
  EXPECT_EQ(VarArrayHighBound(grid, 2), 12);
  VarArrayPut(grid, Variant(u"x"), {1, 12});
  VarArrayPut(grid, Null(), {0, 10});
  expectVariant(VarArrayGet(grid, {1, 12}), Variant(u"x"), "2-D element");
  EXPECT_TRUE(VarIsNull(VarArrayGet(grid, {0, 10})));
  // An element of a Variant array that was never written is Empty, which differs from the Null
  // stored at the other index.
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(grid, {1, 10})));

  const Variant values = VarArrayOf({1, Null(), u"z"});
  EXPECT_EQ(VarArrayHighBound(values, 1), 2);
  EXPECT_TRUE(VarIsNull(VarArrayGet(values, {1})));

  // Refused are no bounds at all, a low bound without its high bound, and a high bound more than
  // one below the low one.
  for (const auto& bounds : {std::vector<Integer>{}, {1}, {5, 3}}) {
    EXPECT_THROW(VarArrayCreate(bounds, varInteger), EVariantArrayCreateError);
  }
  EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantArrayCreateError);
  expectVariant(VarArrayGet(VarArrayCreate({0, 0}, varDate), {0}), Variant::FromDate(0), "date default");
  // A high bound exactly one below the low bound is allowed and gives an array without elements.
  EXPECT_EQ(VarArrayHighBound(VarArrayCreate({3, 2}, varByte), 1), 2);  // an empty array
}

TEST(VariantArrays, CopiesShareUntilWrittenAndRefusedStoresChangeNothing) {
  Variant original = VarArrayOf({1, 2, 3});
  const Variant copy = original;
  // The copy shares the elements up to this point, so the write has to separate the two first.
  VarArrayPut(original, Variant(9), {0});
  expectVariant(VarArrayGet(original, {0}), Variant(9), "written");
  expectVariant(VarArrayGet(copy, {0}), Variant(1), "copy untouched");

  Variant typed = VarArrayCreate({0, 1}, varInteger);
  // Keeping a second holder shows that a store which fails in conversion leaves both the array and
  // its copy as they were.
  const Variant typedCopy = typed;
  EXPECT_THROW(VarArrayPut(typed, Variant(u"x"), {0}), EVariantTypeCastError);
  EXPECT_THROW(VarArrayPut(typed, Variant(3e9), {0}), EVariantOverflowError);
  expectVariant(VarArrayGet(typed, {0}), Variant(0), "refused store");
  expectVariant(VarArrayGet(typedCopy, {0}), Variant(0), "refused store on the copy");
}

// The writer learns that the reader's copy is gone only through the array's holder count;
// under ThreadSanitizer an in-place write that does not acquire that count is a race.
TEST(VariantArrays, AWriteAfterAnotherThreadDroppedItsCopyIsOrderedAfterItsReads) {
  Variant array = VarArrayOf({1, 2, 3});
  Variant seen;
  // The capture makes its copy on this thread before the reader starts, so the array has two
  // holders from the outset.
  std::thread reader([copy = Variant(array), &seen]() mutable {
    seen = VarArrayGet(copy, {0});
    // Gives the reader's hold back while the other thread may be about to write.
    copy = Unassigned();
  });
  // Makes it likely, but not certain, that the reader is done first and the write happens in
  // place. The expected values are the same in either order.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  VarArrayPut(array, 7, {0});
  reader.join();
  // seen is an ordinary variable filled by the reader, so it may be read only after the join.
  EXPECT_EQ(seen.AsInteger(), 1);
  EXPECT_EQ(VarArrayGet(array, {0}).AsInteger(), 7);
}

TEST(VariantArrays, RedimKeepsElementsAndLockGivesBytes) {
  Variant a = VarArrayOf({1, 2, 3});
  // The argument is the new high bound and not a length: indexes 0 to 2 become 0 to 4, and the
  // added elements are Empty.
  VarArrayRedim(a, 4);
  EXPECT_EQ(VarArrayHighBound(a, 1), 4);
  expectVariant(VarArrayGet(a, {2}), Variant(3), "kept on growth");
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(a, {4})));
  // A high bound of 0 leaves a single element, so index 1 is now out of bounds.
  VarArrayRedim(a, 0);
  expectVariant(VarArrayGet(a, {0}), Variant(1), "kept on shrink");
  EXPECT_THROW(VarArrayGet(a, {1}), EVariantBadIndexError);

  Variant bytes = VarArrayCreate({0, 3}, varByte);
  // Lock gives direct access to the element bytes. The pointer is for use until the matching
  // unlock, and the copy below fills the four elements exactly.
  auto* data = static_cast<std::uint8_t*>(VarArrayLock(bytes));
  std::memcpy(data, "\x01\x02\xFE\xFF", 4);
  // Resizing could move the storage under the pointer handed out, so it is refused for as long as
  // the lock is held.
  EXPECT_THROW(VarArrayRedim(bytes, 10), EVariantArrayLockedError);
  VarArrayUnlock(bytes);
  // Locks are counted, and an unlock without a lock raises instead of taking the count below zero.
  EXPECT_THROW(VarArrayUnlock(bytes), EVariantNotImplError);
  expectVariant(VarArrayGet(bytes, {3}), Variant(std::uint8_t{255}), "locked write");
  EXPECT_THROW(VarArrayPut(bytes, Variant(256), {0}), EVariantOverflowError);
  VarArrayRedim(bytes, 5);
  expectVariant(VarArrayGet(bytes, {2}), Variant(std::uint8_t{254}), "byte kept");
}

TEST(VariantArrays, MovedFromValuesAreEmpty) {
  Variant text(u"abc");
  Variant taken = std::move(text);
  EXPECT_TRUE(VarIsEmpty(text));  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(VarToStr(text), u"");
  Variant array = VarArrayOf({1});
  // Moving into a Variant that already holds a text must replace that text and leave the source
  // Empty, as on construction.
  taken = std::move(array);
  EXPECT_TRUE(VarIsEmpty(array));  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(VarArrayHighBound(taken, 1), 0);
}

TEST(VariantByReference, WritesReachTheCallersArray) {
  auto cell = std::make_shared<Variant>(VarArrayOf({1, 2}));
  Variant ref = Variant::ByRef(cell);
  EXPECT_EQ(VarType(ref), varByRef | varVariant);
  EXPECT_TRUE(VarIsArray(ref));
  EXPECT_EQ(VarArrayHighBound(ref, 1), 1);
  // The write goes through the reference into the cell. The array is not copied first, which is
  // what separates a reference from an ordinary Variant copy.
  VarArrayPut(ref, Variant(u"new"), {1});
  expectVariant(VarArrayGet(*cell, {1}), Variant(u"new"), "caller sees the write");
  const Variant copyOfRef = ref;
  *cell = Variant(5);
  // Copying a reference copies the link and not the content, so the value assigned to the cell
  // after the copy is seen here.
  expectVariant(VarAsType(copyOfRef, varInteger), Variant(5), "a copy reads the same cell");
  EXPECT_EQ(copyOfRef.RefVariant(), cell);
}

TEST(VariantByReference, HolderKeepsOneReference) {
  const Ref<TInterfacedObject> object(new TInterfacedObject);
  {
    const Variant holder = Variant::FromRef(object.get());
    EXPECT_EQ(VarType(holder), varByRef);
    EXPECT_EQ(object->RefCount(), 2);
    const Variant copy = holder;
    // Copies of the Variant share one holder, so the object's count stays at 2: one for the local
    // Ref and one for all copies together.
    EXPECT_EQ(object->RefCount(), 2);
    EXPECT_EQ(copy.RefObject(), object.get());
    EXPECT_TRUE(holder == copy);
    EXPECT_THROW(holder.AsInteger(), EVariantTypeCastError);
  }
  // The holder gave its reference back once the last of its copies was gone.
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_TRUE(VarIsNull(Variant::FromRef(nullptr)));
  EXPECT_EQ(Variant(1).RefObject(), nullptr);
}

TEST(VariantObjects, HandleReadsNullptrOnceTheObjectIsFreed) {
  auto object = std::make_unique<TObject>();
  const Variant v = Variant::FromObject(object.get());
  EXPECT_EQ(VarType(v), varObject);
  EXPECT_EQ(v.AsObject(), object.get());
  EXPECT_TRUE(v == Variant::FromObject(object.get()));
  EXPECT_THROW(v.AsInt64(), EVariantTypeCastError);
  object.reset();
  EXPECT_EQ(v.AsObject(), nullptr);
  // A new object may well be placed at the address just freed. The old handle must not come to
  // mean this one, so it cannot rest on the address alone.
  auto later = std::make_unique<TObject>();
  EXPECT_EQ(v.AsObject(), nullptr);
  EXPECT_EQ(Variant::FromObject(nullptr).AsObject(), nullptr);
}

TEST(VariantAppend, ExtendsASoleTextInPlaceAndOtherwiseAdds) {
  Variant s = String(u"ab");
  // The address serves as the proof: if it is unchanged after an append, the text grew where it
  // was and no new one was made.
  const String* storage = s.TextData();
  s += Variant(u"c");
  s += Variant::FromOleStr(u"d");
  EXPECT_EQ(s.TextData(), storage);
  expectVariant(s, Variant(u"abcd"), "appended in place");
  // Here the value being appended is the text that grows, so its characters and length must be
  // taken as they were before the append.
  s += s;
  expectVariant(s, Variant(u"abcdabcd"), "appended to itself");

  // A copy keeps the text it saw.
  const Variant copy = s;
  s += Variant(u"!");
  // With a second holder the text may not grow in place, or the copy would change as well.
  EXPECT_NE(s.TextData(), copy.TextData());
  expectVariant(copy, Variant(u"abcdabcd"), "copy untouched");
  expectVariant(s, Variant(u"abcdabcd!"), "appended after a copy");

  struct Case {
    Variant start;
    Variant value;
    Variant expected;
    const char* what;
  };
  const Case cases[] = {
      {Variant::FromOleStr(u"a"), Variant(u"b"), Variant(u"ab"), "OleStr becomes UnicodeString as with +"},
      {Variant(u"1"), Variant(2), Variant(3), "a text meeting a number adds as a number"},
      {Variant(u"1"), Null(), Null(), "Null propagates"},
      {Variant(2), Variant(3), Variant(5), "numbers add"},
      {Variant(), Variant(u"x"), Variant(u"x"), "Empty takes the text"},
  };
  for (const Case& c : cases) {
    Variant v = c.start;
    v += c.value;
    // The appended result must have the type that a plain sum gives, even where the left side was
    // an OleStr or Empty.
    expectVariant(v, c.expected, c.what);
  }
  Variant number = Variant(1);
  // A value that is not a text has no text storage to point to.
  EXPECT_EQ(number.TextData(), nullptr);
}

// s = s + x reuses freed text buffers: every text keeps what it was made with, whichever
// thread frees it and whichever thread builds the next one.
TEST(VariantSum, TextsBuiltPieceByPieceKeepTheirValues) {
  const Variant x = String(u"x");
  std::vector<Variant> kept;
  Variant s = String();
  for (int i = 1; i <= 300; ++i) {
    s = s + x;
    // Every seventh text stays held while s moves on, so a buffer that is reused too early would
    // show up in kept. With 300 steps this makes 42 copies, of 7 to 294 characters.
    if (i % 7 == 0) kept.push_back(s);
  }
  EXPECT_EQ(s.AsString(), String(300, u'x'));
  for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k].AsString(), String(7 * (k + 1), u'x'));

  // Freed on another thread, then built on both.
  Variant other = s + Variant(u"y");
  std::thread([moved = std::move(other)]() mutable {
    // Frees the text on a thread that did not build it, then builds new ones here that may pick up
    // the freed buffer.
    moved = Variant();
    Variant t = String(u"a");
    for (int i = 0; i < 50; ++i) t = t + Variant(u"b");
    EXPECT_EQ(t.AsString(), u"a" + String(50, u'b'));
  }).join();
  // The original thread builds on from its own text, which must not have been touched by what the
  // other thread freed.
  for (int i = 0; i < 50; ++i) s = s + Variant(u"z");
  EXPECT_EQ(s.AsString(), String(300, u'x') + String(50, u'z'));
  EXPECT_EQ(kept.back().AsString(), String(7 * kept.size(), u'x'));
}

// Sums, in-place appends, copies and releases in a random order over a few Variants, each
// checked against plain texts after every step: a reused buffer never shows another text's
// characters, and a text held twice never changes through one holder.
TEST(VariantSum, MixedSumsCopiesAndReleasesKeepEveryValue) {
  constexpr int kSlots = 5;
  std::vector<Variant> values(kSlots, Variant(String()));
  std::vector<String> expected(kSlots);
  // The seed is fixed, so a failing step comes back at the same place in each run.
  std::mt19937 random(59);
  for (int step = 0; step < 4000; ++step) {
    const auto i = static_cast<std::size_t>(random() % kSlots);
    // Nothing keeps j from being equal to i, so assigning a slot to itself and adding it to itself
    // are covered too.
    const auto j = static_cast<std::size_t>(random() % kSlots);
    // One to three copies of a letter that changes with each step, so characters left over from a
    // recent text stand out.
    const String piece(1 + random() % 3, static_cast<char16_t>(u'a' + step % 26));
    // The values 0 to 5 select an operation and 6 clears the slot. The plain sum has two of the
    // seven values.
    auto operation = random() % 7;
    // Keep the texts short: adding two texts doubles them.
    if (expected[i].size() + expected[j].size() > 2000) operation = 6;
    switch (operation) {
      case 0:
      case 5:
        values[i] = values[i] + Variant(piece);
        expected[i] = expected[i] + piece;
        break;
      case 1:
        values[i] = values[j] + Variant(piece);
        expected[i] = expected[j] + piece;
        break;
      case 2:
        values[i] += Variant(piece);
        expected[i] += piece;
        break;
      case 3:
        values[i] = values[j];
        expected[i] = expected[j];
        break;
      case 4:
        // The left side is given up for reuse. When i and j are the same slot, the right side is
        // that same object, and the sum must still double the text.
        values[i] = std::move(values[i]) + values[j];
        expected[i] = expected[i] + expected[j];
        break;
      default:
        values[i] = Variant(String());
        expected[i].clear();
        break;
    }
    // All slots are checked and not just the one written, because damage to shared text appears in
    // another holder. The assertion stops at the first bad step, before the error can spread.
    for (std::size_t k = 0; k < values.size(); ++k)
      ASSERT_EQ(values[k].AsString(), expected[k]) << "slot " << k << " after step " << step;
  }
}

TEST(VariantMovedSum, ReusesASoleTextAndOtherwiseAddsAsPlusDoes) {
  Variant s = String(u"ab");
  const String* storage = s.TextData();
  // Moving the left operand tells the operator that its text may be taken over. As s is its only
  // holder, the characters are added to the same storage.
  s = std::move(s) + Variant(u"c");
  s = std::move(s) + Variant::FromOleStr(u"d");
  EXPECT_EQ(s.TextData(), storage);
  expectVariant(s, Variant(u"abcd"), "built in one buffer");
  // Both operands are the same object, one of them moved, so the operator must not empty the left
  // side before it has read the right.
  s = std::move(s) + s;
  expectVariant(s, Variant(u"abcdabcd"), "added to itself");
  const Variant chain = Variant(u"x") + Variant(u"y") + Variant(u"z");
  expectVariant(chain, Variant(u"xyz"), "a chain");

  // A copy, or a text that is held twice, keeps what it saw.
  const Variant copy = s;
  // Moving s does not make it the sole holder: copy still shares the text, so the sum needs
  // storage of its own.
  const Variant sum = std::move(s) + Variant(u"!");
  expectVariant(copy, Variant(u"abcdabcd"), "copy untouched");
  expectVariant(sum, Variant(u"abcdabcd!"), "sum after a copy");
  EXPECT_NE(sum.TextData(), copy.TextData());

  struct Case {
    Variant start;
    Variant value;
    const char* what;
  };
  const Case cases[] = {
      {Variant::FromOleStr(u"a"), Variant(u"b"), "OleStr on the left"},
      {Variant(u"1"), Variant(2), "a text meeting a number"},
      {Variant(u"1"), Null(), "Null"},
      {Variant(2), Variant(3), "numbers"},
      {Variant(), Variant(u"x"), "Empty"},
      {Variant(u"a"), Variant::FromAnsiString("b"), "a byte text on the right"},
      {Variant(u"2"), Variant::FromDate(45000.5), "a text meeting a date"},
  };
  for (const Case& c : cases) {
    // A separate copy is given up here, so c.start is still whole for the plain sum that supplies
    // the expected value. The order in which the two arguments are evaluated therefore makes no
    // difference.
    Variant moved = c.start;
    expectVariant(std::move(moved) + c.value, c.start + c.value, c.what);
  }
}

// The exact outcome of an operation: type and bits of the value, or the error raised.
std::string outcomeOf(const std::function<Variant()>& operation) {
  // Everything an operation can do becomes a text, so two runs can be compared with one equality
  // check, whether they return or raise.
  try {
    const Variant v = operation();
    const TVarType t = v.VarType();
    std::string bits;
    if (t == varDouble || t == varSingle || t == varDate) {
      // The bit pattern keeps apart what a comparison would hide: 0.0 and -0.0 differ, and a NaN
      // matches a NaN with the same bits, although NaN is not equal to itself. Widening a Single
      // or a date to Double loses nothing.
      bits = std::to_string(std::bit_cast<std::uint64_t>(VarAsType(v, varDouble).AsDouble()));
    } else if (t == varUInt64) {
      // Handled before the ordinal branch, because a value above the highest Int64 would overflow
      // in the conversion made there.
      bits = std::to_string(v.AsUInt64());
    } else if (VarIsOrdinal(v)) {
      bits = std::to_string(VarAsType(v, varInt64).AsInt64());
    } else {
      bits = StringToUTF8(VarToStr(v));
    }
    return StringToUTF8(VarTypeAsText(t)) + " " + bits;
  } catch (const Exception& e) {
    // The class and the message both count, so two paths that fail in different ways do not pass
    // as equal.
    return StringToUTF8(e.ClassName() + u": " + e.Message());
  }
}

// A by-reference operand skips the same-kind shortcuts, so it shows what the general
// conversion rules give for the same values.
Variant viaGeneralPath(const Variant& v) { return Variant::ByRef(std::make_shared<Variant>(v)); }

TEST(VariantFastPaths, AgreeWithTheGeneralRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Int64 int64Max = std::numeric_limits<Int64>::max();
  const Int64 int64Min = std::numeric_limits<Int64>::min();
  const Integer intMax = std::numeric_limits<Integer>::max();
  const Integer intMin = std::numeric_limits<Integer>::min();
  // The values sit where shortcuts tend to go wrong: the limits of Integer and Int64 with a step
  // beyond, zero divisors, signed zeros, NaN and infinity, and texts that are numbers on one side
  // only. 9007199254740993 is 2^53 + 1, the first whole number a Double cannot hold.
  const std::vector<std::pair<Variant, Variant>> pairs = {
      {Variant(2), Variant(3)},
      {Variant(-7), Variant(2)},
      {Variant(intMax), Variant(1)},
      {Variant(intMin), Variant(1)},
      {Variant(intMin), Variant(-1)},
      {Variant(intMax), Variant(intMax)},
      {Variant(0), Variant(0)},
      {Variant(5), Variant(0)},
      {Variant(Int64{10}), Variant(Int64{3})},
      {Variant(int64Max), Variant(Int64{1})},
      {Variant(int64Min), Variant(Int64{1})},
      {Variant(int64Min), Variant(Int64{-1})},
      {Variant(int64Max), Variant(int64Max)},
      {Variant(Int64{0}), Variant(Int64{0})},
      {Variant(Int64{5}), Variant(7)},
      {Variant(0.1), Variant(0.2)},
      {Variant(1e308), Variant(1e308)},
      {Variant(-0.0), Variant(0.0)},
      {Variant(nan), Variant(1.0)},
      {Variant(inf), Variant(inf)},
      {Variant(1.0), Variant(0.0)},
      {Variant(0.0), Variant(0.0)},
      {Variant(true), Variant(true)},
      {Variant(true), Variant(false)},
      {Variant(false), Variant(false)},
      {Variant(u"abc"), Variant(u"abc")},
      {Variant(u"abc"), Variant(u"abd")},
      {Variant(u"abc"), Variant(u"ABC")},
      {Variant(u""), Variant(u"x")},
      {Variant(u"12"), Variant(u"3")},
      {Variant(u"12"), Variant(u"x")},
      {Variant::FromOleStr(u"ole"), Variant(u"ole")},
      {Variant(u"x"), Variant::FromOleStr(u"y")},
      {Variant(u"1"), Variant(1)},
      {Variant(2), Variant(2.5)},
      {Variant(intMax), Variant(Int64{1})},
      {Variant(intMin), Variant(int64Max)},
      {Variant(Int64{3}), Variant(0)},
      {Variant(int64Max), Variant(1.0)},
      {Variant(Int64{9007199254740993}), Variant(1.0)},
      {Variant(-3), Variant(nan)},
      {Null(), Variant(1)},
      {Variant(), Variant(u"a")},
  };
  using Operation = std::function<Variant(const Variant&, const Variant&)>;
  // Each entry wraps its result in a Variant, so that comparisons go through outcomeOf just like
  // arithmetic. The ordering result becomes an Integer.
  const std::vector<std::pair<std::string, Operation>> operations = {
      {"+", [](const Variant& a, const Variant& b) { return a + b; }},
      {"-", [](const Variant& a, const Variant& b) { return a - b; }},
      {"*", [](const Variant& a, const Variant& b) { return a * b; }},
      {"/", [](const Variant& a, const Variant& b) { return a / b; }},
      {"compare", [](const Variant& a, const Variant& b) { return Variant(int(VarCompareValue(a, b))); }},
      {"<", [](const Variant& a, const Variant& b) { return Variant(a < b); }},
      {"=", [](const Variant& a, const Variant& b) { return Variant(a == b); }},
  };
  for (const auto& [a, b] : pairs) {
    // Plain references rather than structured bindings: the lambdas below capture them.
    for (const auto& named : operations) {
      const std::string& name = named.first;
      const Operation& operation = named.second;
      // Each pair runs in both orders, because a shortcut may look at the left and the right type
      // separately.
      for (const auto& operands : {std::pair{a, b}, std::pair{b, a}}) {
        const Variant& x = operands.first;
        const Variant& y = operands.second;
        const std::string context = show(x) + " " + name + " " + show(y);
        // The two sides differ only in how the operands are passed. A difference in type, bits,
        // error class or message is a failure.
        EXPECT_EQ(outcomeOf([&] { return operation(x, y); }),
                  outcomeOf([&] { return operation(viaGeneralPath(x), viaGeneralPath(y)); }))
            << context;
      }
    }
    // The accessors have shortcuts of their own, so every operand is also read as Integer, Int64,
    // Double and Boolean in both ways.
    for (const Variant& v : {a, b}) {
      const Variant general = viaGeneralPath(v);
      EXPECT_EQ(outcomeOf([&] { return Variant(v.AsInteger()); }),
                outcomeOf([&] { return Variant(general.AsInteger()); })) << show(v);
      EXPECT_EQ(outcomeOf([&] { return Variant(v.AsInt64()); }), outcomeOf([&] { return Variant(general.AsInt64()); }))
          << show(v);
      EXPECT_EQ(outcomeOf([&] { return Variant(v.AsDouble()); }),
                outcomeOf([&] { return Variant(general.AsDouble()); })) << show(v);
      EXPECT_EQ(outcomeOf([&] { return Variant(v.AsBoolean()); }),
                outcomeOf([&] { return Variant(general.AsBoolean()); })) << show(v);
    }
  }
}

// One index into a one-dimensional array of Variants is read without the general walk; read
// through a by-reference Variant, the same array takes the general path. Every index in and
// around the bounds, and arrays the shortcut must leave alone, give the same value or error;
// locking and unlocking agree the same way.
TEST(VariantFastPaths, ArrayReadsAndLocksAgreeWithTheGeneralPath) {
  // Starts at 2, so a read that forgets to subtract the low bound picks the wrong element. Index 4
  // is left unwritten and must read as Empty.
  Variant shifted = VarArrayCreate({2, 4}, varVariant);
  VarArrayPut(shifted, Variant(u"two"), {2});
  VarArrayPut(shifted, Null(), {3});
  // The first three have one dimension of Variants. The others are for the shortcut to pass over:
  // two dimensions, where a single index is an error, typed elements, and a value that is no
  // array.
  const Variant arrays[] = {shifted, VarArrayOf({7, 2.5, u"z"}), VarArrayCreate({0, 0}, varVariant),
                            VarArrayCreate({0, 1, 0, 1}, varVariant), VarArrayCreate({0, 2}, varInteger),
                            VarArrayCreate({0, 2}, varByte), Variant(3)};
  for (const Variant& array : arrays) {
    const Variant general = viaGeneralPath(array);
    // The bounds above lie between 0 and 4, so -1 to 5 goes past both ends of each array.
    for (Integer i = -1; i <= 5; ++i) {
      EXPECT_EQ(outcomeOf([&] { return VarArrayGet(array, {i}); }), outcomeOf([&] { return VarArrayGet(general, {i}); }))
          << show(array) << " at " << i;
    }
    Variant direct = array;
    Variant byRef = viaGeneralPath(array);
    auto lockOutcome = [](Variant& v) {
      try {
        VarArrayLock(v);
        // The first unlock matches the lock and the second has none left to match, so the error it
        // raises becomes the outcome. A value that cannot be locked raises earlier, and that is
        // compared in the same way.
        VarArrayUnlock(v);
        VarArrayUnlock(v);
        return std::string("unlocked twice");
      } catch (const Exception& e) {
        return StringToUTF8(e.ClassName() + u": " + e.Message());
      }
    };
    EXPECT_EQ(lockOutcome(direct), lockOutcome(byRef)) << show(array);
  }
}

// The rules the shortcuts must keep, spelled out where a slip would go unnoticed by agreement alone.
TEST(VariantFastPaths, KeepTheWideningAndTruthRules) {
  const Integer intMax = std::numeric_limits<Integer>::max();
  const Int64 int64Max = std::numeric_limits<Int64>::max();
  struct Case {
    Variant actual;
    Variant expected;
    const char* what;
  };
  // Twice the highest Int64 is 18446744073709551614, which still fits a UInt64, the highest of
  // which is one more. The expected values are written out because two paths that agree could both
  // be wrong.
  const Case cases[] = {
      {Variant(intMax) + Variant(1), Variant(Int64{intMax} + 1), "Integer + Integer widens to Int64"},
      {Variant(Int64{1}) + Variant(Int64{2}), Variant(Int64{3}), "Int64 + Int64 stays Int64"},
      {Variant(int64Max) + Variant(int64Max), Variant(UInt64{18446744073709551614ULL}), "Int64 overflow widens"},
      {Variant(true) + Variant(true), Variant(-2), "True counts as -1"},
      {Variant(7) / Variant(2), Variant(3.5), "division is real"},
      {Variant(u"ab") + Variant::FromOleStr(u"c"), Variant(u"abc"), "texts join as UnicodeString"},
  };
  for (const Case& c : cases) expectVariant(c.actual, c.expected, c.what);
  // True counts as -1 and False as 0, so True is the smaller one.
  EXPECT_TRUE(Variant(true) < Variant(false));
  // A NaN is neither less than, equal to nor greater than a number, so the result has to be the
  // fourth outcome.
  EXPECT_EQ(VarCompareValue(Variant(std::numeric_limits<double>::quiet_NaN()), Variant(1.0)), vrNotEqual);
}

// What the script engine builds on: nil is an object handle of 0, distinct from Null and from
// the number 0; a freed object's handle stays equal to its copies but no longer reaches the
// object; no handle converts to an integer.
TEST(VariantObjects, HandleSemantics) {
  auto live = std::make_unique<TObject>();
  auto doomed = std::make_unique<TObject>();
  const Variant nil = Variant::FromObject(nullptr);
  const Variant liveHandle = Variant::FromObject(live.get());
  // Taken while the object still exists and kept after it is freed in the next step. Unlike nil,
  // this handle once referred to something, and it must not turn into nil afterwards.
  const Variant freedHandle = Variant::FromObject(doomed.get());
  doomed.reset();
  struct Case {
    const char* name;
    Variant value;
    TVarType type;
    bool assigned;  // reaches a live object
    bool equalsNil;
    bool equalsNull;
    bool equalsZero;
    const char* asInteger;  // the value, or the error raised
  };
  // nil, Null and 0 each equal only themselves among these three. The freed handle reaches no
  // object, just like nil, but is not equal to it, so code that tests for a usable object has to
  // ask AsObject and not compare with nil.
  const Case cases[] = {
      {"nil", nil, varObject, false, true, false, false, "EVariantTypeCastError"},
      {"Null", Null(), varNull, false, false, true, false, "EVariantTypeCastError"},
      {"0", Variant(0), varInteger, false, false, false, true, "0"},
      {"live object", liveHandle, varObject, true, false, false, false, "EVariantTypeCastError"},
      {"freed object", freedHandle, varObject, false, false, false, false, "EVariantTypeCastError"},
  };
  for (const Case& c : cases) {
    // Adds the row's name to any failure below, since the checks themselves do not say which row
    // they are on.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VarType(c.value), c.type);
    EXPECT_EQ(c.value.AsObject() != nullptr, c.assigned);
    EXPECT_EQ(c.value == nil, c.equalsNil);
    EXPECT_EQ(c.value == Null(), c.equalsNull);
    EXPECT_EQ(c.value == Variant(0), c.equalsZero);
    // A copy compares equal to its source in every row, the freed handle included.
    EXPECT_TRUE(c.value == Variant(c.value));
    // Receives either the number as text or the name of the exception class, so one column of the
    // table can describe both outcomes.
    std::string asInteger;
    try {
      asInteger = std::to_string(c.value.AsInteger());
    } catch (const Exception& e) {
      asInteger = StringToUTF8(e.ClassName());
    }
    EXPECT_EQ(asInteger, c.asInteger);
  }
  EXPECT_FALSE(liveHandle == freedHandle);
  EXPECT_EQ(liveHandle.AsObject(), live.get());
}

// A number kept in thousandths, standing in for the database layer's BCD type.
class MilliType : public TCustomVariantType {
 public:
  String Name() const override { return u"Milli"; }
  Variant CastTo(const Data& data, TVarType target) const override {
    Int64 thousandths = 0;
    // Copied byte by byte because the payload is raw storage, with no typed Int64 in it to point
    // at.
    std::memcpy(&thousandths, data.data(), sizeof thousandths);
    // Goes through Double and leaves the last step to VarAsType, so every target that a Double can
    // reach is supported without code here.
    return VarAsType(Variant(static_cast<double>(thousandths) / 1000), target);
  }
  Data CastFrom(const Variant& source) const override {
    // Rounds to whole thousandths: 1.2496 becomes 1249.6 and then 1250, which reads back as 1.25.
    const Int64 thousandths = Round(static_cast<long double>(source.AsDouble()) * 1000);
    // Zeroed first, so that any bytes beyond the eight in use have a defined value.
    Data data{};
    std::memcpy(data.data(), &thousandths, sizeof thousandths);
    return data;
  }
  // In arithmetic and comparison the value takes part as a Double, so adding 1 to 1.25 gives a
  // Double 2.25 and not another Milli.
  TVarType OperationType() const override { return varDouble; }
};

TEST(VariantCustomTypes, RegisteredHandlerConvertsAndComputes) {
  // Static, so the type is registered once per process even when the test is repeated within it.
  // The handler belongs to the registry from here on.
  static const TVarType milli = RegisterCustomVariantType(std::make_unique<MilliType>());
  EXPECT_GE(milli, varFirstCustom);
  EXPECT_EQ(VarTypeAsText(milli), u"Milli");
  const Variant value = VarAsType(Variant(u"1.2496"), milli);
  EXPECT_EQ(VarType(value), milli);
  EXPECT_TRUE(VarIsCustom(value));
  EXPECT_EQ(value.CustomType()->VarType(), milli);
  expectVariant(VarAsType(value, varDouble), Variant(1.25), "custom to double");
  EXPECT_EQ(VarToStr(value), u"1.25");
  expectVariant(value + Variant(1), Variant(2.25), "custom in arithmetic");
  EXPECT_TRUE(value > Variant(1));
  // The code after the last one registered has no handler: looking it up gives nullptr, while
  // making a value of that type raises.
  EXPECT_EQ(FindCustomVariantType(static_cast<TVarType>(milli + 1)), nullptr);
  EXPECT_THROW(Variant::FromCustom(static_cast<TVarType>(milli + 1), {}), EVariantBadVarTypeError);
}

}  // namespace
}  // namespace velmora::rtl
