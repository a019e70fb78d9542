/*
 * Orders SQL time stamps, shifts those with a time zone offset to UTC, and writes them as text
 * from a picture format. Comparison goes field by field on the integer fields; values with an
 * offset pass through the UTC conversion first. Formatting is done by a formatter object that
 * walks the picture once, appends to its own buffer and calls itself for the date and time
 * patterns held in the settings. Its 12-hour flag and nesting level are shared between those
 * calls, so each object serves a single run.
 */
#include "dac/core/CRTimeStamp.h"

#include <algorithm>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;
using db::TSQLTimeStamp;
using db::TSQLTimeStampOffset;

namespace {

template <class T>
int compareField(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

TSQLTimeStamp withoutOffset(const TSQLTimeStampOffset& value) {
  return TSQLTimeStamp{value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second, value.Fractions};
}

}  // namespace

int CompareSQLTimeStamps(const TSQLTimeStamp& Value1, const TSQLTimeStamp& Value2) {
  // The cast decides how negative years sort: -1 is compared as 65535 and lands after 9999.
  if (int r = compareField(static_cast<Word>(Value1.Year), static_cast<Word>(Value2.Year))) return r;
  if (int r = compareField(Value1.Month, Value2.Month)) return r;
  if (int r = compareField(Value1.Day, Value2.Day)) return r;
  if (int r = compareField(Value1.Hour, Value2.Hour)) return r;
  if (int r = compareField(Value1.Minute, Value2.Minute)) return r;
  if (int r = compareField(Value1.Second, Value2.Second)) return r;
  return compareField(Value1.Fractions, Value2.Fractions);
}

int CompareSQLTimeStampOffsets(const TSQLTimeStampOffset& Value1, const TSQLTimeStampOffset& Value2) {
  // So 12:00 at +02:00 equals 10:00 at +00:00 on the same date.
  return CompareSQLTimeStamps(SQLTimeStampOffsetToUTC(Value1), SQLTimeStampOffsetToUTC(Value2));
}

TSQLTimeStamp SQLTimeStampOffsetToUTC(const TSQLTimeStampOffset& Value) {
  TSQLTimeStamp result = withoutOffset(Value);
  // Returning here skips the date arithmetic, so a value without an offset comes back unchanged
  // even if its date is not valid.
  if (Value.TimeZoneHour == 0 && Value.TimeZoneMinute == 0) return result;
  const int offset = Value.TimeZoneHour * 60 + Value.TimeZoneMinute;
  // Can be negative or exceed a day: 00:30 at +02:00 gives 30 - 120 = -90. Then days is -((90 +
  // 1439) / 1440) = -1 and the minutes become 1350, which is 22:30 on the day before.
  int minutes = Value.Hour * 60 + Value.Minute - offset;
  // Floor division, so that any offset lands on the right day.
  const int days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
  minutes -= days * 1440;
  // Adding days to the encoded date lets DecodeDate carry over month and year ends. Seconds and
  // fractions stay as copied, since the offset is in whole minutes.
  const TDateTime date = EncodeDate(static_cast<Word>(Value.Year), Value.Month, Value.Day) + days;
  Word year = 0;
  DecodeDate(date, year, result.Month, result.Day);
  result.Year = static_cast<std::int16_t>(year);
  result.Hour = static_cast<Word>(minutes / 60);
  result.Minute = static_cast<Word>(minutes % 60);
  return result;
}

namespace {

bool isAsciiLetter(Char c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
Char asciiUpper(Char c) { return c >= u'a' && c <= u'z' ? static_cast<Char>(c - 32) : c; }

bool startsWithWord(std::u16string_view text, std::size_t pos, std::u16string_view word) {
  // Needs pos <= text.size(), as the unsigned subtraction would wrap otherwise.
  if (text.size() - pos < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (asciiUpper(text[pos + k]) != word[k]) return false;
  return true;
}

// Pads with zeros on the left but never cuts: 2024 with minDigits 2 stays "2024".
void appendNumber(String& out, long long value, int minDigits) {
  const String digits = IntToStr(value);
  if (static_cast<int>(digits.size()) < minDigits) out.append(static_cast<std::size_t>(minDigits) - digits.size(), u'0');
  out += digits;
}

// Holds references to the value and the settings, so both must outlive it. Run moves the buffer
// out, and the 12-hour flag is not reset.
class TimeStampFormatter {
 public:
  TimeStampFormatter(const TSQLTimeStamp& value, const TFormatSettings& settings)
      : value_(value), settings_(settings) {}

  String Run(std::u16string_view format) {
    append(format);
    return std::move(out_);
  }

 private:
  // The caller's format is level one and a pattern from the settings level two. A pattern that
  // refers to another pattern gets nothing for it, which stops endless recursion.
  static constexpr int kMaxNesting = 2;

  bool hasTime() const { return value_.Hour != 0 || value_.Minute != 0 || value_.Second != 0 || value_.Fractions != 0; }

  // 0 is Sunday; computed on the first day name.
  int dayOfWeek() {
    if (dayOfWeek_ < 0)
      dayOfWeek_ = DayOfWeek(EncodeDate(static_cast<Word>(value_.Year), value_.Month, value_.Day)) - 1;
    return dayOfWeek_;
  }

  void appendFractions(int count) {
    String digits;
    // Three digits first, as 7 milliseconds are "007". The text is then cut or extended on the
    // right: two places give "00", five give "00700". Nothing is rounded.
    appendNumber(digits, value_.Fractions, 3);
    digits.resize(static_cast<std::size_t>(std::min<int>(count, static_cast<int>(digits.size()))));
    if (count > 3) digits.append(static_cast<std::size_t>(count) - digits.size(), u'0');
    out_ += digits;
  }

  void append(std::u16string_view format) {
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
        // After an hour, M means minutes. Only letters update lastToken, so the colon in "hh:mm"
        // does not break the link, while in "yyyy-mm-dd" the mm is the month.
        if (token == u'M' && lastToken == u'H') token = u'N';
        lastToken = token;
      }
      ++i;
      const auto runLength = [&] {
        int count = 1;
        // Compares with the character as written, so a change of case starts a new run.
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
            appendNumber(out_, static_cast<Word>(value_.Year) % 100, 2);
          else
            appendNumber(out_, value_.Year, 4);
          break;
        }
        case u'E': {
          // The Gregorian era's year is the year itself.
          const int count = runLength();
          // Differs from Y for a single letter: 2005 gives "5" here but "05" there.
          if (count <= 2)
            appendNumber(out_, static_cast<Word>(value_.Year) % 100, count);
          else
            appendNumber(out_, value_.Year, 4);
          break;
        }
        case u'G':
          runLength();
          out_ += u"A.D.";
          break;
        case u'M': {
          const int count = runLength();
          // A month outside 1 to 12 still prints as a number but has no name, and the range test
          // keeps the index within the table.
          if (count <= 2)
            appendNumber(out_, value_.Month, count);
          else if (value_.Month >= 1 && value_.Month <= 12)
            out_ += (count == 3 ? settings_.ShortMonthNames : settings_.LongMonthNames)[value_.Month - 1u];
          break;
        }
        case u'D': {
          const int count = runLength();
          if (count <= 2)
            appendNumber(out_, value_.Day, count);
          else if (count == 3)
            out_ += settings_.ShortDayNames[static_cast<std::size_t>(dayOfWeek())];
          else if (count == 4)
            out_ += settings_.LongDayNames[static_cast<std::size_t>(dayOfWeek())];
          else if (count == 5)
            append(settings_.ShortDateFormat);
          else
            append(settings_.LongDateFormat);
          break;
        }
        case u'H': {
          const int count = runLength();
          // The marker usually stands behind the hour, so it has to be looked for ahead. Once set,
          // the flag also holds for later hours and nested patterns.
          if (!use12HourClock_) use12HourClock_ = ampmFollows(format, i);
          int hour = value_.Hour;
          if (use12HourClock_) {
            // Hour 0 becomes 12 and 15 becomes 3, while 12 stays.
            if (hour == 0)
              hour = 12;
            else if (hour > 12)
              hour -= 12;
          }
          appendNumber(out_, hour, std::min(count, 2));
          break;
        }
        case u'N':
          appendNumber(out_, value_.Minute, std::min(runLength(), 2));
          break;
        case u'S':
          appendNumber(out_, value_.Second, std::min(runLength(), 2));
          break;
        case u'Z':
          appendFractions(std::min(runLength(), 7));
          break;
        case u'T':
          append(runLength() == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat);
          break;
        case u'C':
          runLength();
          append(settings_.ShortDateFormat);
          // At exactly midnight the date stands alone.
          if (hasTime()) {
            out_ += u' ';
            append(settings_.LongTimeFormat);
          }
          break;
        case u'A':
          // The starter is already consumed, so i - 1 points back to it; the return value is the
          // position behind the whole token.
          i = appendAmPmOrDay(format, i - 1, starter);
          break;
        case u'/':
          // A separator of 0 means none is printed.
          if (settings_.DateSeparator != 0) out_ += settings_.DateSeparator;
          break;
        case u':':
          if (settings_.TimeSeparator != 0) out_ += settings_.TimeSeparator;
          break;
        case u'"':
        case u'\'': {
          const std::size_t start = i;
          while (i < n && format[i] != starter) ++i;
          out_.append(format.substr(start, i - start));
          // Steps over the closing quote; if there is none, the rest of the format was literal
          // text.
          if (i < n) ++i;
          break;
        }
        default:
          out_ += starter;
          break;
      }
    }
    --nesting_;
  }

