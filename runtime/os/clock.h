// SPDX-License-Identifier: MIT
// The clocks: a monotonic one for deadlines, the local time for the texts,
// and a sleep that a termination signal cuts short.
#pragma once

#include "role.h"

namespace morv::os {

/// A local civil date and time, with hundredths of a second.
struct LocalTime {
  int year, month, day;
  int hour, minute, second, hundredths;
};

/// The system's clocks.
class Clock {
 public:
  virtual ~Clock() = default;

  /// Microseconds on a clock that never goes back.
  virtual long long MonotonicMicroseconds() = 0;
  /// The local date and time.
  virtual LocalTime LocalTimeNow() = 0;
  /// Sleeps until the monotonic deadline, less when a termination signal comes.
  virtual void SleepUntil(long long deadline) = 0;
};

template <>
Clock& Real<Clock>();
/// The clock in use.
inline Clock& TheClock() { return InUse<Clock>(); }

}  // namespace morv::os
