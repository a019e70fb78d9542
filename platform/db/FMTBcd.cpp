/*
 * Does decimal arithmetic and conversion by unpacking numbers into a Decimal, a signed string of
 * digits with a scale, and packing the result again. Integers, currency, doubles and text also
 * become a Decimal first, and toBcd is where the digit and place limits are applied on the way
 * back. The helpers between them expect digits without leading zeros and a zero without a sign, so
 * steps that could break this end with normalize. Text in both directions uses the decimal
 * separator FormatSettings() gives at the time of the call. The Variant type at the end carries
 * the same packed bytes and reuses these conversions.
 */
#include "platform/db/FMTBcd.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

namespace velmora::db {

using namespace velmora::rtl;

namespace {

// A decimal worked on digit by digit: magnitude `digits` (most significant first, no
// leading zeros, empty for zero) times 10^-scale.
struct Decimal {
  bool negative = false;
  std::string digits;
  // May exceed the number of digits: 0.05 is "5" with scale 2. It may also be negative on the way
  // in: "5" with scale -2 is 500.
  int scale = 0;
};

void trimLeading(std::string& digits) {
  std::size_t first = digits.find_first_not_of('0');
  digits.erase(0, first == std::string::npos ? digits.size() : first);
}

// Clearing the sign of zero matters to BcdCompare, which looks at the signs before the digits. The
// scale is left as it is.
void normalize(Decimal& d) {
  trimLeading(d.digits);
  if (d.digits.empty()) d.negative = false;
}

// Zero or negative for values below one: "5" with scale 2 gives -1. Callers that need a count
// raise it to 0.
int integerDigits(const Decimal& d) { return static_cast<int>(d.digits.size()) - d.scale; }

// Rounds a half away from zero to at most `places` places.
void roundTo(Decimal& d, int places) {
  if (d.scale <= places) return;
  std::size_t drop = static_cast<std::size_t>(d.scale - places);
  // Makes sure there is a digit to the left of the dropped ones. Rounding 0.005 to 2 places turns
  // "5" into "05"; the 5 is dropped, the 0 goes up to 1, and the result is 0.01.
  if (d.digits.size() < drop + 1) d.digits.insert(0, drop + 1 - d.digits.size(), '0');
  bool up = d.digits[d.digits.size() - drop] >= '5';
  d.digits.resize(d.digits.size() - drop);
  d.scale = places;
  if (up) {
    int i = static_cast<int>(d.digits.size()) - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    // All the digits were nines, so the number grows by one: 9.99 to 1 place becomes "99", then
    // "00", then "100" with scale 1. Callers with a digit limit must check it again after
    // rounding.
    if (i < 0) d.digits.insert(0, 1, '1');
    else ++d.digits[i];
  }
  normalize(d);
}

// Only zeros behind the point go: 1.500 becomes 1.5, but 100 stays, as the loop stops at scale 0.
// Zero loses its scale altogether.
void dropTrailingFractionZeros(Decimal& d) {
  while (d.scale > 0 && !d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    --d.scale;
  }
  if (d.digits.empty()) d.scale = 0;
}

// An even index is the high half of a byte and an odd one the low half, so index 5 is the low half
// of byte 2. The other half is kept, which makes the order of writing irrelevant.
void setNibble(TBcd& bcd, int index, int digit) {
  VELMORA_ASSERT(index >= 0 && index < 2 * static_cast<int>(bcd.Fraction.size()), u"BCD nibble out of range");
  std::uint8_t& byte = bcd.Fraction[static_cast<std::size_t>(index / 2)];
  if (index % 2 == 0) byte = static_cast<std::uint8_t>((byte & 0x0F) | (digit << 4));
  else byte = static_cast<std::uint8_t>((byte & 0xF0) | digit);
}

int getNibble(const TBcd& bcd, int index) {
  VELMORA_ASSERT(index >= 0 && index < 2 * static_cast<int>(bcd.Fraction.size()), u"BCD nibble out of range");
  std::uint8_t byte = bcd.Fraction[static_cast<std::size_t>(index / 2)];
  return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

[[noreturn]] void raiseOverflow() { throw EBcdOverflowException(u"BCD overflow"); }

// Fits the value into 64 digits and 63 places, rounding the fraction when it must; Lost,
// when given, tells whether a digit other than zero was rounded away.
TBcd toBcd(Decimal d, bool* Lost = nullptr) {
  normalize(d);
  int intDigits = std::max(integerDigits(d), 0);
  if (intDigits > MaxFMTBcdDigits) raiseOverflow();
  // The integer digits take precedence: with 60 of them only 4 places remain, whatever the scale.
  int places = std::min({d.scale, MaxBcdPlaces, MaxFMTBcdDigits - intDigits});
  // Spells out the zeros of a negative scale, "5" with scale -2 becoming "500". The check above
  // has already bounded how many can be added.
  if (d.scale < 0) {
    d.digits.append(static_cast<std::size_t>(-d.scale), '0');
    d.scale = 0;
    places = 0;
  }
  if (Lost != nullptr) {
    // Looks at exactly the digits roundTo is about to drop, so it has to come before that call.
    // When more are dropped than exist, all of them count.
    const auto drop = static_cast<std::size_t>(std::max(d.scale - places, 0));
    const std::size_t from = d.digits.size() > drop ? d.digits.size() - drop : 0;
    *Lost = d.digits.find_first_not_of('0', from) != std::string::npos;
  }
  roundTo(d, places);
  // Rounding may have carried into a new integer digit: 64 nines followed by .5 pass the first
  // check but become a number of 65 digits.
  intDigits = std::max(integerDigits(d), 0);
  if (intDigits > MaxFMTBcdDigits) raiseOverflow();
  TBcd bcd;
  // The places count even where there are fewer digits: 0.05 has the single digit 5 but precision
  // 2 and is packed as 0 5. Zero still gets a precision of at least 1.
  int precision = std::max({static_cast<int>(d.digits.size()), d.scale, 1});
  if (intDigits + d.scale > precision) precision = intDigits + d.scale;
  bcd.Precision = static_cast<std::uint8_t>(precision);
  bcd.SignSpecialPlaces = static_cast<std::uint8_t>((d.negative ? 0x80 : 0) | d.scale);
  int pad = precision - static_cast<int>(d.digits.size());
  for (int i = 0; i < static_cast<int>(d.digits.size()); ++i) setNibble(bcd, pad + i, d.digits[static_cast<std::size_t>(i)] - '0');
  return bcd;
}

Decimal fromBcd(const TBcd& bcd) {
  Decimal d;
  // Fields out of range are limited instead of refused: the precision to 64, which keeps getNibble
  // in bounds, the places to the precision, and a nibble above 9 to 9. Precision 5, 2 places and
  // nibbles 1 2 3 4 5 give 123.45.
  int precision = std::min<int>(bcd.Precision, MaxFMTBcdDigits);
  d.scale = std::min(bcd.SignSpecialPlaces & 0x3F, precision);
  d.negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  for (int i = 0; i < precision; ++i) {
    int digit = getNibble(bcd, i);
    d.digits.push_back(static_cast<char>('0' + std::min(digit, 9)));
  }
  normalize(d);
  return d;
}

bool parse(const String& text, Decimal& d) {
  String s = Trim(text);
  std::size_t i = 0;
  d = Decimal{};
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) d.negative = s[i++] == u'-';
  bool anyDigit = false;
  bool point = false;
  for (; i < s.size(); ++i) {
    Char c = s[i];
    if (c >= u'0' && c <= u'9') {
      d.digits.push_back(static_cast<char>(c));
      anyDigit = true;
      if (point) ++d.scale;
    } else if (!point && (c == u'.' || c == FormatSettings().DecimalSeparator)) {
      point = true;
    } else {
      break;
    }
  }
  // Refuses a lone sign or point, and an exponent without a number before it.
  if (!anyDigit) return false;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negativeExponent = s[i++] == u'-';
    if (i == s.size()) return false;
    int exponent = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
      exponent = exponent * 10 + (s[i] - u'0');
      // Stops the exponent from overflowing and bounds the zeros appended further down.
      if (exponent > 1000) return false;
    }
    // For "1.5E-3" the digits "15" have scale 1, which becomes 4: 0.0015. For "2e3" the scale
    // becomes -3, and the zeros added below make it "2000".
    d.scale += negativeExponent ? exponent : -exponent;
  }
  if (i != s.size()) return false;
  normalize(d);
  dropTrailingFractionZeros(d);
  if (d.scale < 0 && !d.digits.empty()) {
    d.digits.append(static_cast<std::size_t>(-d.scale), '0');
  }
  if (d.scale < 0) d.scale = 0;
  return true;
}

