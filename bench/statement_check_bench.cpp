// SPDX-License-Identifier: MIT
// The check before every statement, with nothing pending.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "runtime/frame.h"
#include "runtime/pause.h"

namespace {

void BM_StatementCheckNothingPending(benchmark::State& state) {
  int statement = 0;
  for ([[maybe_unused]] auto _ : state) {
    morv::StatementCheck(++statement);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StatementCheckNothingPending);

// A timed pause without a keyboard, in clock ticks of 65536/1193182 s: the
// pause of N seconds must end within its T-th tick period.
void BM_SleepLength(benchmark::State& state) {
  const auto seconds = static_cast<int32_t>(state.range(0));
  double shortest = 1e9;
  double longest = 0;
  for ([[maybe_unused]] auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    morv::Sleep(seconds);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    shortest = std::min(shortest, elapsed.count());
    longest = std::max(longest, elapsed.count());
  }
  constexpr double kTickSeconds = 65536.0 / 1193182.0;
  state.counters["min_ticks"] = shortest / kTickSeconds;
  state.counters["max_ticks"] = longest / kTickSeconds;
}
BENCHMARK(BM_SleepLength)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
