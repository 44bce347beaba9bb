// SPDX-License-Identifier: MIT
// The clocks on a POSIX system.
#include "runtime/os/clock.h"

#include <poll.h>
#include <time.h>

#include "process.h"

namespace morv::os {
namespace {

class PosixClock final : public Clock {
 public:
  long long MonotonicMicroseconds() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
  }

  LocalTime LocalTimeNow() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(now.tv_nsec / 10000000)};
  }

  void SleepUntil(long long deadline) override {
    // No descriptor: the wake pipe stays readable after a stop or a resize,
    // which must neither end this sleep nor make it spin.
    pollfd none{-1, 0, 0};
    for (long long left = deadline - MonotonicMicroseconds();
         left > 0 && posix::TerminationSignal() == 0; left = deadline - MonotonicMicroseconds()) {
      const timespec wait{static_cast<time_t>(left / 1000000),
                          static_cast<long>(left % 1000000 * 1000)};
      posix::PollLettingTerminationIn(none, &wait);
    }
  }
};

PosixClock g_real;

}  // namespace

template <>
Clock& Real<Clock>() {
  return g_real;
}

}  // namespace morv::os
