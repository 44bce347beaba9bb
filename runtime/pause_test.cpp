// SPDX-License-Identifier: MIT
#include "pause.h"

#include <gtest/gtest.h>

#include "testing/fake_run.h"

namespace morv {
namespace {

TEST(PauseTicksTest, EighteenPointTwoTicksASecondRounded) {
  const struct {
    int32_t seconds;
    std::optional<uint32_t> ticks;
  } cases[] = {
      {1, 18},
      {2, 36},
      {3, 55},
      {4, 73},
      {5, 91},
      {131071, 2385492},
      {0, std::nullopt},
      {-1, std::nullopt},
      {131072, std::nullopt},
      {INT32_MIN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PauseTicks(c.seconds), c.ticks) << c.seconds;
}

// Pauses in a whole run over the fake system, whose clock moves only while
// the run waits: their lengths are exact.
class SleepTest : public ::testing::Test {
 protected:
  void SetUp() override { g_system = &system_; }
  void TearDown() override { g_system = nullptr; }
  // How long a pause of `seconds` took in a run.
  long long PauseLength(int32_t seconds) {
    g_seconds = seconds;
    const fake::ProgramEnded end = fake::RunProgramOverFake([] {
      const long long start = g_system->now;
      Sleep(g_seconds);
      g_took = g_system->now - start;
    });
    EXPECT_EQ(end.status, 0);
    return g_took;
  }
  static inline fake::FakeSystem* g_system = nullptr;
  static inline int32_t g_seconds = 0;
  static inline long long g_took = -1;
  fake::FakeSystem system_;
};

TEST_F(SleepTest, ATimedPauseEndsOnItsLastTick) {
  // 18.2 ticks a second, rounded; the pause ends on the last of them, so
  // it lasts more than one period less than that and no more.
  const struct {
    int32_t seconds;
    long long ticks;
  } cases[] = {{1, 18}, {2, 36}, {3, 55}, {4, 73}, {8, 146}, {131071, 2385492}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    fake::FakeSystem system;
    g_system = &system;
    const double took = static_cast<double>(PauseLength(c.seconds));
    EXPECT_GT(took, static_cast<double>(c.ticks - 1) * fake::kTickMicroseconds);
    EXPECT_LT(took, static_cast<double>(c.ticks) * fake::kTickMicroseconds);
  }
}

TEST_F(SleepTest, OtherLengthsWaitForAKey) {
  for (const int32_t seconds : {0, -1, 131072}) {
    SCOPED_TRACE(seconds);
    fake::FakeSystem system;
    g_system = &system;
    system.Type("k", 5000000);
    EXPECT_EQ(PauseLength(seconds), 5000000);
  }
}

TEST_F(SleepTest, OnlyAKeyPressedDuringThePauseEndsIt) {
  system_.Type("a");                        // typed ahead
  system_.Type("\x1b[57441;2:3u", 300000);  // a release
  system_.Type("k", 700000);
  EXPECT_EQ(PauseLength(2), 700000);
}

TEST_F(SleepTest, AStopOrAResizeDoesNotEndThePause) {
  system_.Ask(os::Request::kStop, 300000);
  system_.Ask(os::Request::kResized, 600000);
  const double took = static_cast<double>(PauseLength(1));
  EXPECT_EQ(system_.stops, 1);
  EXPECT_GT(took, 17 * fake::kTickMicroseconds);
}

TEST_F(SleepTest, TerminationEndsThePauseAndTheRun) {
  system_.Terminate(15, 250000);
  g_seconds = 4;
  const fake::ProgramEnded end = fake::RunProgramOverFake([] { Sleep(g_seconds); });
  EXPECT_EQ(end.signal, 15);
  EXPECT_EQ(system_.Elapsed(), 250000);
}

}  // namespace
}  // namespace morv
