/*
 * Converts numbers, currency amounts, Booleans and GUIDs to and from text, rounds and scales
 * numbers, and draws pseudo-random and system random values. Parsing goes in two steps: text
 * becomes a sign with a magnitude, or decimal digits with an exponent, and then the caller's type
 * decides the range and the rounding. Formatting runs the other way through TFloatRec, a decimal
 * record that is rounded in decimal and then laid out by a named format or by a picture string.
 * Currency stays in whole ten-thousandths and decimal digits in both text directions, so no binary
 * fraction touches it. The pseudo-random functions share one process-wide seed, while GUIDs take
 * their bytes from the system's random source.
 */
#include "platform/rtl/Numbers.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <locale.h>

#include "platform/rtl/Strings.h"
#include "platform/rtl/RecentTexts.h"

namespace velmora::rtl {

namespace {

// Widens unit by unit, which is right for the digits, signs and exponents passed here but would
// not decode UTF-8 beyond ASCII.
String ascii(const std::string& text) { return String(text.begin(), text.end()); }

[[noreturn]] void raiseInvalidOp() { throw EInvalidOp(u"Invalid floating point operation"); }

[[noreturn]] void raiseInvalidInteger(const String& s) {
  throw EConvertError(u"'" + s + u"' is not a valid integer value");
}

[[noreturn]] void raiseInvalidFloat(const String& s) {
  throw EConvertError(u"'" + s + u"' is not a valid floating point value");
}

// The integer nearest to an already integral value, or EInvalidOp when it is no Int64.
Int64 toInt64(long double integral) {
  // Both limits are exact in the 64-bit mantissa.
  if (!(integral >= -9223372036854775808.0L && integral < 9223372036854775808.0L)) raiseInvalidOp();
  // The conversion is undefined for a value outside Int64, so the check has to come first. It is
  // written as a negated range so that NaN, which fails both comparisons, is refused as well.
  return static_cast<Int64>(integral);
}

bool isBlank(Char c) { return c == u' ' || c == u'\t'; }

// Gives 0 to 15, or -1 for a character that is no hex digit; callers test for a negative result
// before using it.
int hexValue(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Sign and magnitude stay apart so that each caller can apply the range of its own type. The hex
// flag matters there too, since hex text may fill the sign bit.
struct ParsedInteger {
  bool negative = false;
  bool hex = false;
  UInt64 magnitude = 0;
};

// Leading blanks, a sign, then decimal digits or hex digits after "$", "x" or "0x"; nothing after.
bool parseInteger(const String& s, ParsedInteger& out) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && isBlank(s[i])) ++i;
  // The sign comes before the prefix, so "-$10" is a negative hex number of magnitude 16, while
  // "$-10" fails at the minus.
  if (i < n && (s[i] == u'-' || s[i] == u'+')) out.negative = s[i++] == u'-';
  if (i < n && s[i] == u'$') {
    out.hex = true, ++i;
  } else if (i < n && (s[i] == u'x' || s[i] == u'X')) {
    out.hex = true, ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    out.hex = true, i += 2;
  }
  // Nothing is left to read: an empty text, blanks alone, a lone sign or a bare prefix such as "$"
  // or "0x" is no number.
  if (i == n) return false;
  const UInt64 base = out.hex ? 16 : 10;
  for (; i < n; ++i) {
    const int digit = out.hex ? hexValue(s[i]) : (s[i] >= u'0' && s[i] <= u'9' ? s[i] - u'0' : -1);
    // Trailing blanks end up here as well, so "12 " is refused although " 12" is accepted.
    if (digit < 0) return false;
    // Tests before multiplying, because the unsigned product would wrap unnoticed. With
    // 1844674407370955161 read so far, a next digit 5 gives exactly the UInt64 maximum and passes;
    // a 6 lowers the quotient to 1844674407370955160 and fails.
    if (out.magnitude > (std::numeric_limits<UInt64>::max() - digit) / base) return false;
    out.magnitude = out.magnitude * base + digit;
  }
  return true;
}

// A decimal text as digits x 10^exponent, before any conversion to binary.
struct ParsedDecimal {
  bool negative = false;
  // The digits are read as a whole number: "12.50" becomes "1250" with exponent -2, and "0.05"
  // becomes "5" with exponent -2.
  std::string digits;  // leading zeros removed; empty for zero
  long exponent = 0;
};

// Blanks around, a sign, digits with at most one decimal separator, an optional exponent.
bool parseDecimal(const String& s, Char decimalSeparator, ParsedDecimal& out) {
  std::size_t i = 0;
  std::size_t n = s.size();
  while (i < n && isBlank(s[i])) ++i;
  while (n > i && isBlank(s[n - 1])) --n;
  if (i < n && (s[i] == u'-' || s[i] == u'+')) out.negative = s[i++] == u'-';
  bool anyDigit = false;
  bool seenSeparator = false;
  for (; i < n; ++i) {
    const Char c = s[i];
    if (c >= u'0' && c <= u'9') {
      anyDigit = true;
      // A leading zero is not stored, yet the next line still counts it after the separator;
      // otherwise "0.05" would read as 0.5.
      if (!out.digits.empty() || c != u'0') out.digits.push_back(static_cast<char>(c));
      if (seenSeparator) --out.exponent;
    } else if (c == decimalSeparator && !seenSeparator) {
      seenSeparator = true;
    } else {
      // A second separator, a thousand separator or a blank inside the number stops here too, and
      // the final test for the end of the text then refuses it.
      break;
    }
  }
  // A separator alone is no number, but ".5" and "5." both pass, since one digit on either side is
  // enough.
  if (!anyDigit) return false;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) negativeExponent = s[i++] == u'-';
    // "1e" and "1e+" announce an exponent without giving one.
    if (i == n) return false;
    long exponent = 0;
    for (; i < n; ++i) {
      if (s[i] < u'0' || s[i] > u'9') return false;
      // Far beyond any representable magnitude; the conversion over- or underflows anyway.
      exponent = std::min(exponent * 10 + (s[i] - u'0'), 1000000L);
    }
    out.exponent += negativeExponent ? -exponent : exponent;
  }
  return i == n;
}

// Made once on first use and kept until the process ends. Reading through it keeps strtold_l
// independent of the locale the process or thread has set.
locale_t cNumericLocale() {
  static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  return locale;
}

