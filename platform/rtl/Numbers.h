#pragma once
// Numbers and their text forms, Currency, GUIDs, random numbers and enumeration sets.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

// A fixed-point amount: a 64-bit integer counting ten-thousandths.
struct Currency {
  static constexpr Int64 kScale = 10000;
  Int64 raw = 0;

  static constexpr Currency FromRaw(Int64 raw) { return Currency{raw}; }
  // Rounds to the nearest ten-thousandth, a half to even; raises EOverflow outside the range
  // and EInvalidOp for NaN.
  static Currency FromDouble(long double value);
  long double ToDouble() const { return static_cast<long double>(raw) / kScale; }

  friend constexpr auto operator<=>(Currency, Currency) = default;
};

// Rounding and the integer and fractional parts. Round takes a half to the even neighbour.
// Round, Trunc, Ceil and Floor raise EInvalidOp for NaN, infinities and values beyond Int64.
Int64 Round(long double value);
// Round for a coordinate or a size, to a 32-bit Integer; raises EInvalidOp where the nearest
// integer does not fit.
Integer RoundInt(long double value);
Int64 Trunc(long double value);
Int64 Ceil(long double value);
Int64 Floor(long double value);
long double Int(long double value);
long double Frac(long double value);
long double Power(long double base, long double exponent);
bool IsNan(long double value);
bool IsInfinite(long double value);
// number * numerator / denominator rounded to the nearest integer, a half away from zero;
// -1 when the denominator is 0 or the result does not fit.
Integer MulDiv(Integer number, Integer numerator, Integer denominator);

// Text to integer: optional blanks in front, a sign, decimal digits or hexadecimal digits
// after "$", "x" or "0x". Hexadecimal texts may use the whole unsigned range of the type.
Integer StrToInt(const String& s);
Integer StrToIntDef(const String& s, Integer defaultValue);
bool TryStrToInt(const String& s, Integer& value);
Int64 StrToInt64(const String& s);
Int64 StrToInt64Def(const String& s, Int64 defaultValue);
bool TryStrToInt64(const String& s, Int64& value);
UInt64 StrToUInt64(const String& s);
bool TryStrToUInt64(const String& s, UInt64& value);

// Text to float with the settings' decimal separator; no thousand separators, no "inf",
// "nan" or hexadecimal forms, and values beyond the Extended range are refused.
Extended StrToFloat(const String& s);
Extended StrToFloat(const String& s, const TFormatSettings& settings);
Extended StrToFloatDef(const String& s, Extended defaultValue);
bool TryStrToFloat(const String& s, Extended& value);
bool TryStrToFloat(const String& s, Extended& value, const TFormatSettings& settings);
bool TryStrToFloat(const String& s, double& value);
bool TryStrToFloat(const String& s, double& value, const TFormatSettings& settings);

// "True"/"False" in any case, or a number where non-zero is true.
bool StrToBool(const String& s);
bool TryStrToBool(const String& s, bool& value);
// "-1" and "0", or "True" and "False" when useBoolStrs is set.
String BoolToStr(bool value, bool useBoolStrs = false);

// Upper-case hexadecimal, padded with zeros to at least `digits`; negative values in two's
// complement of their own width.
String IntToHex(Integer value, int digits);
String IntToHex(Cardinal value, int digits);
String IntToHex(Int64 value, int digits);
String IntToHex(UInt64 value, int digits);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// General format with 15 significant digits: "1E20", "1E-5", "0.1", "INF", "NAN".
String FloatToStr(Extended value);
String FloatToStr(Extended value, const TFormatSettings& settings);
String FloatToStrF(Extended value, TFloatFormat format, int precision, int digits);
String FloatToStrF(Extended value, TFloatFormat format, int precision, int digits, const TFormatSettings& settings);
// Picture formats: "0", "#", ".", ",", "E+00", quoted text, and up to three sections
// (positive;negative;zero).
String FormatFloat(const String& format, Extended value);
String FormatFloat(const String& format, Extended value, const TFormatSettings& settings);

