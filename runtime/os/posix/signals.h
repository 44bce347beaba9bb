// SPDX-License-Identifier: MIT
// Signals: termination signals become a request that the main flow takes up;
// crash signals give the terminal back and die as they would have.
#pragma once

#include <poll.h>
#include <signal.h>
#include <time.h>

namespace morv::os::posix {

/// Installs the handlers; a signal ignored at start stays ignored.
/// `on_request` runs inside the handlers of SIGTERM, SIGHUP, SIGINT, SIGTSTP,
/// SIGCONT and SIGWINCH and must be async-signal-safe. 0, or the errno when the
/// handlers' own descriptors could not be had.
int InstallSignalHandlers(void (*on_request)());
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
/// Ends the program as SIGPIPE would, for a reader of standard output that
/// went away, unless a termination signal came first.
void TerminateForBrokenPipe();
/// A descriptor that becomes readable when a termination signal arrived.
int TerminationWakeFd();
/// Takes a stop asked for by SIGTSTP, or a continue after any stop.
bool TakeStopRequest();
bool TakeContinued();
/// Takes a change of the terminal's size (SIGWINCH).
bool TakeResize();
/// Stops the process as SIGTSTP would have; returns once it is continued.
void StopProcess();
/// Dies of `signal` with its default action.
[[noreturn]] void DieOfSignal(int signal);

}  // namespace morv::os::posix
