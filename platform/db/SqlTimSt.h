#pragma once
// The SQL time-stamp records of the database framework. Their field order and widths are
// the framework's: record slots of 16 and 20 bytes hold them as they stand.

#include <cstdint>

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

}  // namespace velmora::db
