#include "dac/mysql/MySqlValueReaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "dac/mysql/MyCall.h"
#include "platform/db/DB.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// Numeric column texts are ASCII; anything else is shown byte for byte in the message.
String textOf(const char* Text, std::size_t Len) {
  String s;
  s.reserve(Len);
  for (std::size_t i = 0; i < Len; ++i) s.push_back(static_cast<unsigned char>(Text[i]));
  return s;
}

[[noreturn]] void notAFloat(const char* Text, std::size_t Len) {
  throw EConvertError(u"'" + textOf(Text, Len) + u"' is not a valid floating point value");
}

[[noreturn]] void notAnInteger(const char* Text, std::size_t Len) {
  throw EConvertError(u"'" + textOf(Text, Len) + u"' is not a valid integer value");
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exact powers of ten as doubles go up to 1e22; beyond that pow is close enough.
double powerOfTen(int n) {
  static constexpr double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return n <= 22 ? exact[n] : std::pow(10.0, n);
}

// Reads the unsigned magnitude of an integer text; false on a bad character or overflow
// beyond Limit.
bool readMagnitude(const char* p, const char* end, UInt64 Limit, UInt64& Value) {
  if (p == end) return false;
  UInt64 v = 0;
  // 18 digits stay below 10^18, so the sum cannot wrap: one check at the end is enough, and
  // the common short text skips the division per digit.
  if (end - p <= 18) {
    for (; p != end; ++p) {
      if (!isDigit(*p)) return false;
      v = v * 10 + static_cast<UInt64>(*p - '0');
    }
    if (v > Limit) return false;
    Value = v;
    return true;
  }
  for (; p != end; ++p) {
    if (!isDigit(*p)) return false;
    const UInt64 digit = static_cast<UInt64>(*p - '0');
    if (v > (Limit - digit) / 10) return false;
    v = v * 10 + digit;
  }
  Value = v;
  return true;
}

// Fixed-width decimal field at p; the text length was checked by the caller.
Word digits(const char* p, int n) {
  Word v = 0;
  for (int i = 0; i < n; ++i) {
    if (!isDigit(p[i])) return 0xFFFF;
    v = static_cast<Word>(v * 10 + (p[i] - '0'));
  }
  return v;
}

Word twoDigitYear(Word yy) { return static_cast<Word>(yy == 0xFFFF ? yy : (yy < 70 ? 2000 + yy : 1900 + yy)); }

// Milliseconds from up to Scale fraction digits at p (microsecond precision, then rounded down
// to milliseconds).
Word fractionMs(const char* p, const char* end, Integer Scale) {
  Integer micro = 0;
  int n = 0;
  for (; p != end && n < 6; ++p, ++n) {
    if (n >= Scale || !isDigit(*p)) break;
    micro = micro * 10 + (*p - '0');
  }
  for (; n < 6; ++n) micro *= 10;
  return static_cast<Word>(micro / 1000);
}

bool encode(Word y, Word mo, Word d, Word h, Word mi, Word s, Word ms, TDateTime& Value) {
  if (y == 0xFFFF || mo == 0xFFFF || d == 0xFFFF || h == 0xFFFF || mi == 0xFFFF || s == 0xFFFF) return false;
  return TryEncodeDateTime(y, mo, d, h, mi, s, ms, Value);
}

// The date text of the last date-time read and its day number.
struct LastDay {
  char text[10];
  TDateTime date;
  bool valid;
};

Word u16le(const Byte* p) { return static_cast<Word>(p[0] | (p[1] << 8)); }
Cardinal u32le(const Byte* p) {
  return static_cast<Cardinal>(p[0]) | (static_cast<Cardinal>(p[1]) << 8) | (static_cast<Cardinal>(p[2]) << 16) |
         (static_cast<Cardinal>(p[3]) << 24);
}

}  // namespace

