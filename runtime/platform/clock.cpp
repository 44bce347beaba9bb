// SPDX-License-Identifier: MIT
#include "clock.h"

#include <time.h>

namespace morv::platform {
namespace {

// Set by SetClockForTesting; while it is non-null, ReadLocalTime returns its value.
LocalTime (*g_test_clock)() = nullptr;

}  // namespace

LocalTime ReadLocalTime() {
  if (g_test_clock) return g_test_clock();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm_year counts from 1900 and tm_mon from 0. Hundredths drop the rest of the nanoseconds, so
  // 123456789 ns gives 12.
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(now.tv_nsec / 10000000)};
}

void SetClockForTesting(LocalTime (*clock)()) { g_test_clock = clock; }

}  // namespace morv::platform