// The longer number is the larger only because neither has leading zeros. At equal length the
// order of the characters is the order of the numbers.
int compareMagnitude(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Brings both to the larger scale, so 1.5 and 0.25 become "150" and "25" with scale 2. Zeros
// appended to a zero would be leading zeros, hence the normalize calls.
void align(Decimal& a, Decimal& b) {
  if (a.scale < b.scale) {
    a.digits.append(static_cast<std::size_t>(b.scale - a.scale), '0');
    a.scale = b.scale;
  } else if (b.scale < a.scale) {
    b.digits.append(static_cast<std::size_t>(a.scale - b.scale), '0');
    b.scale = a.scale;
  }
  normalize(a);
  normalize(b);
}

std::string addMagnitudes(const std::string& a, const std::string& b) {
  std::string result;
  int carry = 0;
  // Runs once more for a carry left at the end: "95" and "7" give 2, 0 and then 1, reversed to
  // "102".
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
    int sum = carry;
    if (i < a.size()) sum += a[a.size() - 1 - i] - '0';
    if (i < b.size()) sum += b[b.size() - 1 - i] - '0';
    result.push_back(static_cast<char>('0' + sum % 10));
    carry = sum / 10;
  }
  std::reverse(result.begin(), result.end());
  trimLeading(result);
  return result;
}

