#pragma once
// The local time zone's offset from UTC, now and at a given local moment, from the C
// library's zone data (TZ or /etc/localtime).

#include "platform/rtl/Types.h"

namespace velmora::rtl {

// Minutes to add to UTC to get local time at this moment, daylight saving included.
Integer UtcOffsetMinutesNow();

// Minutes to add to UTC to get the given local date and time. A local time inside the hour
// skipped when daylight saving begins raises ELocalTimeInvalid; a local time that occurs
// twice (the hour repeated when it ends) takes the standard-time offset. A value before
// 0001-01-01 raises EConvertError "Invalid argument to date encode".
Integer UtcOffsetMinutesAt(TDateTime localTime);

}  // namespace velmora::rtl