// Overflow to infinity fails and leaves the value untouched, whereas a number too small to
// represent is accepted as whatever strtold_l gives for it, possibly zero. A negative zero keeps
// its sign.
bool decimalToExtended(const ParsedDecimal& decimal, Extended& value) {
  if (decimal.digits.empty()) {
    value = decimal.negative ? -0.0L : 0.0L;
    return true;
  }
  // The number goes out as an integer with an exponent, so it needs no decimal point: -12.5 is
  // written "-125e-1".
  std::string text = (decimal.negative ? "-" : "") + decimal.digits + "e" + std::to_string(decimal.exponent);
  const Extended result = strtold_l(text.c_str(), nullptr, cNumericLocale());
  if (std::isinf(result)) return false;
  value = result;
  return true;
}

// The value in ten-thousandths; digits beyond the fourth decimal round a half to even.
bool decimalToCurrency(const ParsedDecimal& decimal, Currency& value) {
  std::string digits = decimal.digits;
  // For "12.34567" the digits are 1234567 and the exponent is -5, so the shift is -1: the 7 is
  // dropped, 123456 is kept and rounds up to 123457, which is 12.3457.
  long shift = decimal.exponent + 4;  // digits x 10^shift ten-thousandths
  if (digits.empty()) {
    value = Currency{};
    return true;
  }
  if (shift > 0) {
    // An Int64 has at most 19 decimal digits and the digits here have no leading zero, so more
    // cannot fit. Checking before the append also keeps a huge exponent from building a huge
    // string.
    if (digits.size() + shift > 19) return false;
    digits.append(static_cast<std::size_t>(shift), '0');
    shift = 0;
  }
  std::string dropped;
  if (shift < 0) {
    const std::size_t drop = static_cast<std::size_t>(-shift);
    // The whole number lies below one ten-thousandth. The zeros put in front keep the first
    // dropped digit the one right after the last kept position: 0.000006 drops "06" and rounds to
    // zero, not up.
    if (drop >= digits.size()) {
      dropped = std::string(drop - digits.size(), '0') + digits;
      digits.clear();
    } else {
      dropped = digits.substr(digits.size() - drop);
      digits.resize(digits.size() - drop);
    }
  }
  if (digits.size() > 19) return false;
  // At most 19 digits reach this sum. The 128 bits leave room to round up and to compare with 2^63
  // before anything is narrowed to Int64.
  unsigned __int128 magnitude = 0;
  for (char d : digits) magnitude = magnitude * 10 + static_cast<unsigned>(d - '0');
  if (!dropped.empty()) {
    // A 5 is above half only if a non-zero digit follows it anywhere. An exact half goes to the
    // even neighbour: 0.00005 gives 0 ten-thousandths, 0.00015 gives 2.
    const bool aboveHalf = dropped[0] > '5' || (dropped[0] == '5' && dropped.find_first_not_of('0', 1) != std::string::npos);
    const bool half = dropped[0] == '5' && !aboveHalf;
    if (aboveHalf || (half && (magnitude & 1) != 0)) ++magnitude;
  }
  // The negative side reaches one further, to 2^63 itself, which is why the negation below is done
  // in 128 bits.
  const unsigned __int128 limit = decimal.negative ? (static_cast<unsigned __int128>(1) << 63)
                                                   : (static_cast<unsigned __int128>(1) << 63) - 1;
  if (magnitude > limit) return false;
  value.raw = decimal.negative ? static_cast<Int64>(-static_cast<__int128>(magnitude)) : static_cast<Int64>(magnitude);
  return true;
}

void stripTrailingZeros(TFloatRec& rec) {
  while (!rec.digits.empty() && rec.digits.back() == '0') rec.digits.pop_back();
  if (rec.digits.empty()) rec.exponent = 0;
}

// Keeps `count` leading digits, rounding a half away from zero.
void roundAt(TFloatRec& rec, int count) {
  if (rec.kind != TFloatRec::Finite || count >= static_cast<int>(rec.digits.size())) return;
  // The last kept place lies more than one position above the first digit, so the value is less
  // than a tenth of that place and becomes zero. The sign stays in the record; callers look at the
  // empty digits before writing a minus.
  if (count < 0) {
    rec.digits.clear();
    rec.exponent = 0;
    return;
  }
  // A count of 0 is valid and looks at the first digit: 0.07 to one decimal has digits "7" and
  // exponent -1, rounds up from nothing and becomes "1" with exponent 0, which is 0.1.
  const bool up = rec.digits[count] >= '5';
  rec.digits.resize(count);
  if (up) {
    while (!rec.digits.empty() && rec.digits.back() == '9') rec.digits.pop_back();
    // All kept digits were nines, or none was kept, so the carry makes a new leading digit: 9.96
    // to two digits goes from "99" to "1" with the exponent raised from 1 to 2, which is 10.
    if (rec.digits.empty()) {
      rec.digits = "1";
      ++rec.exponent;
    } else {
      ++rec.digits.back();
    }
  }
  stripTrailingZeros(rec);
}

TFloatRec currencyToDecimal(Currency value) {
  TFloatRec rec;
  rec.negative = value.raw < 0;
  // Negated as unsigned, because the lowest Int64 has no positive counterpart and negating it as
  // signed would overflow.
  const UInt64 magnitude = rec.negative ? 0 - static_cast<UInt64>(value.raw) : static_cast<UInt64>(value.raw);
  if (magnitude != 0) {
    rec.digits = std::to_string(magnitude);
    // The raw value counts ten-thousandths, so the point stands four digits from the right: raw
    // 12345 gets exponent 1 (1.2345), raw 5 gets -3 (0.0005).
    rec.exponent = static_cast<int>(rec.digits.size()) - 4;
    stripTrailingZeros(rec);
  }
  return rec;
}

String groupedInteger(const std::string& digits, bool grouped, Char separator) {
  String out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    out.push_back(static_cast<Char>(digits[i]));
    // Groups are counted from the right: a separator follows a digit when a positive multiple of
    // three digits remains, so 1234567 breaks after the 1 and after the 4.
    const std::size_t remaining = digits.size() - 1 - i;
    if (grouped && remaining > 0 && remaining % 3 == 0) out.push_back(separator);
  }
  return out;
}

// Trailing zeros missing from the record are put back up to the point: digits "12" with exponent 4
// give "1200". A value below one gives "0", never an empty text.
std::string integerDigits(const TFloatRec& rec) {
  if (rec.exponent <= 0 || rec.digits.empty()) return "0";
  std::string out = rec.digits.substr(0, std::min<std::size_t>(rec.exponent, rec.digits.size()));
  out.append(static_cast<std::size_t>(rec.exponent) - out.size(), '0');
  return out;
}

