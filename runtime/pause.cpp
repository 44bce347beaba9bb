// SPDX-License-Identifier: MIT
#include "pause.h"

#include "frame.h"
#include "runtime/os/clock.h"
#include "runtime/terminal/keyboard.h"

namespace morv {
namespace {

using os::TheClock;

constexpr int32_t kLongestTimedPause = 131071;

}  // namespace

std::optional<uint32_t> PauseTicks(int32_t seconds) {
  if (seconds < 1 || seconds > kLongestTimedPause) return std::nullopt;
  return static_cast<uint32_t>(18 * seconds + (seconds + 2) / 5);
}

void Sleep(int32_t seconds) {
  // Keys typed ahead are those in before the pause is shown: one pressed
  // the moment the screen shows it ends it.
  const unsigned long typed_ahead = terminal::KeyPressesSoFar();
  FlushConsole();
  const std::optional<uint32_t> ticks = PauseTicks(seconds);
  // A tick is 65536 / 1193182 s, the PC clock's. The pause ended on the
  // T-th tick, between T - 1 and T periods after it began: aim between.
  const long long deadline = ticks ? TheClock().MonotonicMicroseconds() +
                                         (2LL * *ticks - 1) * 65536LL * 1000000LL / (2 * 1193182LL)
                                   : -1;
  // A signal that wants the main flow (a stop, a continue) does not end the
  // pause; a termination ends the program in ServiceRequests.
  while (terminal::WaitForKeyPressAfter(typed_ahead, deadline) ==
         terminal::PressWait::kInterrupted) {
    ServiceRequests();
  }
  ServiceRequests();
}

}  // namespace morv
