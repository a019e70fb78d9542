#pragma once
// Comparison and text of SQL time stamps, keeping fractions of a second that a floating
// date-time value would lose.

#include "platform/db/SqlTimSt.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

// -1, 0 or 1, field by field from the year (read as unsigned 16 bits) to the fractions.
int CompareSQLTimeStamps(const db::TSQLTimeStamp& Value1, const db::TSQLTimeStamp& Value2);
// Both values brought to UTC first.
int CompareSQLTimeStampOffsets(const db::TSQLTimeStampOffset& Value1, const db::TSQLTimeStampOffset& Value2);
// The offset in minutes is TimeZoneHour * 60 + TimeZoneMinute, both signed like the offset
// (-00:30 is TimeZoneHour 0, TimeZoneMinute -30). Raises EConvertError for an invalid date
// when the offset is not zero.
db::TSQLTimeStamp SQLTimeStampOffsetToUTC(const db::TSQLTimeStampOffset& Value);

// The date-time picture language over the record's fields; Fractions are milliseconds. A
// null Format means "C". Day names of an invalid date raise EConvertError.
void FormatSQLTimeStamp(rtl::String& Result, const rtl::Char* Format, const db::TSQLTimeStamp& Value,
                        const rtl::TFormatSettings& Settings);
void FormatSQLTimeStamp(rtl::String& Result, const rtl::Char* Format, const db::TSQLTimeStampOffset& Value,
                        const rtl::TFormatSettings& Settings);

}  // namespace velmora::dac