// Exactly `count` digits after the decimal point.
std::string fractionDigits(const TFloatRec& rec, int count) {
  std::string out;
  for (int position = 0; position < count; ++position) {
    // Positions before the first stored digit have a negative index and print as zeros. For 0.05,
    // digits "5" with exponent -1, the indexes are -1 and 0, giving "05".
    const int index = rec.exponent + position;
    out.push_back(index >= 0 && index < static_cast<int>(rec.digits.size()) ? rec.digits[index] : '0');
  }
  return out;
}

String exponentText(int exponent, int minDigits, bool plusSign) {
  String out;
  if (exponent < 0) {
    out.push_back(u'-');
  } else if (plusSign) {
    out.push_back(u'+');
  }
  String digits = ascii(std::to_string(std::abs(exponent)));
  // The zeros go between sign and digits, so 7 with three digits and a plus sign is "+007". A
  // longer exponent is not cut.
  if (static_cast<int>(digits.size()) < minDigits) out.append(minDigits - digits.size(), u'0');
  return out + digits;
}

String nonFinite(const TFloatRec& rec) {
  if (rec.kind == TFloatRec::NotANumber) return u"NAN";
  return rec.negative ? u"-INF" : u"INF";
}

// Plain notation where it fits, scientific otherwise, and no trailing zeros in either. The caller
// must pass a finite record and a precision of at least 1.
String formatGeneral(TFloatRec rec, int precision, int digits, const TFormatSettings& settings) {
  RoundSignificant(rec, precision);
  // Tested after rounding and before the sign is written, so zero has no minus.
  if (rec.digits.empty()) return u"0";
  String out = rec.negative ? u"-" : u"";
  const int count = static_cast<int>(rec.digits.size());
  // The lower bound keeps 0.0001 (exponent -3) in plain notation and turns 0.00001 into "1E-5".
  // The upper bound applies when the integer part needs more digits than the precision grants.
  if (rec.exponent > precision || rec.exponent < -3) {
    out.push_back(static_cast<Char>(rec.digits[0]));
    if (count > 1) {
      out.push_back(settings.DecimalSeparator);
      out += ascii(rec.digits.substr(1));
    }
    // The record puts the point before the first digit and the text puts it after, hence one less.
    return out + u"E" + exponentText(rec.exponent - 1, std::clamp(digits, 0, 4), false);
  }
  out += ascii(integerDigits(rec));
  // The stored digits that fall after the point, plus any zeros between: 0.05 has one digit and
  // exponent -1, so two places. Zero or less means a whole number, which gets no separator.
  const int fraction = count - rec.exponent;
  if (fraction > 0) {
    out.push_back(settings.DecimalSeparator);
    out += ascii(fractionDigits(rec, fraction));
  }
  return out;
}

String formatExponent(TFloatRec rec, int precision, int digits, const TFormatSettings& settings) {
  RoundSignificant(rec, precision);
  const bool zero = rec.digits.empty();
  std::string mantissa = rec.digits;
  // Rounding left at most `precision` digits, so this can only pad. Since the precision is at
  // least 1, the first character exists even for zero.
  mantissa.resize(static_cast<std::size_t>(precision), '0');
  String out = rec.negative && !zero ? u"-" : u"";
  out.push_back(static_cast<Char>(mantissa[0]));
  if (precision > 1) {
    out.push_back(settings.DecimalSeparator);
    out += ascii(mantissa.substr(1));
  }
  return out + u"E" + exponentText(zero ? 0 : rec.exponent - 1, std::clamp(digits, 0, 4), true);
}

// The amount arrives without a sign; the negative layouts add a minus or parentheses themselves. A
// format number outside the listed cases uses the default layout.
String applyCurrencyFormat(const String& amount, bool negative, const TFormatSettings& settings) {
  const String& symbol = settings.CurrencyString;
  if (!negative) {
    switch (settings.CurrencyFormat) {
      case 1: return amount + symbol;
      case 2: return symbol + u" " + amount;
      case 3: return amount + u" " + symbol;
      default: return symbol + amount;
    }
  }
  switch (settings.NegCurrFormat) {
    case 1: return u"-" + symbol + amount;
    case 2: return symbol + u"-" + amount;
    case 3: return symbol + amount + u"-";
    case 4: return u"(" + amount + symbol + u")";
    case 5: return u"-" + amount + symbol;
    case 6: return amount + u"-" + symbol;
    case 7: return amount + symbol + u"-";
    case 8: return u"-" + amount + u" " + symbol;
    case 9: return u"-" + symbol + u" " + amount;
    case 10: return amount + u" " + symbol + u"-";
    case 11: return symbol + u" " + amount + u"-";
    case 12: return symbol + u" -" + amount;
    case 13: return amount + u"- " + symbol;
    case 14: return u"(" + symbol + u" " + amount + u")";
    case 15: return u"(" + amount + u" " + symbol + u")";
    default: return u"(" + symbol + amount + u")";
  }
}

// The shared renderer; `maxPrecision` is 18 for floats and 19 for Currency.
String formatDecimal(TFloatRec rec, TFloatFormat format, int precision, int digits, int maxPrecision,
                     const TFormatSettings& settings) {
  if (rec.kind != TFloatRec::Finite) return nonFinite(rec);
  // At least one digit is guaranteed from here on, which the scientific layout needs for its first
  // character.
  precision = std::clamp(precision, 1, maxPrecision);
  switch (format) {
    case ffExponent:
      return formatExponent(rec, precision, digits, settings);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      // The integer part has more digits than the precision, so plain notation would show zeros
      // that look exact. The scientific form takes over, and with it the grouping and the currency
      // symbol disappear.
      if (rec.exponent > precision) return formatGeneral(rec, precision, 0, settings);
      digits = std::clamp(digits, 0, 18);
      // Digits before the point plus decimals is the count to keep: 1234.567 with two decimals
      // keeps six and gives 1234.57. When the precision is smaller it wins, and the remaining
      // places are filled with zeros: with precision 5 the same value reads 1234.60.
      roundAt(rec, std::min(precision, rec.exponent + digits));
      // Decided after rounding, so -0.004 with two decimals prints as 0.00 without a minus.
      const bool negative = rec.negative && !rec.digits.empty();
      String amount = groupedInteger(integerDigits(rec), format != ffFixed, settings.ThousandSeparator);
      if (digits > 0) {
        amount.push_back(settings.DecimalSeparator);
        amount += ascii(fractionDigits(rec, digits));
      }
      if (format == ffCurrency) return applyCurrencyFormat(amount, negative, settings);
      return negative ? u"-" + amount : amount;
    }
    case ffGeneral:
    default:
      return formatGeneral(rec, precision, digits, settings);
  }
}

