#pragma once
// The millisecond tick count and a blocking sleep.

#include "platform/rtl/Types.h"

namespace velmora::rtl {

// Milliseconds of the monotonic clock, cut to 32 bits: wraps about every 49.7 days.
Cardinal GetTickCount();

// Milliseconds from `start` to `finish`, correct across one wrap of the counter.
inline Cardinal TickCountDiff(Cardinal start, Cardinal finish) { return finish - start; }

// Blocks the calling thread; 0 only gives up the rest of its time slice.
void Sleep(Cardinal milliseconds);

}  // namespace velmora::rtl
