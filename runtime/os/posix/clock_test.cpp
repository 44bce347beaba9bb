// SPDX-License-Identifier: MIT
#include "runtime/os/clock.h"

#include <gtest/gtest.h>
#include <time.h>

namespace morv::os {
namespace {

// The local time is the system clock's, to the hundredth it was read in.
TEST(PosixClockTest, LocalTimeIsTheSystemClocksToTheHundredth) {
  for (int tries = 0; tries < 1000; ++tries) {
    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_REALTIME, &before);
    const LocalTime now = TheClock().LocalTimeNow();
    clock_gettime(CLOCK_REALTIME, &after);
    if (before.tv_sec != after.tv_sec) continue;  // read across a second: once more
    tm local{};
    localtime_r(&before.tv_sec, &local);
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.month, local.tm_mon + 1);
    EXPECT_EQ(now.day, local.tm_mday);
    EXPECT_EQ(now.hour, local.tm_hour);
    EXPECT_EQ(now.minute, local.tm_min);
    EXPECT_EQ(now.second, local.tm_sec);
    EXPECT_GE(now.hundredths, before.tv_nsec / 10000000);
    EXPECT_LE(now.hundredths, after.tv_nsec / 10000000);
    return;
  }
  FAIL() << "every reading crossed a second";
}

}  // namespace
}  // namespace morv::os