double ReadDecimalText(const char* Text, std::size_t Len) {
  const char* p = Text;
  const char* end = Text + Len;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // The usual column text, at most 18 digits around at most one point, takes the same steps as
  // the general reading below (every digit in one integer, then one exact division) without
  // its bookkeeping per digit.
  if (Len <= 18) {
    UInt64 whole = 0;
    const char* point = nullptr;
    const char* q = p;
    for (; q != end; ++q) {
      const auto digit = static_cast<unsigned>(*q - '0');
      if (digit < 10) {
        whole = whole * 10 + digit;
      } else if (*q == '.' && point == nullptr) {
        point = q;
      } else {
        break;
      }
    }
    const auto fractionDigits = static_cast<int>(point == nullptr ? 0 : end - point - 1);
    // Anything else (an exponent, a stray character, no digit at all) takes the general way.
    if (q == end && end - p > (point == nullptr ? 0 : 1)) {
      double value = static_cast<double>(whole);
      if (fractionDigits > 0) value /= powerOfTen(fractionDigits);
      return negative ? -value : value;
    }
  }
  // Significant digits go into two 18-digit halves; a digit past 36 only moves the point.
  UInt64 high = 0, low = 0;
  int highDigits = 0, lowDigits = 0;
  int pointShift = 0;  // power of ten to apply for digits dropped or after the point
  bool seenDigit = false, seenPoint = false, leading = true;
  for (; p != end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      if (seenPoint) notAFloat(Text, Len);
      seenPoint = true;
      continue;
    }
    if (!isDigit(*p)) notAFloat(Text, Len);
    seenDigit = true;
    const int digit = *p - '0';
    if (leading && digit == 0) {
      if (seenPoint) --pointShift;
      continue;
    }
    leading = false;
    if (highDigits < 18) {
      high = high * 10 + static_cast<UInt64>(digit);
      ++highDigits;
    } else if (lowDigits < 18) {
      low = low * 10 + static_cast<UInt64>(digit);
      ++lowDigits;
    } else if (!seenPoint) {
      ++pointShift;
      continue;
    } else {
      continue;
    }
    if (seenPoint) --pointShift;
  }
  if (!seenDigit) notAFloat(Text, Len);
  int exponent = 0;
  if (p != end) {
    const char* expStart = ++p;
    bool expNegative = false;
    if (p != end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
    UInt64 magnitude = 0;
    if (!readMagnitude(p, end, 100000, magnitude)) notAnInteger(expStart, static_cast<std::size_t>(end - expStart));
    exponent = expNegative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
  }
  double value = static_cast<double>(high);
  if (lowDigits > 0) value = value * powerOfTen(lowDigits) + static_cast<double>(low);
  const int scale = exponent + pointShift;
  // Dividing by an exact power keeps short fractions such as 0.1 correctly rounded.
  if (scale < 0)
    value = -scale > 308 ? value / powerOfTen(308) / powerOfTen(-scale - 308) : value / powerOfTen(-scale);
  else if (scale > 0)
    value *= powerOfTen(scale);
  return negative ? -value : value;
}

Int64 ReadSignedText(const char* Text, std::size_t Len) {
  // The usual column text, one to 18 plain digits, cannot overflow: no sign or bound to mind.
  if (Len - 1 < 18) {
    UInt64 v = 0;
    std::size_t i = 0;
    for (; i < Len; ++i) {
      const unsigned digit = static_cast<unsigned char>(Text[i]) - unsigned{'0'};
      if (digit > 9) break;
      v = v * 10 + digit;
    }
    if (i == Len) return static_cast<Int64>(v);
  }
  const char* p = Text;
  const char* end = Text + Len;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  UInt64 magnitude = 0;
  const UInt64 limit = negative ? static_cast<UInt64>(INT64_MAX) + 1 : static_cast<UInt64>(INT64_MAX);
  if (!readMagnitude(p, end, limit, magnitude)) notAnInteger(Text, Len);
  return negative ? static_cast<Int64>(0 - magnitude) : static_cast<Int64>(magnitude);
}

UInt64 ReadUnsignedText(const char* Text, std::size_t Len) {
  const char* p = Text;
  const char* end = Text + Len;
  if (p != end && *p == '+') ++p;
  UInt64 magnitude = 0;
  if (!readMagnitude(p, end, UINT64_MAX, magnitude)) notAnInteger(Text, Len);
  return magnitude;
}