// One section of a picture format, as the digits are laid out.
struct PictureSection {
  // Kept with its quotes, because the analysis and the rendering each walk the text and must skip
  // the same quoted parts.
  String text;
  int integerPlaceholders = 0;
  // Digits that must appear, counted from the first "0" placeholder to the point: "#,##0" has four
  // placeholders and a minimum of 1.
  int integerMinimum = 0;
  int fractionPlaceholders = 0;
  // Decimals that must appear, counted up to the last "0" placeholder: "0.0#" has two placeholders
  // and a minimum of 1.
  int fractionMinimum = 0;
  bool thousands = false;
  bool scientific = false;
};

std::vector<String> splitSections(const String& format) {
  // Starts with one section, so the caller can take the first one even from a text with no
  // semicolon.
  std::vector<String> sections(1);
  Char quote = 0;
  for (Char c : format) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u';' && sections.size() < 3) {
      sections.emplace_back();
      continue;
    }
    sections.back().push_back(c);
  }
  return sections;
}

bool isExponentMark(const String& text, std::size_t i) {
  return (text[i] == u'E' || text[i] == u'e') && i + 1 < text.size() && (text[i + 1] == u'+' || text[i + 1] == u'-');
}

// Counts what the renderer must know before it writes the first digit, since the rounding and the
// number of surplus leading digits depend on the whole section.
PictureSection analyseSection(const String& text) {
  PictureSection section;
  section.text = text;
  bool inFraction = false;
  int firstIntegerZero = -1;
  Char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'0' || c == u'#') {
      if (inFraction) {
        ++section.fractionPlaceholders;
        if (c == u'0') section.fractionMinimum = section.fractionPlaceholders;
      } else {
        if (c == u'0' && firstIntegerZero < 0) firstIntegerZero = section.integerPlaceholders;
        ++section.integerPlaceholders;
      }
    } else if (c == u'.') {
      inFraction = true;
    } else if (c == u',') {
      // A comma anywhere before the exponent mark switches grouping on; its position has no
      // influence on where the separators go.
      section.thousands = true;
    } else if (isExponentMark(text, i)) {
      section.scientific = true;
      // The zeros after the mark set the width of the exponent and must not count as decimals.
      break;
    }
  }
  if (firstIntegerZero >= 0) section.integerMinimum = section.integerPlaceholders - firstIntegerZero;
  return section;
}

// Prepares the integer and fraction digits first, then walks the picture again and drops them into
// its placeholders. The record must already be rounded for this very section, as roundForSection
// does.
String renderSection(const PictureSection& section, const TFloatRec& rounded, bool minus,
                     const TFormatSettings& settings) {
  std::string integer;
  std::string fraction;
  int exponent = 0;
  if (section.scientific) {
    const auto integerCount = static_cast<std::size_t>(section.integerPlaceholders);
    if (rounded.digits.empty()) {
      integer = std::string(static_cast<std::size_t>(section.integerMinimum), '0');
      fraction = std::string(static_cast<std::size_t>(section.fractionPlaceholders), '0');
    } else {
      std::string digits = rounded.digits;
      // Only ever lengthens, so that both parts can be cut out even when trailing zeros were
      // stripped.
      digits.resize(std::max(digits.size(), integerCount + section.fractionPlaceholders), '0');
      integer = digits.substr(0, integerCount);
      fraction = digits.substr(integerCount, static_cast<std::size_t>(section.fractionPlaceholders));
      // The picture fixes how many digits stand before the point and the exponent makes up for it:
      // 12345 in "0.00E+00" is rounded to "123" with exponent 5, splits into "1" and "23", and
      // gets 5 - 1 = 4, so 1.23E+04.
      exponent = rounded.exponent - section.integerPlaceholders;
    }
  } else {
    // Left empty for a value below one, so that "#.##" shows .5 while the minimum of "0.##" puts
    // the zero back.
    integer = rounded.exponent > 0 ? integerDigits(rounded) : "";
    if (static_cast<int>(integer.size()) < section.integerMinimum) {
      integer.insert(0, section.integerMinimum - integer.size(), '0');
    }
    fraction = fractionDigits(rounded, section.fractionPlaceholders);
  }
  // Optional decimals vanish only while they are trailing zeros: 1.5 in "0.0##" prints "1.5", and
  // 1 prints "1.0".
  while (static_cast<int>(fraction.size()) > section.fractionMinimum && !fraction.empty() && fraction.back() == '0') {
    fraction.pop_back();
  }

  const Char separator = settings.ThousandSeparator;
  const int integerLength = static_cast<int>(integer.size());
  // Positive when the number has more integer digits than the picture has places, negative when it
  // has fewer. 1234567 in "#,##0" gives 3, so three digits go out before the first placeholder; 12
  // gives -2, so the first two placeholders print nothing.
  const int offset = integerLength - section.integerPlaceholders;
  auto emitIntegerDigit = [&](String& out, int index) {
    out.push_back(static_cast<Char>(integer[index]));
    // Counts digits of the number, not placeholders, so grouping stays right for surplus digits as
    // well.
    const int remaining = integerLength - 1 - index;
    if (section.thousands && remaining > 0 && remaining % 3 == 0) out.push_back(separator);
  };
  auto emitLeadingDigits = [&](String& out) {
    for (int index = 0; index < offset; ++index) emitIntegerDigit(out, index);
  };

  String out = minus ? u"-" : u"";
  const String& text = section.text;
  bool inFraction = false;
  int integerSeen = 0;
  int fractionSeen = 0;
  bool leadingDone = false;
  Char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        out.push_back(c);
      }
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'0' || c == u'#') {
      if (inFraction) {
        // The optional decimals trimmed above leave their placeholders without a digit, and these
        // print nothing.
        if (fractionSeen < static_cast<int>(fraction.size())) out.push_back(static_cast<Char>(fraction[fractionSeen]));
        ++fractionSeen;
      } else {
        if (!leadingDone) {
          emitLeadingDigits(out);
          leadingDone = true;
        }
        const int index = integerSeen + offset;
        if (index >= 0) emitIntegerDigit(out, index);
        ++integerSeen;
      }
    } else if (c == u'.') {
      if (inFraction) continue;
      inFraction = true;
      // A picture such as ".00" has no integer placeholder, so the integer digits must go out
      // before the point or they would be lost.
      if (!leadingDone) {
        emitLeadingDigits(out);
        leadingDone = true;
      }
      // No separator is left dangling: 5 in "0.##" prints "5".
      if (!fraction.empty()) out.push_back(settings.DecimalSeparator);
    } else if (c == u',') {
      continue;
    } else if (section.scientific && isExponentMark(text, i)) {
      std::size_t zeros = 0;
      while (i + 2 + zeros < text.size() && text[i + 2 + zeros] == u'0') ++zeros;
      out.push_back(c);
      // The zeros after the mark give the least number of exponent digits, at most four. "E+"
      // writes the sign of a positive exponent, "E-" writes a sign only when it is negative.
      out += exponentText(exponent, static_cast<int>(std::min<std::size_t>(zeros, 4)), text[i + 1] == u'+');
      // Skips the sign and the zeros just used; the loop's own step skips the mark.
      i += 1 + zeros;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A scientific section fixes the number of significant digits, any other the number of decimals.
// The result may be zero although the value was not, which FormatFloat checks to choose its
// section.
TFloatRec roundForSection(TFloatRec rec, const PictureSection& section) {
  if (section.scientific) {
    RoundSignificant(rec, std::max(section.integerPlaceholders + section.fractionPlaceholders, 1));
  } else {
    RoundDecimals(rec, section.fractionPlaceholders);
  }
  return rec;
}

// The generator's whole state, shared by all threads. Relaxed order is enough because no other
// data is published through it.
std::atomic<std::uint32_t> randSeed{0};

std::uint32_t nextRandom() {
  std::uint32_t current = randSeed.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    // Wraps modulo 2^32 by unsigned arithmetic, so a given seed repeats its sequence: from 0 the
    // next states are 1 and then 134775814.
    next = current * 134775813u + 1u;
  } while (!randSeed.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return next;
}

}  // namespace