// a - b for a >= b.
std::string subtractMagnitudes(const std::string& a, const std::string& b) {
  std::string result;
  int borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // With a smaller b the loop would end with an unpaid borrow, so add() orders the operands
    // first. For "100" less "1" the digits are 9, 9 and 0, and the leading zero is trimmed to
    // leave "99".
    int diff = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    borrow = diff < 0;
    result.push_back(static_cast<char>('0' + (diff + 10) % 10));
  }
  std::reverse(result.begin(), result.end());
  trimLeading(result);
  return result;
}

Decimal add(Decimal a, Decimal b) {
  align(a, b);
  Decimal r;
  r.scale = a.scale;
  if (a.negative == b.negative) {
    r.digits = addMagnitudes(a.digits, b.digits);
    r.negative = a.negative;
  } else if (compareMagnitude(a.digits, b.digits) >= 0) {
    r.digits = subtractMagnitudes(a.digits, b.digits);
    r.negative = a.negative;
  } else {
    r.digits = subtractMagnitudes(b.digits, a.digits);
    r.negative = b.negative;
  }
  normalize(r);
  return r;
}

Decimal multiply(const Decimal& a, const Decimal& b) {
  Decimal r;
  r.scale = a.scale + b.scale;
  r.negative = a.negative != b.negative;
  if (a.digits.empty() || b.digits.empty()) return Decimal{false, {}, 0};
  // A product has at most as many digits as both factors together. For 12 times 34 the cells are
  // 0, 3, 10, 8; the carries from the right make them 0, 4, 0, 8, and normalize leaves "408".
  std::vector<int> acc(a.digits.size() + b.digits.size(), 0);
  for (std::size_t i = 0; i < a.digits.size(); ++i)
    for (std::size_t j = 0; j < b.digits.size(); ++j)
      acc[i + j + 1] += (a.digits[i] - '0') * (b.digits[j] - '0');
  for (std::size_t k = acc.size() - 1; k > 0; --k) {
    acc[k - 1] += acc[k] / 10;
    acc[k] %= 10;
  }
  for (int digit : acc) r.digits.push_back(static_cast<char>('0' + digit));
  normalize(r);
  return r;
}

