#include "platform/rtl/Ticks.h"

#include <sched.h>

#include <cerrno>
#include <ctime>

namespace velmora::rtl {

Cardinal GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const UInt64 msecs = static_cast<UInt64>(now.tv_sec) * 1000 + static_cast<UInt64>(now.tv_nsec) / 1000000;
  return static_cast<Cardinal>(msecs);
}

void Sleep(Cardinal milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  // A signal handler may cut the wait short; sleep the rest.
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
  }
}

}  // namespace velmora::rtl
