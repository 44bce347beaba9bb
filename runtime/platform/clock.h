// SPDX-License-Identifier: MIT
// The local date and time of day.
#pragma once

namespace morv::platform {

/// A local civil date and time, with hundredths of a second.
struct LocalTime {
  int year, month, day;
  int hour, minute, second, hundredths;
};

/// Reads the system clock (or the clock a test put in its place).
LocalTime ReadLocalTime();
/// Replaces the system clock; nullptr puts it back.
void SetClockForTesting(LocalTime (*clock)());

}  // namespace morv::platform