Currency Currency::FromDouble(long double value) {
  // Must come before the range test, which NaN would fail too and then be reported as an overflow.
  // Infinities do take that path.
  if (std::isnan(value)) raiseInvalidOp();
  // Rounds in the current floating-point mode, by default a half to even, so the range test below
  // sees the whole number that will be stored.
  const long double scaled = std::nearbyint(value * kScale);
  if (!(scaled >= -9223372036854775808.0L && scaled < 9223372036854775808.0L)) {
    throw EOverflow(u"Floating point overflow");
  }
  return FromRaw(static_cast<Int64>(scaled));
}

Int64 Round(long double value) {
  constexpr long double kTwo63 = 9223372036854775808.0L;
  // 2^63 - 0.5 is the first value whose nearest even integer no longer fits.
  if (!(value >= -kTwo63 && value < kTwo63 - 0.5L)) raiseInvalidOp();
  // The conversion rounds in the current mode, halves to even by default, whatever
  // precision the arithmetic runs at: nearbyint's result without saving and restoring the
  // floating-point environment, which dominated drawing code that rounds every coordinate.
  return std::llrint(value);
}
Integer RoundInt(long double value) {
  // Beyond these the nearest even integer no longer fits: 2^31 - 0.5 rounds up to 2^31,
  // -2^31 - 0.5 to -2^31 (the even one), anything below it further down.
  if (!(value >= -2147483648.5L && value < 2147483647.5L)) raiseInvalidOp();
  // The intermediate Int64 holds the rounded value, and the check above guarantees that it also
  // fits 32 bits.
  return static_cast<Integer>(std::llrint(value));
}
// This and the two functions below drop the fraction first and check the range afterwards. They
// differ for fractions: -2.5 gives -2 here and in Ceil, but -3 in Floor.
Int64 Trunc(long double value) { return toInt64(std::trunc(value)); }
Int64 Ceil(long double value) { return toInt64(std::ceil(value)); }
Int64 Floor(long double value) { return toInt64(std::floor(value)); }
long double Int(long double value) { return std::trunc(value); }
// The sign follows the value, so -2.75 gives -0.75.
long double Frac(long double value) { return value - std::trunc(value); }
long double Power(long double base, long double exponent) { return std::pow(base, exponent); }
bool IsNan(long double value) { return std::isnan(value); }
bool IsInfinite(long double value) { return std::isinf(value); }

// Multiplies in 64 bits, so the product of two Integers cannot overflow before the division. A
// result of -1 is ambiguous: it stands for a zero denominator, for a quotient outside Integer and
// for a true -1.
Integer MulDiv(Integer number, Integer numerator, Integer denominator) {
  if (denominator == 0) return -1;
  const Int64 product = static_cast<Int64>(number) * numerator;
  Int64 quotient = product / denominator;
  const Int64 remainder = product % denominator;
  // Division truncates toward zero, so a remainder of half the denominator or more moves the
  // quotient one step away from zero: 7 x 1 / 2 gives 4, and -7 x 1 / 2 gives -4. The denominator
  // is widened before its negation because the lowest Integer has no positive counterpart.
  if (2 * (remainder < 0 ? -remainder : remainder) >= (denominator < 0 ? -static_cast<Int64>(denominator) : denominator)) {
    quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
  }
  if (quotient < std::numeric_limits<Integer>::min() || quotient > std::numeric_limits<Integer>::max()) return -1;
  return static_cast<Integer>(quotient);
}

// The value is written only on success; the other Try functions for numbers keep to the same rule.
bool TryStrToInt(const String& s, Integer& value) {
  ParsedInteger parsed;
  if (!parseInteger(s, parsed)) return false;
  // Hex text is taken as a 32-bit pattern, so "$FFFFFFFF" is -1. Decimal text must fit the signed
  // range, which goes one further on the negative side: "-2147483648" passes and "2147483648" does
  // not.
  UInt64 limit = parsed.hex ? 0xFFFFFFFFull : (parsed.negative ? 0x80000000ull : 0x7FFFFFFFull);
  if (parsed.magnitude > limit) return false;
  const auto bits = static_cast<std::uint32_t>(parsed.magnitude);
  // Negating the unsigned bits also works for 2147483648, where a signed negation would overflow.
  value = static_cast<Integer>(parsed.negative ? 0u - bits : bits);
  return true;
}

Integer StrToInt(const String& s) {
  Integer value = 0;
  if (!TryStrToInt(s, value)) raiseInvalidInteger(s);
  return value;
}

