// SPDX-License-Identifier: MIT
// Runs a program to its end, as cron would or on a terminal of its own, and
// measures its wall time or its peak memory.
#pragma once

#include <chrono>

namespace bench {

/// Where the program's standard handles go.
enum class Console {
  kNone,      ///< No controlling terminal; standard output on /dev/null.
  kTerminal,  ///< A fresh 25x80 pseudo-terminal as controlling terminal and
              ///< standard handles, with TERM=xterm-256color and a UTF-8 locale.
};

/// Runs `program` (no arguments, in the current directory) to its end and
/// aborts unless it exits with status 0; the time from spawn to reaping.
std::chrono::nanoseconds TimedRun(const char* program, Console console);

/// The peak resident memory of the program's own image in MiB, read from
/// /proc when it is about to exit.
double PeakMemoryMiB(const char* program, Console console);

}  // namespace bench
