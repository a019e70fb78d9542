#pragma once
// The SQL time-stamp records of the database framework. Their field order and widths are
// the framework's: record slots of 16 and 20 bytes hold them as they stand.

#include <cstdint>

#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"

namespace velmora::db {

struct TSQLTimeStamp {
  std::int16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
  std::uint32_t Fractions = 0;
};

// A time stamp with the offset of its local time from UTC.
struct TSQLTimeStampOffset {
  std::int16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
  std::uint32_t Fractions = 0;
  std::int16_t TimeZoneHour = 0;
  std::int16_t TimeZoneMinute = 0;
};

// All fields zero: no value.
const TSQLTimeStamp& NullSQLTimeStamp();
const TSQLTimeStampOffset& NullSQLTimeStampOffset();

// Fractions hold milliseconds.
TSQLTimeStamp DateTimeToSQLTimeStamp(rtl::TDateTime value);
// The null time stamp gives 0; an invalid date or time raises EConvertError.
rtl::TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value);
// Date-time text in the current format settings.
bool TryStrToSQLTimeStamp(const rtl::String& text, TSQLTimeStamp& value);
// EConvertError "'%s' is not a valid date and time".
TSQLTimeStamp StrToSQLTimeStamp(const rtl::String& text);
// An empty format means the short date and the long time format.
rtl::String SQLTimeStampToStr(const rtl::String& format, const TSQLTimeStamp& value);

// The zone offset is signed as a whole: -03:30 is hour -3 and minute -30.
TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(rtl::TDateTime value, int zoneHour, int zoneMinute);
TSQLTimeStamp SQLTimeStampOffsetToSQLTimeStamp(const TSQLTimeStampOffset& value);
// The local date and time as stored, without moving it to another zone.
rtl::TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& value);
// Date-time text followed by " +hh:mm" or " -hh:mm" (no offset: +00:00).
bool TryStrToSQLTimeStampOffset(const rtl::String& text, TSQLTimeStampOffset& value);
TSQLTimeStampOffset StrToSQLTimeStampOffset(const rtl::String& text);
rtl::String SQLTimeStampOffsetToStr(const rtl::String& format, const TSQLTimeStampOffset& value);

// The Variant types, registered on first use; in operators they act as dates.
rtl::TVarType VarSQLTimeStamp();
rtl::TVarType VarSQLTimeStampOffset();
rtl::Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value);
rtl::Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& value);
bool VarIsSQLTimeStamp(const rtl::Variant& value);
bool VarIsSQLTimeStampOffset(const rtl::Variant& value);
// From a time-stamp Variant, a date or a date-time text.
TSQLTimeStamp VarToSQLTimeStamp(const rtl::Variant& value);
TSQLTimeStampOffset VarToSQLTimeStampOffset(const rtl::Variant& value);

}  // namespace velmora::db
