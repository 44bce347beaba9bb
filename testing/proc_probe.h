// SPDX-License-Identifier: MIT
// What /proc tells of a process the test did not start itself (a shell's
// job) or cannot see from outside: its state, its end, the call it waits in.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace term_test {

/// What a process is blocked in, as /proc shows it.
enum class Blocked {
  /// Running, gone, or in a call that is none of the below.
  kOther,
  /// Waiting for room to write to one descriptor, as the tools do when the
  /// terminal or a pipe does not take their output: a ppoll of one
  /// descriptor without a time limit.
  kRoomToWrite,
  /// Waiting for keys without a time limit: a ppoll of the terminal and the
  /// signal pipe.
  kKeys,
  /// Any poll, select or sleep with a time limit (a pause, the wait for a
  /// terminal's answers).
  kTimeLimit,
};
Blocked BlockedIn(pid_t pid);
/// Whether the process waits for room to write (Blocked::kRoomToWrite).
bool WaitsForRoomToWrite(pid_t pid);
/// The time limit that the process is blocked with, as it passed it to the
/// call (the time left then); nullopt when it waits without one or not at all.
std::optional<std::chrono::microseconds> TimeLimitOfWait(pid_t pid);

/// Why a test that watches a program's system calls (BlockedIn and the
/// like) cannot run under a launcher.
inline constexpr const char* kCallsHiddenByTheLauncher =
    "under MORV_TOOL_LAUNCHER /proc/PID/syscall shows the emulator's own system calls, "
    "numbered for the build machine, not the program's";

/// The first child of a process (as a job-control shell's job), or -1.
pid_t FirstChildOf(pid_t parent);
/// A process's state letter as /proc shows it ('T': stopped), '?' when gone.
char ProcessState(pid_t pid);
/// The wait status of a process that has ended but is not reaped yet (a
/// zombie); nullopt for any other, or one that is gone.
std::optional<int> ExitStatusOfZombie(pid_t pid);

}  // namespace term_test
