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

}  // namespace

int CompareSQLTimeStamps(const TSQLTimeStamp& Value1, const TSQLTimeStamp& Value2) {
  if (int r = compareField(static_cast<Word>(Value1.Year), static_cast<Word>(Value2.Year))) return r;
  if (int r = compareField(Value1.Month, Value2.Month)) return r;
  if (int r = compareField(Value1.Day, Value2.Day)) return r;
  if (int r = compareField(Value1.Hour, Value2.Hour)) return r;
  if (int r = compareField(Value1.Minute, Value2.Minute)) return r;
  if (int r = compareField(Value1.Second, Value2.Second)) return r;
  return compareField(Value1.Fractions, Value2.Fractions);
}

int CompareSQLTimeStampOffsets(const TSQLTimeStampOffset& Value1, const TSQLTimeStampOffset& Value2) {
  return CompareSQLTimeStamps(SQLTimeStampOffsetToUTC(Value1), SQLTimeStampOffsetToUTC(Value2));
}

TSQLTimeStamp SQLTimeStampOffsetToUTC(const TSQLTimeStampOffset& Value) {
  TSQLTimeStamp result = db::SQLTimeStampOffsetToSQLTimeStamp(Value);
  if (Value.TimeZoneHour == 0 && Value.TimeZoneMinute == 0) return result;
  const int offset = Value.TimeZoneHour * 60 + Value.TimeZoneMinute;
  int minutes = Value.Hour * 60 + Value.Minute - offset;
  // Floor division, so that any offset lands on the right day.
  const int days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
  minutes -= days * 1440;
  const TDateTime date = EncodeDate(static_cast<Word>(Value.Year), Value.Month, Value.Day) + days;
  Word year = 0;
  DecodeDate(date, year, result.Month, result.Day);
  result.Year = static_cast<std::int16_t>(year);
  result.Hour = static_cast<Word>(minutes / 60);
  result.Minute = static_cast<Word>(minutes % 60);
  return result;
}


void FormatSQLTimeStamp(String& Result, const Char* Format, const TSQLTimeStamp& Value,
                        const TFormatSettings& Settings) {
  const TDateTimeFormatParts parts{Value.Year, Value.Month,  Value.Day,       Value.Hour,
                                   Value.Minute, Value.Second, static_cast<int>(Value.Fractions)};
  // Fractions hold milliseconds; a run of z takes the leading digits of their three.
  Result = FormatDateTimeParts(Format == nullptr ? String(u"C") : String(Format), parts, Settings,
                               TFractionDigits::Leading);
}

void FormatSQLTimeStamp(String& Result, const Char* Format, const TSQLTimeStampOffset& Value,
                        const TFormatSettings& Settings) {
  FormatSQLTimeStamp(Result, Format, db::SQLTimeStampOffsetToSQLTimeStamp(Value), Settings);
}

}  // namespace velmora::dac
