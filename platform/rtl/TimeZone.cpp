#include "platform/rtl/TimeZone.h"

#include <ctime>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

namespace velmora::rtl {

namespace {

bool sameWallTime(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// Reads the wall time with the given daylight flag; true when mktime kept it unchanged,
// i.e. the time exists under that reading. `resolved` then carries the zone's offset.
bool resolveWallTime(const std::tm& wall, int isDst, std::tm& resolved) {
  resolved = wall;
  resolved.tm_isdst = isDst;
  mktime(&resolved);
  return sameWallTime(wall, resolved);
}

}  // namespace

Integer UtcOffsetMinutesNow() {
  // localtime_r does not look at TZ again by itself.
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<Integer>(local.tm_gmtoff / 60);
}

Integer UtcOffsetMinutesAt(TDateTime localTime) {
  Word year, month, day, hour, min, sec, msec;
  DecodeDateTime(localTime, year, month, day, hour, min, sec, msec);
  if (year == 0) throw EConvertError(u"Invalid argument to date encode");
  std::tm wall{};
  wall.tm_year = year - 1900;
  wall.tm_mon = month - 1;
  wall.tm_mday = day;
  wall.tm_hour = hour;
  wall.tm_min = min;
  wall.tm_sec = sec;

  std::tm resolved{};
  // Standard time first, so that a repeated hour takes the standard offset.
  const bool existsAsStandard = resolveWallTime(wall, 0, resolved) && resolved.tm_isdst == 0;
  if (existsAsStandard || resolveWallTime(wall, -1, resolved)) return static_cast<Integer>(resolved.tm_gmtoff / 60);
  throw ELocalTimeInvalid(u"The given \"" + DateTimeToStr(localTime) +
                          u"\" local time is invalid (situated within the missing period prior to DST).");
}

}  // namespace velmora::rtl