// The default covers text that is no number as well as a number out of range; the caller cannot
// tell which it was.
Integer StrToIntDef(const String& s, Integer defaultValue) {
  Integer value = 0;
  return TryStrToInt(s, value) ? value : defaultValue;
}

bool TryStrToInt64(const String& s, Int64& value) {
  ParsedInteger parsed;
  if (!parseInteger(s, parsed)) return false;
  // Hex needs no test, since the parser already refused more than 64 bits and the top bit may be
  // set: "$FFFFFFFFFFFFFFFF" is -1.
  if (!parsed.hex && parsed.magnitude > (parsed.negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull)) return false;
  value = static_cast<Int64>(parsed.negative ? 0 - parsed.magnitude : parsed.magnitude);
  return true;
}

Int64 StrToInt64(const String& s) {
  Int64 value = 0;
  if (!TryStrToInt64(s, value)) raiseInvalidInteger(s);
  return value;
}

Int64 StrToInt64Def(const String& s, Int64 defaultValue) {
  Int64 value = 0;
  return TryStrToInt64(s, value) ? value : defaultValue;
}

bool TryStrToUInt64(const String& s, UInt64& value) {
  ParsedInteger parsed;
  // "-0" passes because its magnitude is zero; any other negative number is refused instead of
  // wrapping.
  if (!parseInteger(s, parsed) || (parsed.negative && parsed.magnitude != 0)) return false;
  value = parsed.magnitude;
  return true;
}

UInt64 StrToUInt64(const String& s) {
  UInt64 value = 0;
  if (!TryStrToUInt64(s, value)) raiseInvalidInteger(s);
  return value;
}

bool TryStrToFloat(const String& s, Extended& value, const TFormatSettings& settings) {
  ParsedDecimal decimal;
  // Only the decimal separator of the settings is understood, so text with thousand separators,
  // such as "1,234.5", fails.
  return parseDecimal(s, settings.DecimalSeparator, decimal) && decimalToExtended(decimal, value);
}

bool TryStrToFloat(const String& s, Extended& value) { return TryStrToFloat(s, value, FormatSettings()); }

bool TryStrToFloat(const String& s, double& value, const TFormatSettings& settings) {
  Extended extended = 0;
  // The text is read at the wider range first, so a number that Extended holds but a double does
  // not must be refused here; converting it would not give a finite value.
  if (!TryStrToFloat(s, extended, settings) || std::fabs(extended) > std::numeric_limits<double>::max()) return false;
  value = static_cast<double>(extended);
  return true;
}

bool TryStrToFloat(const String& s, double& value) { return TryStrToFloat(s, value, FormatSettings()); }

Extended StrToFloat(const String& s, const TFormatSettings& settings) {
  Extended value = 0;
  if (!TryStrToFloat(s, value, settings)) raiseInvalidFloat(s);
  return value;
}

Extended StrToFloat(const String& s) { return StrToFloat(s, FormatSettings()); }

Extended StrToFloatDef(const String& s, Extended defaultValue) {
  Extended value = 0;
  return TryStrToFloat(s, value) ? value : defaultValue;
}

bool TryStrToBool(const String& s, bool& value) {
  Extended number = 0;
  // Numbers are tried first and any non-zero one is true, so the "-1" and "0" that BoolToStr
  // writes read back correctly.
  if (TryStrToFloat(s, number)) {
    value = number != 0;
    return true;
  }
  const String trimmed = Trim(s);
  if (SameText(trimmed, u"True")) {
    value = true;
    return true;
  }
  if (SameText(trimmed, u"False")) {
    value = false;
    return true;
  }
  return false;
}

bool StrToBool(const String& s) {
  bool value = false;
  if (!TryStrToBool(s, value)) throw EConvertError(u"'" + s + u"' is not a valid boolean value");
  return value;
}

String BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? u"True" : u"False";
  return value ? u"-1" : u"0";
}

String IntToHex(UInt64 value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  String out;
  // Runs at least once, so zero gives "0". Digits come out lowest first and are therefore inserted
  // at the front.
  do {
    out.insert(out.begin(), static_cast<Char>(kHex[value & 0xF]));
    value >>= 4;
  } while (value != 0);
  // The width is a minimum: longer numbers are not cut, and a width of zero or less adds nothing.
  if (static_cast<int>(out.size()) < digits) out.insert(0, static_cast<std::size_t>(digits) - out.size(), u'0');
  return out;
}

String IntToHex(Int64 value, int digits) { return IntToHex(static_cast<UInt64>(value), digits); }
String IntToHex(Cardinal value, int digits) { return IntToHex(static_cast<UInt64>(value), digits); }
// Goes through the 32-bit unsigned type, so -1 gives FFFFFFFF; widening the signed value directly
// would extend the sign to sixteen digits.
String IntToHex(Integer value, int digits) { return IntToHex(static_cast<UInt64>(static_cast<Cardinal>(value)), digits); }

TFloatRec FloatToDecimal(Extended value) {
  TFloatRec rec;
  rec.negative = std::signbit(value);
  if (std::isnan(value)) {
    rec.kind = TFloatRec::NotANumber;
    rec.negative = false;
    return rec;
  }
  if (std::isinf(value)) {
    rec.kind = TFloatRec::Infinite;
    return rec;
  }
  if (value == 0) {
    // Drops the sign of a negative zero; the digits stay empty, which is how the record expresses
    // zero.
    rec.negative = false;
    return rec;
  }
  // The correctly rounded 18 significant digits: d.ddddddddddddddddde+x. A value that is a
  // double (the usual field value) takes the double formatter, which rounds the same way as
  // glibc's long double printing and costs a fraction of it.
  char buffer[64];
  const Extended magnitude = std::fabs(value);
  const auto narrow = static_cast<double>(magnitude);
  if (static_cast<Extended>(narrow) == magnitude) {
    // One byte is held back because to_chars writes no terminator, and the strchr below needs one.
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer - 1, narrow, std::chars_format::scientific, 17);
    *printed.ptr = '\0';
  } else {
    std::snprintf(buffer, sizeof buffer, "%.17Le", magnitude);
  }
  const char* mark = std::strchr(buffer, 'e');
  rec.digits.push_back(buffer[0]);
  // The point is skipped by its position, not by its character. 1250 is printed as 1.25 with zeros
  // and e+03, so the digits become "125" after stripping.
  rec.digits.append(buffer + 2, static_cast<std::size_t>(mark - (buffer + 2)));
  // One more than the printed exponent, because the record's point stands before the first digit:
  // e+03 gives 4.
  rec.exponent = std::atoi(mark + 1) + 1;
  stripTrailingZeros(rec);
  return rec;
}