bool ReadTextDateTime(const char* Text, std::size_t Len, Integer Scale, Integer FieldLength, TDateTime& Value) {
  const char* t = Text;
  switch (Len) {
    case 2: return encode(twoDigitYear(digits(t, 2)), 1, 1, 0, 0, 0, 0, Value);
    case 4: return encode(twoDigitYear(digits(t, 2)), digits(t + 2, 2), 1, 0, 0, 0, 0, Value);
    case 6: return encode(twoDigitYear(digits(t, 2)), digits(t + 2, 2), digits(t + 4, 2), 0, 0, 0, 0, Value);
    case 8: return encode(digits(t, 4), digits(t + 4, 2), digits(t + 6, 2), 0, 0, 0, 0, Value);
    case 10:
      return encode(twoDigitYear(digits(t, 2)), digits(t + 2, 2), digits(t + 4, 2), digits(t + 6, 2),
                    digits(t + 8, 2), 0, 0, Value);
    case 12:
      return encode(twoDigitYear(digits(t, 2)), digits(t + 2, 2), digits(t + 4, 2), digits(t + 6, 2),
                    digits(t + 8, 2), digits(t + 10, 2), 0, Value);
    case 14:
      return encode(digits(t, 4), digits(t + 4, 2), digits(t + 6, 2), digits(t + 8, 2), digits(t + 10, 2),
                    digits(t + 12, 2), 0, Value);
    default: break;
  }
  if (Len == 19 || (Len >= 21 && Len <= 26)) {
    const Word ms = Len > 20 ? fractionMs(t + 20, t + Len, Scale) : 0;
    // Rows of one result mostly share their day: the day number of the last date text is
    // reused, and only the time of day is read. A bad field fails either step, as it would
    // the whole encoding.
    thread_local LastDay last;
    TDateTime date = 0;
    if (last.valid && std::memcmp(t, last.text, sizeof last.text) == 0) {
      date = last.date;
    } else {
      if (!TryEncodeDate(digits(t, 4), digits(t + 5, 2), digits(t + 8, 2), date)) return false;
      std::memcpy(last.text, t, sizeof last.text);
      last.date = date;
      last.valid = true;
    }
    // The time of day as TryEncodeTime makes it, without the call per row; a field that is no
    // two digits reads as 0xFFFF and fails the range check.
    const Word hour = digits(t + 11, 2), minute = digits(t + 14, 2), second = digits(t + 17, 2);
    if (hour >= 24 || minute >= 60 || second >= 60 || ms >= 1000) return false;
    const TDateTime time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + ms) / MSecsPerDay;
    // A time of day counts away from the day, as the encoding does for days before its origin.
    Value = date >= 0 ? date + time : date - time;
    return true;
  }
  db::DatabaseError(Format(u"Invalid FIELD_TYPE_TIMESTAMP Field.Length (%d)", {FieldLength}));
}

bool ReadTextDate(const char* Text, std::size_t Len, TDateTime& Value) {
  if (Len < 10) return false;
  return encode(digits(Text, 4), digits(Text + 5, 2), digits(Text + 8, 2), 0, 0, 0, 0, Value);
}

bool ReadTextTime(const char* Text, std::size_t Len, Integer Scale, const String& FieldName, TDateTime& Value) {
  const char* p = Text;
  const char* end = Text + Len;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  Int64 hours = 0;
  int hourDigits = 0;
  for (; p != end && *p != ':'; ++p) {
    if (!isDigit(*p)) return false;
    if (++hourDigits > 3) db::DatabaseError(Format(u"Wrong time format at field %s", {FieldName}));
    hours = hours * 10 + (*p - '0');
  }
  if (hourDigits == 0 || end - p < 6 || p[3] != ':') return false;
  const Word minutes = digits(p + 1, 2);
  const Word seconds = digits(p + 4, 2);
  if (minutes > 59 || seconds > 59) return false;
  p += 6;
  const Word ms = (p != end && *p == '.') ? fractionMs(p + 1, end, Scale) : 0;
  const Int64 total = ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
  Value = static_cast<double>(total) / MSecsPerDay;
  if (negative) Value = -Value;
  return true;
}

bool ReadBinaryDateTime(const Byte* Data, std::size_t Len, TDateTime& Value) {
  // year(2) month day [hour minute second [microseconds(4)]]
  if (Len == 0) return false;
  if (Len != 4 && Len != 7 && Len != 11)
    db::DatabaseError(Format(u"Invalid FIELD_TYPE_DATETIME Length = %d", {static_cast<Integer>(Len)}));
  const Word year = u16le(Data);
  Word hour = 0, minute = 0, second = 0, ms = 0;
  if (Len >= 7) {
    hour = Data[4];
    minute = Data[5];
    second = Data[6];
  }
  if (Len == 11) ms = static_cast<Word>(u32le(Data + 7) / 1000);
  return encode(year, Data[2], Data[3], hour, minute, second, ms, Value);
}

bool ReadBinaryTime(const Byte* Data, std::size_t Len, TDateTime& Value) {
  // sign days(4) hour minute second [microseconds(4)]
  if (Len == 0) return false;
  if (Len != 8 && Len != 12)
    throw EAssertionFailed(u"Error ConvertToDateTimePrep function Length = " + IntToStr(static_cast<Int64>(Len)));
  const Int64 days = u32le(Data + 1);
  const Int64 micro = Len == 12 ? u32le(Data + 8) : 0;
  const Int64 ms = ((static_cast<Int64>(Data[5]) * 60 + Data[6]) * 60 + Data[7]) * 1000 + micro / 1000;
  Value = static_cast<double>(days) + static_cast<double>(ms) / MSecsPerDay;
  if (Data[0] == 1) Value = -Value;
  return true;
}

