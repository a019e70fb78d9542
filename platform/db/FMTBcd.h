#pragma once
// Packed decimal numbers of up to 64 digits, their text forms, arithmetic and Variant type.

#include <array>
#include <cstdint>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"

namespace velmora::db {

using rtl::Currency;
using rtl::String;

using rtl::Exception;

VELMORA_EXCEPTION(EBcdException, Exception);
VELMORA_EXCEPTION(EBcdOverflowException, EBcdException);

constexpr int MaxFMTBcdFractionSize = 64;
constexpr int MaxFMTBcdDigits = 64;
constexpr int MaxBcdPlaces = 63;

// 34 bytes: digit count, sign (bit 7) and places (bits 0-5), then two digits per byte,
// high nibble first, starting with the first integer digit.
struct TBcd {
  std::uint8_t Precision = 0;
  std::uint8_t SignSpecialPlaces = 0;
  std::array<std::uint8_t, 32> Fraction{};

  friend bool operator==(const TBcd&, const TBcd&) = default;
};
static_assert(sizeof(TBcd) == 34);

// Zero with no digits.
const TBcd& NullBcd();

// Accepts an optional sign, digits with "." or the settings' decimal separator, and an
// exponent ("1.5E-3"); at most 64 significant digits before the point.
bool TryStrToBcd(const String& text, TBcd& bcd);
// As above; Rounded tells whether digits past the 63rd place or the 64th digit, other than
// zeros, were rounded away.
bool TryStrToBcd(const String& text, TBcd& bcd, bool& rounded);
// EBcdException "%s is not a valid BCD value"; EBcdOverflowException "BCD overflow".
TBcd StrToBcd(const String& text);
// The value with its places, trailing fraction zeros dropped, the settings' separator.
String BcdToStr(const TBcd& bcd);

// -1, 0 or 1.
int BcdCompare(const TBcd& a, const TBcd& b);
bool BcdIsNegative(const TBcd& bcd);

// The number of significant integer and fraction digits, and the places.
int BcdPrecision(const TBcd& bcd);
int BcdScale(const TBcd& bcd);
// Rounds (a half away from zero) or pads to `places` and checks that the integer digits
// fit into precision - places; false leaves `out` untouched.
bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places);

bool CurrToBCD(Currency value, TBcd& bcd, int precision = 32, int decimals = 4);
// Rounds to four places; false when the value is beyond the Currency range.
bool BCDToCurr(const TBcd& bcd, Currency& value);
TBcd DoubleToBcd(double value);
double BcdToDouble(const TBcd& bcd);
TBcd IntegerToBcd(rtl::Int64 value);
// Rounds a half away from zero unless `truncate`; EBcdOverflowException beyond Int64.
rtl::Int64 BcdToInt64(const TBcd& bcd, bool truncate = false);

// Exact sums, differences and products (places beyond 63 are rounded); a quotient keeps
// 64 significant digits. EBcdOverflowException when more than 64 integer digits result,
// EZeroDivide for a zero divisor.
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result);
void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result);
void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result);
void BcdDivide(const TBcd& dividend, const TBcd& divisor, TBcd& result);

// The FMTBcd Variant type, registered on first use; in operators it acts as a Double.
rtl::TVarType VarFMTBcd();
rtl::Variant VarFMTBcdCreate(const TBcd& bcd);
rtl::Variant VarFMTBcdCreate(const String& text);
bool VarIsFMTBcd(const rtl::Variant& value);
// From an FMTBcd Variant, a number or a text.
TBcd VarToBcd(const rtl::Variant& value);

}  // namespace velmora::db