// Keeps at least one digit, so a non-zero value never becomes zero here, unlike in RoundDecimals.
void RoundSignificant(TFloatRec& rec, int precision) { roundAt(rec, std::max(precision, 1)); }

namespace {

// The digits of |value| printed with `precision` digits after the first, as a record.
TFloatRec printedDigits(Extended magnitude, bool negative, int precision) {
  // The extra room takes the first digit, the point, the exponent and the terminator.
  std::vector<char> buffer(static_cast<std::size_t>(precision) + 32);
  const auto narrow = static_cast<double>(magnitude);
  if (static_cast<Extended>(narrow) == magnitude) {
    const auto printed =
        std::to_chars(buffer.data(), buffer.data() + buffer.size() - 1, narrow, std::chars_format::scientific, precision);
    *printed.ptr = '\0';
  } else {
    std::snprintf(buffer.data(), buffer.size(), "%.*Le", precision, magnitude);
  }
  TFloatRec rec;
  rec.negative = negative;
  const char* mark = std::strchr(buffer.data(), 'e');
  rec.digits.push_back(buffer[0]);
  // With no digits after the first there is no point either, and the exponent mark would stand
  // where this copy expects it.
  if (precision > 0) rec.digits.append(buffer.data() + 2, static_cast<std::size_t>(mark - (buffer.data() + 2)));
  rec.exponent = std::atoi(mark + 1) + 1;
  return rec;
}

// The value rounded once, half away from zero, to `count` significant digits (fewer than
// the 18 FloatToDecimal keeps): rounding those 18 again would round twice.
TFloatRec roundedOnce(Extended value, int count) {
  const Extended magnitude = std::fabs(value);
  // Forty digits decide the rounding unless they read as an exact half at `count`: the
  // printing itself may have rounded up to it, so the exact expansion decides then. A long
  // double has at most 11,510 significant decimal digits.
  TFloatRec rec = printedDigits(magnitude, std::signbit(value), 39);
  // Also the index of the first digit to be dropped. The caller has ensured that it is less than
  // the 18 digits of FloatToDecimal, so it lies within the forty printed ones.
  const auto at = static_cast<std::size_t>(count);
  // A 5 followed only by zeros may be a true half or a value just below it that was printed
  // upward; the two must round differently.
  if (rec.digits[at] == '5' && rec.digits.find_first_not_of('0', at + 1) == std::string::npos)
    rec = printedDigits(magnitude, std::signbit(value), 11600);
  stripTrailingZeros(rec);
  roundAt(rec, count);
  return rec;
}

}  // namespace

void RoundDecimals(TFloatRec& rec, int decimals) {
  if (rec.digits.empty()) return;
  // Turns decimals into a count of leading digits: 1234.567 has exponent 4, so two decimals keep
  // six digits. The count may be zero or negative for small values, which roundAt handles.
  roundAt(rec, rec.exponent + decimals);
}

String FloatToStrF(Extended value, TFloatFormat format, int precision, int digits, const TFormatSettings& settings) {
  TFloatRec rec = FloatToDecimal(value);
  // The significant-digit forms keep `precision` digits of the value itself.
  const int count = std::clamp(precision, 1, 18);
  // A value such as 1.4999999999999999995 reads 1.5 at 18 digits, and rounding that to one digit
  // would give 2 where the value itself gives 1. When the stripped digits already fit the
  // precision, no second rounding takes place and the record can stay.
  if ((format == ffGeneral || format == ffExponent) && rec.kind == TFloatRec::Finite &&
      static_cast<int>(rec.digits.size()) > count)
    rec = roundedOnce(value, count);
  return formatDecimal(std::move(rec), format, precision, digits, 18, settings);
}

String FloatToStrF(Extended value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

String FloatToStr(Extended value, const TFormatSettings& settings) {
  // A report's cells show the same prices and amounts row after row; the general format reads
  // one setting, the decimal separator.
  struct GeneralTexts;
  // The value and the separator are passed because the text depends on both. Should the general
  // format ever read another setting, that setting would have to be passed as well, or a text made
  // under other settings could be returned.
  return TRecentTexts<GeneralTexts, String, 64>::Of(value, settings.DecimalSeparator, [&](String& text) {
    // Fifteen significant digits hide the binary remainder of a double, so 0.1 prints as "0.1"
    // although its 18-digit record ends in a 6.
    text = FloatToStrF(value, ffGeneral, 15, 0, settings);
  });
}

String FloatToStr(Extended value) { return FloatToStr(value, FormatSettings()); }

String FormatFloat(const String& format, Extended value, const TFormatSettings& settings) {
  const TFloatRec rec = FloatToDecimal(value);
  // NaN and infinities have no digits to lay out, and an empty picture says nothing about the
  // layout, so both get the general text.
  if (rec.kind != TFloatRec::Finite || format.empty()) return FloatToStr(value, settings);
  const std::vector<String> sections = splitSections(format);
  std::size_t chosen = 0;
  // An empty second section does not count, and the first one then serves negative values with a
  // minus in front.
  if (rec.negative && sections.size() >= 2 && !sections[1].empty()) chosen = 1;
  PictureSection section = analyseSection(sections[chosen]);
  TFloatRec rounded = roundForSection(rec, section);
  // Looks at the rounded value, so 0.001 in "0.00;-0.00;none" prints "none". Rounding depends on
  // the section's placeholders, which is why a section has to be chosen and analysed before this
  // test.
  if (rounded.digits.empty() && sections.size() == 3 && !sections[2].empty()) {
    section = analyseSection(sections[2]);
    rounded = roundForSection(TFloatRec{}, section);
    chosen = 2;
  }
  // The second section is expected to carry its own sign or parentheses, so the minus is added
  // only for the first, and not when rounding left zero.
  const bool minus = chosen == 0 && rec.negative && !rounded.digits.empty();
  return renderSection(section, rounded, minus, settings);
}

String FormatFloat(const String& format, Extended value) { return FormatFloat(format, value, FormatSettings()); }

String CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings) {
  // Nineteen digits hold any Int64, so the precision never rounds a Currency; only the number of
  // decimals asked for can.
  return formatDecimal(currencyToDecimal(value), format, 19, digits, 19, settings);
}

