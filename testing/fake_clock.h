// SPDX-License-Identifier: MIT
// A recording fake of the clocks: a virtual monotonic clock that moves only
// when the code waits, and what arrives at virtual times. The other fakes
// schedule their arrivals (keys, signals, a hang-up) on it, so that one
// clock orders them all.
#pragma once

#include <functional>
#include <vector>

#include "runtime/os/clock.h"

namespace morv::fake {

class FakeProcess;

/// Thrown when the code waits with nothing left that could end the wait:
/// the real program would hang there.
struct WaitsForever {};

/// The PC clock's tick, in microseconds (65536 / 1193182 s).
inline constexpr double kTickMicroseconds = 65536.0 * 1000000.0 / 1193182.0;

class FakeClock : public os::Clock {
 public:
  /// Puts itself in place of the real clock; the destructor puts it back.
  /// A termination of `process`, when given, ends a sleep.
  explicit FakeClock(const FakeProcess* process = nullptr);
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  static constexpr long long kStartTime = 1000000000;

  long long now = kStartTime;  ///< The virtual monotonic clock, in microseconds.
  os::LocalTime local_time{2026, 12, 13, 9, 30, 15, 0};

  /// Microseconds since the start.
  long long Elapsed() const { return now - kStartTime; }

  /// Has `arrival` happen `after` microseconds from now (with 0: at once, as
  /// a signal interrupts whatever runs). Arrivals at one time happen in the
  /// order they were given.
  void At(long long after, std::function<void()> arrival);
  /// Moves the clock to the next arrival not after `deadline` (-1: none)
  /// and makes everything due then happen; false when the deadline came
  /// first. Throws WaitsForever when nothing could end the wait.
  bool NextEvent(long long deadline);

  long long MonotonicMicroseconds() override { return now; }
  os::LocalTime LocalTimeNow() override { return local_time; }
  void SleepUntil(long long deadline) override;

 private:
  struct Arrival {
    long long at;
    std::function<void()> happen;
  };

  const FakeProcess* process_;
  std::vector<Arrival> arrivals_;
};

}  // namespace morv::fake