  // The hour is on the 12-hour clock when the first "a" after it, outside quotes and
  // before the next "h", begins an AM/PM token.
  static bool ampmFollows(std::u16string_view format, std::size_t from) {
    bool inQuotes = false;
    for (std::size_t j = from; j < format.size(); ++j) {
      const Char c = format[j];
      // The first unquoted "a" settles the answer, so "aaa" there means a 24-hour hour even if a
      // marker comes later.
      if ((c == u'a' || c == u'A') && !inQuotes)
        return startsWithWord(format, j, u"AM/PM") || startsWithWord(format, j, u"A/P") ||
               startsWithWord(format, j, u"AMPM");
      if (c == u'h' || c == u'H') return false;
      if (c == u'\'' || c == u'"') inQuotes = !inQuotes;
    }
    return false;
  }

  std::size_t appendAmPmOrDay(std::u16string_view format, std::size_t p, Char starter) {
    const bool afternoon = value_.Hour >= 12;
    if (startsWithWord(format, p, u"AM/PM")) {
      // The marker is copied from the format, keeping its case: "hh:nn am/pm" at 15:04 gives
      // "03:04 pm".
      out_.append(format.substr(afternoon ? p + 3 : p, 2));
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
    // Has to be tested before AAA, which would match its first three letters and leave one over.
    if (startsWithWord(format, p, u"AAAA")) {
      out_ += settings_.LongDayNames[static_cast<std::size_t>(dayOfWeek())];
      return p + 4;
    }
    if (startsWithWord(format, p, u"AAA")) {
      out_ += settings_.ShortDayNames[static_cast<std::size_t>(dayOfWeek())];
      return p + 3;
    }
    out_ += starter;
    return p + 1;
  }

  const TSQLTimeStamp& value_;
  const TFormatSettings& settings_;
  int dayOfWeek_ = -1;
  bool use12HourClock_ = false;
  int nesting_ = 0;
  String out_;
};

}  // namespace

void FormatSQLTimeStamp(String& Result, const Char* Format, const TSQLTimeStamp& Value,
                        const TFormatSettings& Settings) {
  // A string view must not be built from a null pointer, hence the choice before the conversion.
  const std::u16string_view format = Format == nullptr ? std::u16string_view(u"C") : std::u16string_view(Format);
  // Result is assigned only after the run has finished, so an exception leaves its old text in
  // place.
  Result = TimeStampFormatter(Value, Settings).Run(format);
}

void FormatSQLTimeStamp(String& Result, const Char* Format, const TSQLTimeStampOffset& Value,
                        const TFormatSettings& Settings) {
  // The offset is dropped, not applied: 10:00 at +02:00 prints as 10:00. The temporary lives until
  // the call returns, long enough for the formatter's reference to it.
  FormatSQLTimeStamp(Result, Format, withoutOffset(Value), Settings);
}

}  // namespace velmora::dac
