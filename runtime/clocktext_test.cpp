// SPDX-License-Identifier: MIT
#include "clocktext.h"

#include <gtest/gtest.h>

#include "testing/fake_clock.h"

namespace morv {
namespace {

// Each case stores its time in the fake clock's local_time before calling the text function, so
// the texts come from fixed values.
class ClockTextTest : public ::testing::Test {
 protected:
  fake::FakeClock clock_;
};

TEST_F(ClockTextTest, TimeIsRoundedToTheNearestSecond) {
  struct Case {
    os::LocalTime now;
    const char* text;
  };
  // Fields run year, month, day, hour, minute, second, hundredths, as the expected texts show.
  // Hundredths of 50 or more add a second, and the carry can ripple: 09:59:59.75 gives 10:00:00.
  const Case cases[] = {
      {{1994, 3, 7, 9, 5, 3, 20}, "09:05:03"},
      {{2001, 12, 25, 14, 30, 59, 60}, "14:31:00"},
      {{2001, 1, 1, 10, 15, 42, 50}, "10:15:43"},  // exactly 50 rounds up
      {{2001, 1, 1, 10, 15, 42, 49}, "10:15:42"},
      {{2001, 1, 1, 9, 59, 59, 75}, "10:00:00"},   // the carry runs to the hour
      {{2001, 1, 1, 23, 59, 59, 50}, "24:00:00"},  // and is not wrapped
      {{2001, 1, 1, 23, 59, 59, 99}, "24:00:00"},
      {{2005, 2, 1, 7, 8, 9, 0}, "07:08:09"},
      {{2005, 2, 1, 0, 0, 0, 0}, "00:00:00"},
  };
  for (const Case& c : cases) {
    clock_.local_time = c.now;
    EXPECT_EQ(TimeText(), c.text);
  }
}

TEST_F(ClockTextTest, DateIsMonthDayYearWithLeadingZeros) {
  struct Case {
    os::LocalTime now;
    const char* text;
  };
  // The 12026 case is cut to its last four digits, 2026, which keeps the MM-DD-YYYY text ten
  // characters long.
  const Case cases[] = {
      {{1994, 3, 7, 9, 5, 3, 20}, "03-07-1994"},
      {{2001, 12, 25, 14, 30, 59, 60}, "12-25-2001"},
      {{2005, 2, 1, 7, 8, 9, 0}, "02-01-2005"},
      {{1900, 1, 1, 0, 0, 0, 0}, "01-01-1900"},
      {{2099, 12, 31, 0, 0, 0, 0}, "12-31-2099"},
      {{12026, 1, 2, 0, 0, 0, 0}, "01-02-2026"},  // still 10 characters
  };
  for (const Case& c : cases) {
    clock_.local_time = c.now;
    EXPECT_EQ(DateText(), c.text);
  }
}

}  // namespace
}  // namespace morv
