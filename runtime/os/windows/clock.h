// SPDX-License-Identifier: MIT
// The clocks on Windows: the performance counter for deadlines, the local
// time for the texts, and pauses as waits that a termination ends.
#pragma once

#include "runtime/os/system.h"

namespace morv::os::windows {

long long MonotonicMicroseconds();
LocalTime LocalTimeNow();
/// Milliseconds from now to the monotonic deadline, rounded up; INFINITE
/// for none (-1).
unsigned long MillisecondsUntil(long long deadline);
/// Waits until the deadline, less when a termination comes.
void WaitUntil(long long deadline);

}  // namespace morv::os::windows
