#include "platform/rtl/DateTime.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

constexpr int kDaysPer400Years = 146097;
constexpr int kDaysPer100Years = 36524;
constexpr int kDaysPer4Years = 1461;
constexpr int kDaysPerYear = 365;

constexpr Word kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

struct DateParts {
  Word year = 0;
  Word month = 0;
  Word day = 0;
};

struct TimeParts {
  Word hour = 0;
  Word min = 0;
  Word sec = 0;
  Word msec = 0;
};

// Day number (0001-01-01 = 1) into year, month and day; all zero when it cannot be decoded.
DateParts decodeDayNumber(Integer dayNumber) {
  DateParts parts;
  if (dayNumber <= 0) return parts;
  int t = dayNumber - 1;
  int year = 1 + (t / kDaysPer400Years) * 400;
  t %= kDaysPer400Years;
  int centuries = t / kDaysPer100Years;
  t %= kDaysPer100Years;
  if (centuries == 4) {  // the last day of a 400-year cycle
    centuries = 3;
    t += kDaysPer100Years;
  }
  year += centuries * 100;
  year += (t / kDaysPer4Years) * 4;
  t %= kDaysPer4Years;
  int years = t / kDaysPerYear;
  t %= kDaysPerYear;
  if (years == 4) {  // the last day of a leap year
    years = 3;
    t += kDaysPerYear;
  }
  year += years;
  if (year > std::numeric_limits<Word>::max()) return parts;
  parts.year = static_cast<Word>(year);
  const auto& table = kMonthDays[IsLeapYear(parts.year) ? 1 : 0];
  int month = 0;
  while (t >= table[month]) t -= table[month++];
  parts.month = static_cast<Word>(month + 1);
  parts.day = static_cast<Word>(t + 1);
  return parts;
}

TimeParts decodeMSecs(Integer msecs) {
  TimeParts parts;
  parts.hour = static_cast<Word>(msecs / 3600000);
  parts.min = static_cast<Word>(msecs / 60000 % 60);
  parts.sec = static_cast<Word>(msecs / 1000 % 60);
  parts.msec = static_cast<Word>(msecs % 1000);
  return parts;
}

[[noreturn]] void raiseDateEncode() { throw EConvertError(u"Invalid argument to date encode"); }
[[noreturn]] void raiseTimeEncode() { throw EConvertError(u"Invalid argument to time encode"); }

TDateTime combine(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

// ---- clock ----

std::mutex& clockMutex() {
  static std::mutex mutex;
  return mutex;
}

TDateTimeClock& clockOverride() {
  static TDateTimeClock clock;
  return clock;
}

TDateTime systemNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tzset();  // localtime_r does not look at TZ again by itself
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return combine(EncodeDate(static_cast<Word>(local.tm_year + 1900), static_cast<Word>(local.tm_mon + 1),
                            static_cast<Word>(local.tm_mday)),
                 // A leap second (tm_sec 60) folds into the last second of the minute.
                 EncodeTime(static_cast<Word>(local.tm_hour), static_cast<Word>(local.tm_min),
                            static_cast<Word>(std::min(local.tm_sec, 59)),
                            static_cast<Word>(now.tv_nsec / 1000000)));
}

// ---- formatting ----