Decimal divide(const Decimal& a, const Decimal& b) {
  // Tested before the dividend, so zero divided by zero raises as well.
  if (b.digits.empty()) throw EZeroDivide(u"Division by zero");
  if (a.digits.empty()) return Decimal{};
  // Enough extra digits for 64 significant digits and a rounding digit.
  int extra = MaxFMTBcdDigits + 2 + static_cast<int>(b.digits.size()) - static_cast<int>(a.digits.size());
  extra = std::max(extra, 0);
  int scale = a.scale - b.scale + extra;
  // The quotient needs a scale of at least 0, so more zeros are added. A 64-digit integer divided
  // by 1e-63 starts with 3 extra digits and scale -60; 60 more zeros bring the scale to 0.
  if (scale < 0) {
    extra -= scale;
    scale = 0;
  }
  std::string dividend = a.digits + std::string(static_cast<std::size_t>(extra), '0');
  std::string quotient;
  std::string remainder;
  // Long division. The remainder is below the divisor before each digit is brought down, so a
  // quotient digit does not exceed 9: "70" by "2" gives 3 with remainder 1, then 5.
  for (char c : dividend) {
    remainder.push_back(c);
    // A zero brought down onto an empty remainder would be a leading zero and mislead
    // compareMagnitude.
    trimLeading(remainder);
    int q = 0;
    while (compareMagnitude(remainder, b.digits) >= 0) {
      remainder = subtractMagnitudes(remainder, b.digits);
      ++q;
    }
    quotient.push_back(static_cast<char>('0' + q));
  }
  Decimal r{a.negative != b.negative, quotient, scale};
  normalize(r);
  roundTo(r, std::min({r.scale, MaxBcdPlaces, MaxFMTBcdDigits - std::max(integerDigits(r), 0)}));
  dropTrailingFractionZeros(r);
  return r;
}

String decimalToText(Decimal d) {
  dropTrailingFractionZeros(d);
  if (d.digits.empty()) return u"0";
  // Leaves one zero before the point: "5" with scale 2 becomes "005" and is written as 0.05.
  if (static_cast<int>(d.digits.size()) <= d.scale) d.digits.insert(0, static_cast<std::size_t>(d.scale + 1) - d.digits.size(), '0');
  String text;
  if (d.negative) text.push_back(u'-');
  std::size_t intLength = d.digits.size() - static_cast<std::size_t>(d.scale);
  for (std::size_t i = 0; i < d.digits.size(); ++i) {
    // With scale 0 this index is not reached, so whole numbers get no separator.
    if (i == intLength) text.push_back(FormatSettings().DecimalSeparator);
    text.push_back(static_cast<Char>(d.digits[i]));
  }
  return text;
}

}  // namespace

const TBcd& NullBcd() {
  static const TBcd null{};
  return null;
}

bool TryStrToBcd(const String& text, TBcd& bcd) {
  bool rounded = false;
  return TryStrToBcd(text, bcd, rounded);
}

bool TryStrToBcd(const String& text, TBcd& bcd, bool& rounded) {
  Decimal d;
  if (!parse(text, d)) return false;
  // Answers false for too many integer digits, where StrToBcd leaves it to toBcd to raise the
  // overflow. In both false cases bcd is left as it was.
  if (integerDigits(d) > MaxFMTBcdDigits) return false;
  bcd = toBcd(d, &rounded);
  return true;
}

TBcd StrToBcd(const String& text) {
  Decimal d;
  if (!parse(text, d)) throw EBcdException(text + u" is not a valid BCD value");
  return toBcd(d);
}

String BcdToStr(const TBcd& bcd) { return decimalToText(fromBcd(bcd)); }

// Compares values, so 1.5 and 1.50 are equal here although == on the packed bytes tells them
// apart. For negatives the order of magnitudes is turned round: -2 against -1 gives -1.
int BcdCompare(const TBcd& a, const TBcd& b) {
  Decimal x = fromBcd(a);
  Decimal y = fromBcd(b);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  align(x, y);
  int magnitude = compareMagnitude(x.digits, y.digits);
  return x.negative ? -magnitude : magnitude;
}

bool BcdIsNegative(const TBcd& bcd) { return fromBcd(bcd).negative; }

// Leading zeros do not count but the places do: 0.05 gives 2, and 12.50 stored with 2 places gives
// 4.
int BcdPrecision(const TBcd& bcd) {
  Decimal d = fromBcd(bcd);
  return std::max(integerDigits(d), 0) + d.scale;
}

int BcdScale(const TBcd& bcd) { return bcd.SignSpecialPlaces & 0x3F; }

bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places) {
  if (places < 0 || places > MaxBcdPlaces || precision < places || precision > MaxFMTBcdDigits) return false;
  Decimal d = fromBcd(in);
  roundTo(d, places);
  // Has to follow the rounding, which can add a digit: 99.95 for precision 3 and 1 place becomes
  // 100.0, whose 3 integer digits do not fit into 2.
  if (integerDigits(d) > precision - places) return false;
  if (d.scale < places) {
    d.digits.append(static_cast<std::size_t>(places - d.scale), '0');
    d.scale = places;
  }
  TBcd result = toBcd(d);
  result.Precision = static_cast<std::uint8_t>(std::max<int>(result.Precision, 1));
  out = result;
  return true;
}

bool CurrToBCD(Currency value, TBcd& bcd, int precision, int decimals) {
  Decimal d;
  d.negative = value.raw < 0;
  // Negated as unsigned, because the lowest Int64 has no positive counterpart. The raw value
  // counts ten-thousandths, so 12.34 arrives as "123400" with scale 4.
  UInt64 magnitude = d.negative ? 0 - static_cast<UInt64>(value.raw) : static_cast<UInt64>(value.raw);
  d.digits = std::to_string(magnitude);
  d.scale = 4;
  normalize(d);
  return NormalizeBcd(toBcd(d), bcd, precision, decimals);
}

bool BCDToCurr(const TBcd& bcd, Currency& value) {
  Decimal d = fromBcd(bcd);
  roundTo(d, 4);
  // After the rounding the scale is at most 4, so the difference is not negative, and the digits
  // become a count of ten-thousandths.
  d.digits.append(static_cast<std::size_t>(4 - d.scale), '0');
  normalize(d);
  // Any 19-digit number fits UInt64, so stoull cannot fail; the exact limit is tested below, one
  // higher on the negative side.
  if (d.digits.size() > 19) return false;
  UInt64 magnitude = d.digits.empty() ? 0 : std::stoull(d.digits);
  UInt64 limit = d.negative ? UInt64{1} << 63 : (UInt64{1} << 63) - 1;
  if (magnitude > limit) return false;
  value.raw = d.negative ? static_cast<Int64>(0 - magnitude) : static_cast<Int64>(magnitude);
  return true;
}

TBcd DoubleToBcd(double value) {
  TFloatRec rec = FloatToDecimal(value);
  if (rec.kind != TFloatRec::Finite) throw EBcdException(FloatToStr(value) + u" is not a valid BCD value");
  // Cuts off the binary noise of a double: 0.1 + 0.2, held as 0.30000000000000004, becomes 0.3.
  RoundSignificant(rec, 15);
  Decimal d;
  d.negative = rec.negative;
  d.digits = rec.digits;
  d.scale = static_cast<int>(rec.digits.size()) - rec.exponent;
  normalize(d);
  return toBcd(d);
}

double BcdToDouble(const TBcd& bcd) {
  Decimal d = fromBcd(bcd);
  if (d.digits.empty()) return 0.0;
  // Written with an exponent and no decimal point, so the locale's separator does not affect
  // strtod: 1.5 is passed as "15e-1".
  std::string text = (d.negative ? "-" : "") + d.digits + "e-" + std::to_string(d.scale);
  return std::strtod(text.c_str(), nullptr);
}

TBcd IntegerToBcd(Int64 value) {
  Decimal d;
  d.negative = value < 0;
  d.digits = std::to_string(d.negative ? 0 - static_cast<UInt64>(value) : static_cast<UInt64>(value));
  normalize(d);
  return toBcd(d);
}

Int64 BcdToInt64(const TBcd& bcd, bool truncate) {
  Decimal d = fromBcd(bcd);
  if (truncate) {
    // Cuts the fraction digits off, leaving none for a value below one. -2.5 gives -2 here and -3
    // when rounded.
    d.digits.resize(static_cast<std::size_t>(std::max(integerDigits(d), 0)));
    d.scale = 0;
    normalize(d);
  } else {
    roundTo(d, 0);
  }
  if (d.scale < 0) d.digits.append(static_cast<std::size_t>(-d.scale), '0');
  if (d.digits.size() > 19) raiseOverflow();
  UInt64 magnitude = d.digits.empty() ? 0 : std::stoull(d.digits);
  UInt64 limit = d.negative ? UInt64{1} << 63 : (UInt64{1} << 63) - 1;
  if (magnitude > limit) raiseOverflow();
  return d.negative ? static_cast<Int64>(0 - magnitude) : static_cast<Int64>(magnitude);
}