String CurrToStr(Currency value);
String CurrToStr(Currency value, const TFormatSettings& settings);
String CurrToStrF(Currency value, TFloatFormat format, int digits);
String CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings);
// More than four decimals are rounded, a half to even.
Currency StrToCurr(const String& s);
Currency StrToCurr(const String& s, const TFormatSettings& settings);
bool TryStrToCurr(const String& s, Currency& value);
bool TryStrToCurr(const String& s, Currency& value, const TFormatSettings& settings);

// The decimal digits behind every float-to-text conversion: a value is first taken to 18
// significant digits, then rounded in decimal, a half away from zero.
struct TFloatRec {
  enum Kind { Finite, Infinite, NotANumber };
  Kind kind = Finite;
  bool negative = false;
  // Significant digits without trailing zeros; empty for zero.
  std::string digits;
  // The value is 0.<digits> x 10^exponent.
  int exponent = 0;
};
TFloatRec FloatToDecimal(Extended value);
// Keeps at most `precision` significant digits.
void RoundSignificant(TFloatRec& rec, int precision);
// Keeps at most `decimals` digits after the decimal point.
void RoundDecimals(TFloatRec& rec, int decimals);

// A 128-bit identifier in its Windows layout.
struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::uint8_t D4[8] = {};

  friend bool operator==(const TGUID&, const TGUID&) = default;
};
// A random (version 4) identifier.
TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
String GUIDToString(const TGUID& guid);
// Raises EConvertError "'%s' is not a valid GUID value" unless the text has that form
// (either letter case).
TGUID StringToGUID(const String& s);
bool TryStringToGUID(const String& s, TGUID& guid);

// The reproducible generator: RandSeed = RandSeed * 134775813 + 1 per draw.
Integer RandSeed();
void SetRandSeed(Integer seed);
// Seeds from the clock.
void Randomize();
// A number in [0, 1).
Extended Random();
// An integer in [0, range); 0 when range is not positive.
Integer Random(Integer range);

// Fills with bytes from the kernel's generator; for keys, IVs, padding and ids.
void SecureRandomFill(void* buffer, std::size_t count);
TBytes SecureRandomBytes(std::size_t count);

// A set of enumeration values 0..Last kept as bits of an integer.
template <typename E, E Last>
class EnumSet {
  static_assert(std::is_enum_v<E>);
  static constexpr unsigned kCount = static_cast<unsigned>(Last) + 1;
  static_assert(kCount <= 64, "EnumSet holds at most 64 values");

 public:
  using Bits = std::conditional_t<(kCount <= 32), std::uint32_t, std::uint64_t>;
  static constexpr Bits kValidBits = kCount == 8 * sizeof(Bits) ? ~Bits{0} : (Bits{1} << kCount) - 1;

  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> values) {
    for (E value : values) Include(value);
  }

  constexpr bool Contains(E value) const { return (bits_ & bit(value)) != 0; }
  constexpr EnumSet& Include(E value) {
    bits_ |= bit(value);
    return *this;
  }
  constexpr EnumSet& Exclude(E value) {
    bits_ &= ~bit(value);
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }

  constexpr Bits toInt() const { return bits_; }
  // Raises EConvertError when the integer has bits beyond the enumeration.
  static EnumSet fromInt(std::uint64_t value) {
    if ((value & ~static_cast<std::uint64_t>(kValidBits)) != 0) {
      throw EConvertError(u"Set value $" + IntToHex(static_cast<UInt64>(value), 1) + u" has bits outside its type");
    }
    EnumSet set;
    set.bits_ = static_cast<Bits>(value);
    return set;
  }

  constexpr EnumSet operator+(EnumSet other) const { return withBits(bits_ | other.bits_); }
  constexpr EnumSet operator-(EnumSet other) const { return withBits(bits_ & ~other.bits_); }
  constexpr EnumSet operator*(EnumSet other) const { return withBits(bits_ & other.bits_); }
  friend constexpr bool operator==(EnumSet, EnumSet) = default;

 private:
  static constexpr Bits bit(E value) { return Bits{1} << static_cast<unsigned>(value); }
  static constexpr EnumSet withBits(Bits bits) {
    EnumSet set;
    set.bits_ = bits;
    return set;
  }
  Bits bits_ = 0;
};

}  // namespace velmora::rtl