bool isAsciiLetter(Char c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
Char asciiUpper(Char c) { return c >= u'a' && c <= u'z' ? static_cast<Char>(c - 32) : c; }

// True when text at position pos starts with the (upper-case ASCII) word, ignoring case.
bool startsWithWord(const String& text, std::size_t pos, std::u16string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (asciiUpper(text[pos + k]) != word[k]) return false;
  return true;
}

void appendNumber(String& out, int value, int minDigits) {
  const String digits = IntToStr(value);
  if (static_cast<int>(digits.size()) < minDigits) out.append(minDigits - digits.size(), u'0');
  out += digits;
}

class DateTimeFormatter {
 public:
  DateTimeFormatter(const TDateTimeFormatParts& parts, const TFormatSettings& settings, TFractionDigits fractions)
      : parts_(parts), settings_(settings), fractions_(fractions) {}

  String Run(const String& format) {
    append(format);
    return std::move(out_);
  }

 private:
  bool hasTime() const { return parts_.Hour != 0 || parts_.Minute != 0 || parts_.Second != 0 || parts_.Millisecond != 0; }

  // Index into the day-name tables (0 = Sunday).
  std::size_t dayIndex() {
    if (parts_.DayOfWeek < 1)
      parts_.DayOfWeek =
          DayOfWeek(EncodeDate(static_cast<Word>(parts_.Year), static_cast<Word>(parts_.Month), static_cast<Word>(parts_.Day)));
    return static_cast<std::size_t>(parts_.DayOfWeek - 1);
  }

  void appendFractions(int count) {
    if (fractions_ == TFractionDigits::AtLeast) {
      appendNumber(out_, parts_.Millisecond, std::min(count, 3));
      return;
    }
    String digits;
    appendNumber(digits, parts_.Millisecond, 3);
    count = std::min(count, 7);
    digits.resize(static_cast<std::size_t>(std::min<int>(count, static_cast<int>(digits.size()))));
    if (count > 3) digits.append(static_cast<std::size_t>(count) - digits.size(), u'0');
    out_ += digits;
  }

  // Nested formats (c, t, ddddd...) go at most two levels deep, so a format that names
  // itself cannot recurse without end.
  static constexpr int kMaxNesting = 2;

  void append(const String& format) {
    if (nesting_ >= kMaxNesting) return;
    ++nesting_;
    const std::size_t n = format.size();
    std::size_t i = 0;
    Char lastToken = 0;
    while (i < n) {
      const Char starter = format[i];
      Char token = starter;
      if (isAsciiLetter(starter)) {
        token = asciiUpper(starter);
        if (token == u'M' && lastToken == u'H') token = u'N';
        lastToken = token;
      }
      ++i;
      const auto runLength = [&] {
        int count = 1;
        while (i < n && format[i] == starter) {
          ++i;
          ++count;
        }
        return count;
      };
      switch (token) {
        case u'Y': {
          const int count = runLength();
          if (count <= 2)
            appendNumber(out_, parts_.Year % 100, 2);
          else
            appendNumber(out_, parts_.Year, 4);
          break;
        }
        case u'E': {
          // The Gregorian era's year is the year itself.
          const int count = runLength();
          if (count <= 2)
            appendNumber(out_, parts_.Year % 100, count);
          else
            appendNumber(out_, parts_.Year, 4);
          break;
        }
        case u'G':
          runLength();
          out_ += u"A.D.";
          break;
        case u'M': {
          const int count = runLength();
          if (count <= 2)
            appendNumber(out_, parts_.Month, count);
          else if (parts_.Month >= 1 && parts_.Month <= 12)
            out_ += (count == 3 ? settings_.ShortMonthNames : settings_.LongMonthNames)[parts_.Month - 1];
          break;
        }
        case u'D': {
          const int count = runLength();
          if (count <= 2)
            appendNumber(out_, parts_.Day, count);
          else if (count == 3)
            out_ += settings_.ShortDayNames[dayIndex()];
          else if (count == 4)
            out_ += settings_.LongDayNames[dayIndex()];
          else if (count == 5)
            append(settings_.ShortDateFormat);
          else
            append(settings_.LongDateFormat);
          break;
        }
        case u'H': {
          const int count = runLength();
          if (!use12HourClock_) use12HourClock_ = ampmFollows(format, i);
          int hour = parts_.Hour;
          if (use12HourClock_) {
            if (hour == 0)
              hour = 12;
            else if (hour > 12)
              hour -= 12;
          }
          appendNumber(out_, hour, std::min(count, 2));
          break;
        }
        case u'N':
          appendNumber(out_, parts_.Minute, std::min(runLength(), 2));
          break;
        case u'S':
          appendNumber(out_, parts_.Second, std::min(runLength(), 2));
          break;
        case u'Z':
          appendFractions(runLength());
          break;
        case u'T':
          append(runLength() == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat);
          break;
        case u'C':
          runLength();
          append(settings_.ShortDateFormat);
          if (hasTime()) {
            out_ += u' ';
            append(settings_.LongTimeFormat);
          }
          break;
        case u'A':
          i = appendAmPmOrDay(format, i - 1, starter);
          break;
        case u'/':
          if (settings_.DateSeparator != 0) out_ += settings_.DateSeparator;
          break;
        case u':':
          if (settings_.TimeSeparator != 0) out_ += settings_.TimeSeparator;
          break;
        case u'"':
        case u'\'': {
          const std::size_t start = i;
          while (i < n && format[i] != starter) ++i;
          out_.append(format, start, i - start);
          if (i < n) ++i;  // an unclosed quote runs to the end
          break;
        }
        default:
          out_ += starter;
          break;
      }
    }
    --nesting_;
  }

  // An hour shows on the 12-hour clock when the first "a" after it (outside quotes and
  // before the next "h") begins an AM/PM token.
  static bool ampmFollows(const String& format, std::size_t from) {
    bool inQuotes = false;
    for (std::size_t j = from; j < format.size(); ++j) {
      const Char c = format[j];
      if ((c == u'a' || c == u'A') && !inQuotes)
        return startsWithWord(format, j, u"AM/PM") || startsWithWord(format, j, u"A/P") ||
               startsWithWord(format, j, u"AMPM");
      if (c == u'h' || c == u'H') return false;
      if (c == u'\'' || c == u'"') inQuotes = !inQuotes;
    }
    return false;
  }

  // Returns the position after what was consumed.
  std::size_t appendAmPmOrDay(const String& format, std::size_t p, Char starter) {
    const bool afternoon = parts_.Hour >= 12;
    if (startsWithWord(format, p, u"AM/PM")) {
      // The two letters as written, so "am/pm" gives lower case.
      out_.append(format, afternoon ? p + 3 : p, 2);
      use12HourClock_ = true;
      return p + 5;
    }
    if (startsWithWord(format, p, u"A/P")) {
      out_ += format[afternoon ? p + 2 : p];
      use12HourClock_ = true;
      return p + 3;
    }
    if (startsWithWord(format, p, u"AMPM")) {
      out_ += afternoon ? settings_.TimePMString : settings_.TimeAMString;
      use12HourClock_ = true;
      return p + 4;
    }
    if (startsWithWord(format, p, u"AAAA")) {
      out_ += settings_.LongDayNames[dayIndex()];
      return p + 4;
    }
    if (startsWithWord(format, p, u"AAA")) {
      out_ += settings_.ShortDayNames[dayIndex()];
      return p + 3;
    }
    out_ += starter;
    return p + 1;
  }

  TDateTimeFormatParts parts_;
  const TFormatSettings& settings_;
  TFractionDigits fractions_;
  bool use12HourClock_ = false;
  int nesting_ = 0;
  String out_;
};

// ---- parsing ----

enum class DateOrder { MDY, DMY, YMD };

// The first of d, m, y (or the era year e) in the short date format decides the order.
DateOrder dateOrderOf(const String& shortDateFormat) {
  for (const Char c : shortDateFormat) {
    switch (asciiUpper(c)) {
      case u'E':
      case u'Y':
        return DateOrder::YMD;
      case u'M':
        return DateOrder::MDY;
      case u'D':
        return DateOrder::DMY;
      default:
        break;
    }
  }
  return DateOrder::MDY;
}

class DateTimeScanner {
 public:
  DateTimeScanner(const String& text, const TFormatSettings& settings) : s_(text), settings_(settings) {}

  bool AtEnd() const { return pos_ >= s_.size(); }

  bool ScanDate(TDateTime& date) {
    int n1 = 0, n2 = 0, n3 = 0, len1 = 0, len3 = 0;
    if (!scanNumber(n1, len1) || !scanChar(settings_.DateSeparator)) return false;
    int len2 = 0;
    if (!scanNumber(n2, len2)) return false;
    const DateOrder order = dateOrderOf(settings_.ShortDateFormat);
    int year = 0, month = 0, day = 0;
    if (scanChar(settings_.DateSeparator)) {
      if (!scanNumber(n3, len3)) return false;
      int yearLength = len3;
      switch (order) {
        case DateOrder::MDY:
          year = n3, month = n1, day = n2;
          break;
        case DateOrder::DMY:
          year = n3, month = n2, day = n1;
          break;
        case DateOrder::YMD:
          year = n1, month = n2, day = n3, yearLength = len1;
          break;
      }
      if (yearLength <= 2) year = expandTwoDigitYear(year);
    } else {
      year = YearOf(Now());
      if (order == DateOrder::DMY)
        day = n1, month = n2;
      else
        month = n1, day = n2;
    }
    skipBlanks();
    return TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), date);
  }

  bool ScanTime(TDateTime& time) {
    int baseHour = -1;
    if (scanAmPm(baseHour)) skipBlanks();
    int hour = 0, min = 0, sec = 0, msec = 0, length = 0;
    if (!scanNumber(hour, length)) return false;
    if (scanChar(settings_.TimeSeparator)) {
      if (!scanNumber(min, length)) return false;
      if (scanChar(settings_.TimeSeparator)) {
        if (!scanNumber(sec, length)) return false;
        if (scanChar(settings_.DecimalSeparator) && !scanFraction(msec)) return false;
      }
    }
    if (baseHour < 0) scanAmPm(baseHour);
    if (baseHour >= 0) {
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += baseHour;
    }
    skipBlanks();
    return TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(min), static_cast<Word>(sec),
                         static_cast<Word>(msec), time);
  }

 private:
  void skipBlanks() {
    while (pos_ < s_.size() && s_[pos_] == u' ') ++pos_;
  }

  // Up to four digits: every field of a date or time fits.
  bool scanNumber(int& value, int& length) {
    skipBlanks();
    std::size_t i = pos_;
    int n = 0;
    while (i < s_.size() && i - pos_ < 4 && s_[i] >= u'0' && s_[i] <= u'9') n = n * 10 + (s_[i++] - u'0');
    if (i == pos_) return false;
    length = static_cast<int>(i - pos_);
    value = n;
    pos_ = i;
    return true;
  }

  // Fraction digits of a second, read as a decimal fraction and cut to milliseconds.
  bool scanFraction(int& msec) {
    std::size_t i = pos_;
    int value = 0, digits = 0;
    for (; i < s_.size() && s_[i] >= u'0' && s_[i] <= u'9'; ++i) {
      if (digits < 3) {
        value = value * 10 + (s_[i] - u'0');
        ++digits;
      }
    }
    if (i == pos_) return false;
    for (; digits < 3; ++digits) value *= 10;
    msec = value;
    pos_ = i;
    return true;
  }

  bool scanChar(Char c) {
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool scanWord(const String& word) {
    skipBlanks();
    if (word.empty() || s_.size() - pos_ < word.size()) return false;
    if (CompareText(s_.substr(pos_, word.size()), word) != 0) return false;
    pos_ += word.size();
    return true;
  }

  bool scanAmPm(int& baseHour) {
    if (scanWord(settings_.TimeAMString) || scanWord(u"AM")) {
      baseHour = 0;
      return true;
    }
    if (scanWord(settings_.TimePMString) || scanWord(u"PM")) {
      baseHour = 12;
      return true;
    }
    return false;
  }

  int expandTwoDigitYear(int year) const {
    const int centuryBase = YearOf(Now()) - settings_.TwoDigitYearCenturyWindow;
    year += centuryBase / 100 * 100;
    if (settings_.TwoDigitYearCenturyWindow > 0 && year < centuryBase) year += 100;
    return year;
  }

  const String& s_;
  const TFormatSettings& settings_;
  std::size_t pos_ = 0;
};

