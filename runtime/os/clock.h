// SPDX-License-Identifier: MIT
// The clocks: a monotonic one for deadlines, the local time for the texts,
// and a sleep that a termination signal cuts short.
#pragma once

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

/// The system's own clock, defined in the OS folder.
Clock& RealClock();

namespace detail {
inline Clock* g_fake_clock = nullptr;
}  // namespace detail

/// The clock in use: the system's own unless a test put a fake in place.
inline Clock& TheClock() {
  return detail::g_fake_clock != nullptr ? *detail::g_fake_clock : RealClock();
}
/// Puts a fake in place of the system's own clock; nullptr puts them back.
inline void UseClock(Clock* fake) { detail::g_fake_clock = fake; }

}  // namespace morv::os
