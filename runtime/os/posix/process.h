// SPDX-License-Identifier: MIT
// The process's signals as the other roles' waits need them: a termination
// signal ends every wait, and the terminal's input arrives as SIGIO.
#pragma once

#include <poll.h>
#include <signal.h>
#include <time.h>

namespace morv::os::posix {

/// The signals whose action the tool has changed, less those ignored when
/// the program started: what a command must find at their default action.
sigset_t ChangedSignals();
/// Calls `handler` (async-signal-safe) whenever the terminal has input (SIGIO).
void OnTerminalInput(void (*handler)());
/// Waits as ppoll does for one descriptor's events, with termination
/// signals let in only during the wait, so that one arriving just before
/// it still ends it. Without a time limit a termination signal that has
/// already come ends it at once. The result and errno are ppoll's.
int PollLettingTerminationIn(pollfd& fd, const timespec* timeout);
/// The termination signal that arrived, or 0.
int TerminationSignal();
/// A descriptor that becomes readable when a termination signal arrived.
int TerminationWakeFd();

}  // namespace morv::os::posix