[[noreturn]] void raiseNotValid(const String& s, const char16_t* what) {
  throw EConvertError(u"'" + s + u"' is not a valid " + what);
}

}  // namespace

bool IsLeapYear(Word year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

Word DaysInMonth(Word year, Word month) {
  if (month < 1 || month > 12) throw EArgumentOutOfRangeException(u"Argument out of range");
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  const auto& table = kMonthDays[IsLeapYear(year) ? 1 : 0];
  if (day < 1 || day > table[month - 1]) return false;
  int dayOfYear = day;
  for (int m = 0; m < month - 1; ++m) dayOfYear += table[m];
  const int y = year - 1;
  date = y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - DateDelta;
  return true;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time) {
  if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
  time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
  return true;
}

bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec,
                       TDateTime& value) {
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time)) return false;
  value = combine(date, time);
  return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
  TDateTime date = 0;
  if (!TryEncodeDate(year, month, day, date)) raiseDateEncode();
  return date;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
  TDateTime time = 0;
  if (!TryEncodeTime(hour, min, sec, msec, time)) raiseTimeEncode();
  return time;
}

TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec) {
  return combine(EncodeDate(year, month, day), EncodeTime(hour, min, sec, msec));
}

void DecodeDate(TDateTime date, Word& year, Word& month, Word& day) {
  const DateParts parts = decodeDayNumber(DateTimeToTimeStamp(date).Date);
  year = parts.year;
  month = parts.month;
  day = parts.day;
}

