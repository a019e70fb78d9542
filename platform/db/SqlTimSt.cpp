#include "platform/db/SqlTimSt.h"

#include <cstddef>

namespace velmora::db {

// Record slots are sized from these layouts; a change here would silently move every
// field that follows a time stamp in a record buffer.
static_assert(sizeof(TSQLTimeStamp) == 16);
static_assert(offsetof(TSQLTimeStamp, Fractions) == 12);
static_assert(sizeof(TSQLTimeStampOffset) == 20);
static_assert(offsetof(TSQLTimeStampOffset, TimeZoneHour) == 16);
static_assert(offsetof(TSQLTimeStampOffset, TimeZoneMinute) == 18);

}  // namespace velmora::db
