// SPDX-License-Identifier: MIT
#include "clock.h"

#include <windows.h>

#include <algorithm>

#include "signals.h"

namespace morv::os::windows {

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

LocalTime LocalTimeNow() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds / 10};
}

unsigned long MillisecondsUntil(long long deadline) {
  if (deadline < 0) return INFINITE;
  const long long left = std::max(0LL, deadline - MonotonicMicroseconds());
  return static_cast<unsigned long>(std::min<long long>((left + 999) / 1000, INFINITE - 1));
}

void WaitUntil(long long deadline) {
  while (MonotonicMicroseconds() < deadline) {
    if (WaitForSingleObject(TerminationEvent(), MillisecondsUntil(deadline)) == WAIT_OBJECT_0) {
      return;
    }
  }
}

}  // namespace morv::os::windows