void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec) {
  const TimeParts parts = decodeMSecs(DateTimeToTimeStamp(time).Time);
  hour = parts.hour;
  min = parts.min;
  sec = parts.sec;
  msec = parts.msec;
}

void DecodeDateTime(TDateTime value, Word& year, Word& month, Word& day, Word& hour, Word& min, Word& sec,
                    Word& msec) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  const DateParts date = decodeDayNumber(stamp.Date);
  const TimeParts time = decodeMSecs(stamp.Time);
  year = date.year;
  month = date.month;
  day = date.day;
  hour = time.hour;
  min = time.min;
  sec = time.sec;
  msec = time.msec;
}

Word DayOfWeek(TDateTime date) {
  const Integer day = DateTimeToTimeStamp(date).Date;
  return static_cast<Word>((day % 7 + 7) % 7 + 1);
}

Word DayOf(TDateTime date) { return decodeDayNumber(DateTimeToTimeStamp(date).Date).day; }
Word MonthOf(TDateTime date) { return decodeDayNumber(DateTimeToTimeStamp(date).Date).month; }
Word YearOf(TDateTime date) { return decodeDayNumber(DateTimeToTimeStamp(date).Date).year; }

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  const double msecs = std::nearbyint(value * MSecsPerDay);
  constexpr double kLimit = (static_cast<double>(std::numeric_limits<Integer>::max()) - DateDelta) * MSecsPerDay;
  if (!std::isfinite(msecs) || std::fabs(msecs) >= kLimit) throw EInvalidOp(u"Invalid floating point operation");
  const auto whole = static_cast<Int64>(msecs);
  TTimeStamp stamp;
  stamp.Date = static_cast<Integer>(DateDelta + whole / MSecsPerDay);
  stamp.Time = static_cast<Integer>((whole < 0 ? -whole : whole) % MSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Date <= 0)
    throw EConvertError(u"'" + IntToStr(stamp.Date) + u"." + IntToStr(stamp.Time) + u"' is not a valid timestamp");
  const Int64 days = static_cast<Int64>(stamp.Date) - DateDelta;
  const Int64 msecs = days * MSecsPerDay;
  return static_cast<double>(msecs >= 0 ? msecs + stamp.Time : msecs - stamp.Time) / MSecsPerDay;
}