namespace {

[[noreturn]] void badBinaryLength(std::size_t Len) {
  db::DatabaseError(Format(u"Invalid binary value length %d", {static_cast<Integer>(Len)}));
}

// Two digits at least, as the server pads dates and times.
void appendPadded(AnsiString& Text, UInt64 Value, std::size_t Width) {
  const std::string digits = std::to_string(Value);
  if (digits.size() < Width) Text.append(Width - digits.size(), '0');
  Text += digits;
}

void appendFraction(AnsiString& Text, Cardinal Microseconds, Integer Decimals) {
  if (Decimals <= 0) return;
  std::string digits = std::to_string(Microseconds);
  digits.insert(0, 6 - std::min<std::size_t>(digits.size(), 6), '0');
  Text += '.';
  Text += digits.substr(0, static_cast<std::size_t>(std::min<Integer>(Decimals, 6)));
}

}  // namespace

std::optional<AnsiString> BinaryValueText(Byte Type, bool Unsigned, Integer Decimals, const Byte* Data,
                                          std::size_t Len) {
  switch (Type) {
    case FIELD_TYPE_TINY:
    case FIELD_TYPE_SHORT:
    case FIELD_TYPE_YEAR:
    case FIELD_TYPE_LONG:
    case FIELD_TYPE_INT24:
    case FIELD_TYPE_LONGLONG: {
      if (Len != 1 && Len != 2 && Len != 4 && Len != 8) badBinaryLength(Len);
      UInt64 v = 0;
      for (std::size_t i = Len; i > 0; --i) v = (v << 8) | Data[i - 1];
      if (Unsigned || (Data[Len - 1] & 0x80) == 0) return AnsiString(std::to_string(v));
      if (Len < 8) v |= ~UInt64{0} << (Len * 8);
      return AnsiString(std::to_string(static_cast<Int64>(v)));
    }
    case FIELD_TYPE_FLOAT:
    case FIELD_TYPE_DOUBLE: {
      const bool single = Type == FIELD_TYPE_FLOAT;
      if (Len != (single ? 4u : 8u)) badBinaryLength(Len);
      double v;
      if (single) {
        float f;
        std::memcpy(&f, Data, 4);
        v = f;
      } else {
        std::memcpy(&v, Data, 8);
      }
      AnsiString text = StringToAnsi(FloatToPropText(v, single ? ftSingle : ftDouble));
      if (const auto plus = text.find("e+"); plus != AnsiString::npos) text.erase(plus + 1, 1);
      return text;
    }
    case FIELD_TYPE_DATE:
    case FIELD_TYPE_TIMESTAMP:
    case FIELD_TYPE_DATETIME: {
      // year(2) month day [hour minute second [microseconds(4)]]
      if (Len != 0 && Len != 4 && Len != 7 && Len != 11) badBinaryLength(Len);
      AnsiString text;
      appendPadded(text, Len > 0 ? u16le(Data) : 0, 4);
      text += '-';
      appendPadded(text, Len > 0 ? Data[2] : 0, 2);
      text += '-';
      appendPadded(text, Len > 0 ? Data[3] : 0, 2);
      if (Type == FIELD_TYPE_DATE) return text;
      text += ' ';
      appendPadded(text, Len >= 7 ? Data[4] : 0, 2);
      text += ':';
      appendPadded(text, Len >= 7 ? Data[5] : 0, 2);
      text += ':';
      appendPadded(text, Len >= 7 ? Data[6] : 0, 2);
      appendFraction(text, Len == 11 ? u32le(Data + 7) : 0, Decimals);
      return text;
    }
    case FIELD_TYPE_TIME: {
      // sign days(4) hour minute second [microseconds(4)]
      if (Len != 0 && Len != 8 && Len != 12) badBinaryLength(Len);
      AnsiString text = Len > 0 && Data[0] == 1 ? "-" : "";
      appendPadded(text, Len > 0 ? static_cast<UInt64>(u32le(Data + 1)) * 24 + Data[5] : 0, 2);
      text += ':';
      appendPadded(text, Len > 0 ? Data[6] : 0, 2);
      text += ':';
      appendPadded(text, Len > 0 ? Data[7] : 0, 2);
      appendFraction(text, Len == 12 ? u32le(Data + 8) : 0, Decimals);
      return text;
    }
    default: return std::nullopt;
  }
}

}  // namespace velmora::dac