void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result) { result = toBcd(add(fromBcd(a), fromBcd(b))); }

void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result) {
  Decimal negated = fromBcd(b);
  // Zero keeps its plain sign, as the rest of the code expects.
  if (!negated.digits.empty()) negated.negative = !negated.negative;
  result = toBcd(add(fromBcd(a), negated));
}

void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result) { result = toBcd(multiply(fromBcd(a), fromBcd(b))); }

void BcdDivide(const TBcd& dividend, const TBcd& divisor, TBcd& result) {
  result = toBcd(divide(fromBcd(dividend), fromBcd(divisor)));
}

namespace {

// Byte 0 is the precision, byte 1 the sign and places, and the digits start at byte 2. unpackBcd
// reads the same offsets, so the two must change together.
TCustomVariantType::Data packBcd(const TBcd& bcd) {
  TCustomVariantType::Data data{};
  data[0] = bcd.Precision;
  data[1] = bcd.SignSpecialPlaces;
  std::copy(bcd.Fraction.begin(), bcd.Fraction.end(), data.begin() + 2);
  return data;
}

TBcd unpackBcd(const TCustomVariantType::Data& data) {
  TBcd bcd;
  bcd.Precision = data[0];
  bcd.SignSpecialPlaces = data[1];
  std::copy(data.begin() + 2, data.begin() + 2 + 32, bcd.Fraction.begin());
  return bcd;
}

class TFMTBcdVariantType : public TCustomVariantType {
 public:
  String Name() const override { return u"FMTBcdVariantType"; }
  Variant CastTo(const Data& data, TVarType target) const override {
    TBcd bcd = unpackBcd(data);
    switch (target) {
      case varOleStr:
      case varString:
      case varUString:
        return VarAsType(Variant(BcdToStr(bcd)), target);
      case varCurrency: {
        Currency value;
        if (!BCDToCurr(bcd, value)) raiseOverflow();
        return Variant(value);
      }
      case varShortInt:
      case varByte:
      case varSmallint:
      case varWord:
      case varInteger:
      case varLongWord:
      case varInt64:
      case varUInt64:
        return VarAsType(Variant(static_cast<long long>(BcdToInt64(bcd))), target);
      // Other targets go through a double, so digits beyond its precision are lost.
      default:
        return VarAsType(Variant(BcdToDouble(bcd)), target);
    }
  }
  Data CastFrom(const Variant& source) const override { return packBcd(VarToBcd(source)); }
  // Variant operators therefore work with a double's precision; BcdAdd and its companions are the
  // way to keep all digits.
  TVarType OperationType() const override { return varDouble; }
};

}  // namespace

TVarType VarFMTBcd() {
  // A local static is initialized once, even with several threads, so the type is registered a
  // single time and keeps its number.
  static const TVarType type = RegisterCustomVariantType(std::make_unique<TFMTBcdVariantType>());
  return type;
}

Variant VarFMTBcdCreate(const TBcd& bcd) { return Variant::FromCustom(VarFMTBcd(), packBcd(bcd)); }

Variant VarFMTBcdCreate(const String& text) { return VarFMTBcdCreate(StrToBcd(text)); }

bool VarIsFMTBcd(const Variant& value) { return value.VarType() == VarFMTBcd(); }

TBcd VarToBcd(const Variant& value) {
  TVarType type = value.VarType();
  // Comes before the general custom case, so the packed value is copied without a detour through
  // text.
  if (type == VarFMTBcd()) return unpackBcd(*value.CustomData());
  if (VarIsStr(value)) return StrToBcd(value.AsString());
  if (type == varCurrency) {
    TBcd bcd;
    // The result needs no check: a Currency has at most 15 integer digits, and the default
    // precision 32 with 4 decimals leaves room for 28.
    CurrToBCD(value.AsCurrency(), bcd);
    return bcd;
  }
  if (VarIsOrdinal(value)) return IntegerToBcd(value.AsInt64());
  if (VarIsCustom(value)) return StrToBcd(value.AsString());
  return DoubleToBcd(value.AsDouble());
}

}  // namespace velmora::db
