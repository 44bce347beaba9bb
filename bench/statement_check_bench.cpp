// SPDX-License-Identifier: MIT
// The check before every statement, with nothing pending.
#include <benchmark/benchmark.h>

#include "runtime/frame.h"

namespace {

void BM_StatementCheckNothingPending(benchmark::State& state) {
  int statement = 0;
  for (auto _ : state) {
    morv::StatementCheck(++statement);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StatementCheckNothingPending);

}  // namespace
