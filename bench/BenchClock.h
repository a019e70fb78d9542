#pragma once
// The CPU clock of the calling thread, for benchmarks that time two sides in one loop: each
// side's own work, in user and kernel mode, whatever else the machine runs.

#include <ctime>

namespace velmora::bench {

inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace velmora::bench
