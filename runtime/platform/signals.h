// SPDX-License-Identifier: MIT
// Signals: termination signals become a request that the main flow takes up;
// crash signals give the terminal back and die as they would have.
#pragma once

namespace morv::platform {

/// Installs the handlers; a signal ignored at start stays ignored.
/// `on_request` runs inside the handlers of SIGTERM, SIGHUP, SIGINT, SIGTSTP
/// and SIGCONT and must be async-signal-safe. 0, or the errno when the
/// handlers' own descriptors could not be had.
int InstallSignalHandlers(void (*on_request)());
/// Whether a signal was ignored when the program started.
bool IgnoredAtStart(int signal);
/// Calls `handler` (async-signal-safe) whenever the terminal has input (SIGIO).
void OnTerminalInput(void (*handler)());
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
/// Stops the process as SIGTSTP would have; returns once it is continued.
void StopProcess();
/// Dies of `signal` with its default action.
[[noreturn]] void DieOfSignal(int signal);

}  // namespace morv::platform
