// SPDX-License-Identifier: MIT
#include "clocktext.h"

#include <cstdio>

#include "runtime/os/clock.h"

namespace morv {

std::string TimeText() {
  os::LocalTime now = os::TheClock().LocalTimeNow();
  if (now.hundredths >= 50) {
    // The carry runs up into the hour and stops there: 23:59:59.5 is 24:00:00.
    if (++now.second == 60) {
      now.second = 0;
      if (++now.minute == 60) {
        now.minute = 0;
        ++now.hour;
      }
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour % 100, now.minute % 100,
                now.second % 100);
  return text;
}

std::string DateText() {
  const os::LocalTime today = os::TheClock().LocalTimeNow();
  // Years past 9999 keep their last four digits, so the text stays 10 long.
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", today.month % 100, today.day % 100,
                (today.year % 10000 + 10000) % 10000);
  return text;
}

}  // namespace morv
