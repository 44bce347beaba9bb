// SPDX-License-Identifier: MIT
// What the console's waits need of the clock on Windows.
#pragma once

namespace morv::os::windows {

/// Milliseconds from now to the monotonic deadline, rounded up; INFINITE
/// for none (-1).
unsigned long MillisecondsUntil(long long deadline);

}  // namespace morv::os::windows
