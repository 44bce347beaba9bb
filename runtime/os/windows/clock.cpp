// SPDX-License-Identifier: MIT
// The clocks on Windows: the performance counter for deadlines, the local
// time for the texts, and sleeps as waits that a termination ends.
#include "runtime/os/clock.h"

#include <windows.h>

#include <algorithm>

#include "clock.h"
#include "signals.h"

namespace morv::os::windows {
namespace {

long long MonotonicMicroseconds() {
  static const long long frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Split so that the product cannot overflow after months of uptime.
  return now.QuadPart / frequency * 1000000 + now.QuadPart % frequency * 1000000 / frequency;
}

class WindowsClock final : public Clock {
 public:
  long long MonotonicMicroseconds() override { return windows::MonotonicMicroseconds(); }

  LocalTime LocalTimeNow() override {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return LocalTime{
        t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds / 10};
  }

  void SleepUntil(long long deadline) override {
    while (windows::MonotonicMicroseconds() < deadline) {
      if (WaitForSingleObject(TerminationEvent(), MillisecondsUntil(deadline)) == WAIT_OBJECT_0) {
        return;
      }
    }
  }
};

WindowsClock g_real;

}  // namespace

unsigned long MillisecondsUntil(long long deadline) {
  if (deadline < 0) return INFINITE;
  const long long left = std::max(0LL, deadline - MonotonicMicroseconds());
  return static_cast<unsigned long>(std::min<long long>((left + 999) / 1000, INFINITE - 1));
}

}  // namespace morv::os::windows

namespace morv::os {

template <>
Clock& Real<Clock>() {
  return windows::g_real;
}

}  // namespace morv::os