String CurrToStrF(Currency value, TFloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, FormatSettings());
}

// A Currency in general form stays in plain notation: its exponent runs from -3 (0.0001) to 15,
// within both bounds of formatGeneral.
String CurrToStr(Currency value, const TFormatSettings& settings) { return CurrToStrF(value, ffGeneral, 0, settings); }
String CurrToStr(Currency value) { return CurrToStr(value, FormatSettings()); }

bool TryStrToCurr(const String& s, Currency& value, const TFormatSettings& settings) {
  ParsedDecimal decimal;
  // Goes from decimal digits straight to ten-thousandths, so 0.1 is stored exactly as 1000.
  return parseDecimal(s, settings.DecimalSeparator, decimal) && decimalToCurrency(decimal, value);
}

bool TryStrToCurr(const String& s, Currency& value) { return TryStrToCurr(s, value, FormatSettings()); }

Currency StrToCurr(const String& s, const TFormatSettings& settings) {
  Currency value;
  if (!TryStrToCurr(s, value, settings)) raiseInvalidFloat(s);
  return value;
}

Currency StrToCurr(const String& s) { return StrToCurr(s, FormatSettings()); }

TGUID CreateGUID() {
  std::uint8_t bytes[16];
  SecureRandomFill(bytes, sizeof bytes);
  TGUID guid;
  // The bytes fill the fields highest first, so the text form shows them in the order they were
  // drawn.
  guid.D1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
            static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.D2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 (random) in the top nibble of D3, the RFC 4122 variant in D4[0].
  guid.D3 = static_cast<std::uint16_t>(((bytes[6] & 0x0F) | 0x40) << 8 | bytes[7]);
  std::copy(bytes + 8, bytes + 16, guid.D4);
  guid.D4[0] = static_cast<std::uint8_t>((guid.D4[0] & 0x3F) | 0x80);
  return guid;
}

String GUIDToString(const TGUID& guid) {
  String out = u"{" + IntToHex(static_cast<Cardinal>(guid.D1), 8) + u"-" + IntToHex(static_cast<Cardinal>(guid.D2), 4) +
               u"-" + IntToHex(static_cast<Cardinal>(guid.D3), 4) + u"-";
  for (int i = 0; i < 8; ++i) {
    // The last field is stored as eight bytes but written as a group of four digits and a group of
    // twelve.
    if (i == 2) out.push_back(u'-');
    out += IntToHex(static_cast<Cardinal>(guid.D4[i]), 2);
  }
  return out + u"}";
}

bool TryStringToGUID(const String& s, TGUID& guid) {
  // The fixed length is checked first, which keeps every index used below inside the text: 32
  // digits, four hyphens and two braces.
  if (s.size() != 38 || s[0] != u'{' || s[37] != u'}') return false;
  UInt64 groups[5] = {};
  // Each start is one past a hyphen, or past the opening brace for the first group, so the
  // separator is found at start - 1.
  const std::size_t starts[5] = {1, 10, 15, 20, 25};
  const std::size_t lengths[5] = {8, 4, 4, 4, 12};
  for (int g = 0; g < 5; ++g) {
    if (g > 0 && s[starts[g] - 1] != u'-') return false;
    for (std::size_t i = 0; i < lengths[g]; ++i) {
      const int digit = hexValue(s[starts[g] + i]);
      if (digit < 0) return false;
      groups[g] = groups[g] << 4 | static_cast<UInt64>(digit);
    }
  }
  // Nothing is written before all five groups have passed, so a failed call leaves the GUID
  // untouched.
  guid.D1 = static_cast<std::uint32_t>(groups[0]);
  guid.D2 = static_cast<std::uint16_t>(groups[1]);
  guid.D3 = static_cast<std::uint16_t>(groups[2]);
  guid.D4[0] = static_cast<std::uint8_t>(groups[3] >> 8);
  guid.D4[1] = static_cast<std::uint8_t>(groups[3]);
  // The last group holds 48 bits; the shifts run from 40 down to 0, so its first two digits land
  // in D4[2].
  for (int i = 0; i < 6; ++i) guid.D4[2 + i] = static_cast<std::uint8_t>(groups[4] >> (8 * (5 - i)));
  return true;
}

TGUID StringToGUID(const String& s) {
  TGUID guid;
  if (!TryStringToGUID(s, guid)) throw EConvertError(u"'" + s + u"' is not a valid GUID value");
  return guid;
}

// This is the current state, not the seed first set: storing it and passing it to SetRandSeed
// later continues the sequence from that point.
Integer RandSeed() { return static_cast<Integer>(randSeed.load(std::memory_order_relaxed)); }
void SetRandSeed(Integer seed) { randSeed.store(static_cast<std::uint32_t>(seed), std::memory_order_relaxed); }

void Randomize() {
  // Only the low 32 bits of the clock are kept, as the seed has no room for more.
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  SetRandSeed(static_cast<Integer>(static_cast<std::uint32_t>(ticks)));
}

// At least 0 and always below 1, since the largest state is 2^32 - 1.
Extended Random() { return static_cast<Extended>(nextRandom()) / 4294967296.0L; }

Integer Random(Integer range) {
  const std::uint32_t next = nextRandom();
  // Tested after the draw, so the sequence advances by one step whatever the range is.
  if (range <= 0) return 0;
  // Scales the state as a fraction of 2^32, which gives 0 to range - 1: state 2147483648 with
  // range 10 gives 5. This uses the high bits, where a remainder by a power of two would use the
  // low ones, which repeat quickly in such a generator.
  return static_cast<Integer>((static_cast<UInt64>(next) * static_cast<UInt64>(range)) >> 32);
}

// Either fills the whole buffer or throws EOSError, in which case the buffer may be partly
// written. A count of zero makes no system call.
void SecureRandomFill(void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t got = getrandom(out, count, 0);
    if (got < 0) {
      // A signal interrupted the call before it delivered anything, so it is simply repeated.
      if (errno == EINTR) continue;
      // Saved at once, because the calls that build the message may change errno before the
      // exception is made.
      const int error = errno;
      throw EOSError(u"The system random generator failed: " + UTF8ToString(std::strerror(error)), error);
    }
    // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those already
    // written.
    out += got;
    count -= static_cast<std::size_t>(got);
  }
}

TBytes SecureRandomBytes(std::size_t count) {
  TBytes bytes(count);
  SecureRandomFill(bytes.data(), count);
  return bytes;
}

}  // namespace velmora::rtl