Int64 TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<Int64>(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(Int64 msecs) {
  const Int64 days = msecs / MSecsPerDay;
  if (days < std::numeric_limits<Integer>::min() || days > std::numeric_limits<Integer>::max())
    throw ERangeError(u"Range check error");
  TTimeStamp stamp;
  stamp.Date = static_cast<Integer>(days);
  stamp.Time = static_cast<Integer>(msecs % MSecsPerDay);
  return stamp;
}

TDateTime Now() {
  TDateTimeClock clock;
  {
    std::lock_guard<std::mutex> lock(clockMutex());
    clock = clockOverride();
  }
  return clock ? clock() : systemNow();
}

TDateTime Date() { return DateTimeToTimeStamp(Now()).Date - DateDelta; }

TDateTime Time() { return static_cast<double>(DateTimeToTimeStamp(Now()).Time) / MSecsPerDay; }

void SetDateTimeClock(TDateTimeClock clock) {
  std::lock_guard<std::mutex> lock(clockMutex());
  clockOverride() = std::move(clock);
}

String DateToStr(TDateTime date) { return DateToStr(date, FormatSettings()); }
String DateToStr(TDateTime date, const TFormatSettings& settings) { return FormatDateTime(u"ddddd", date, settings); }
String TimeToStr(TDateTime time) { return TimeToStr(time, FormatSettings()); }
String TimeToStr(TDateTime time, const TFormatSettings& settings) { return FormatDateTime(u"tt", time, settings); }
String DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }
String DateTimeToStr(TDateTime value, const TFormatSettings& settings) { return FormatDateTime(u"", value, settings); }

String FormatDateTime(const String& format, TDateTime value) { return FormatDateTime(format, value, FormatSettings()); }

String FormatDateTime(const String& format, TDateTime value, const TFormatSettings& settings) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  const DateParts date = decodeDayNumber(stamp.Date);
  const TimeParts time = decodeMSecs(stamp.Time);
  const TDateTimeFormatParts parts{date.year, date.month, date.day,      time.hour,
                                   time.min,  time.sec,   time.msec, DayOfWeek(value)};
  return DateTimeFormatter(parts, settings, TFractionDigits::AtLeast).Run(format.empty() ? String(u"C") : format);
}

String FormatDateTimeParts(const String& format, const TDateTimeFormatParts& parts, const TFormatSettings& settings,
                           TFractionDigits fractions) {
  return DateTimeFormatter(parts, settings, fractions).Run(format);
}

bool TryStrToDate(const String& s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }

bool TryStrToDate(const String& s, TDateTime& value, const TFormatSettings& settings) {
  DateTimeScanner scanner(s, settings);
  TDateTime date = 0;
  if (!scanner.ScanDate(date) || !scanner.AtEnd()) return false;
  value = date;
  return true;
}

bool TryStrToTime(const String& s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }

bool TryStrToTime(const String& s, TDateTime& value, const TFormatSettings& settings) {
  DateTimeScanner scanner(s, settings);
  TDateTime time = 0;
  if (!scanner.ScanTime(time) || !scanner.AtEnd()) return false;
  value = time;
  return true;
}

bool TryStrToDateTime(const String& s, TDateTime& value) { return TryStrToDateTime(s, value, FormatSettings()); }

bool TryStrToDateTime(const String& s, TDateTime& value, const TFormatSettings& settings) {
  DateTimeScanner scanner(s, settings);
  TDateTime date = 0, time = 0;
  if (scanner.ScanDate(date) && (scanner.AtEnd() || (scanner.ScanTime(time) && scanner.AtEnd()))) {
    value = combine(date, time);
    return true;
  }
  return TryStrToTime(s, value, settings);
}

TDateTime StrToDate(const String& s) { return StrToDate(s, FormatSettings()); }

TDateTime StrToDate(const String& s, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToDate(s, value, settings)) raiseNotValid(s, u"date");
  return value;
}

TDateTime StrToTime(const String& s) { return StrToTime(s, FormatSettings()); }

TDateTime StrToTime(const String& s, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToTime(s, value, settings)) raiseNotValid(s, u"time");
  return value;
}

TDateTime StrToDateTime(const String& s) { return StrToDateTime(s, FormatSettings()); }

TDateTime StrToDateTime(const String& s, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToDateTime(s, value, settings)) raiseNotValid(s, u"date and time");
  return value;
}

}  // namespace velmora::rtl
