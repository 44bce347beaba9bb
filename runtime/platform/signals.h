// SPDX-License-Identifier: MIT
// Signals: termination signals become a request that the main flow takes up;
// crash signals give the terminal back and die as they would have.
#pragma once

namespace morv::platform {

/// Installs the handlers. `on_termination` runs inside the handler of
/// SIGTERM, SIGHUP and SIGINT and must be async-signal-safe.
void InstallSignalHandlers(void (*on_termination)());
/// Calls `handler` (async-signal-safe) whenever the terminal has input (SIGIO).
void OnTerminalInput(void (*handler)());
/// The termination signal that arrived, or 0.
int TerminationSignal();
/// A descriptor that becomes readable when a termination signal arrived.
int TerminationWakeFd();
/// Dies of `signal` with its default action.
[[noreturn]] void DieOfSignal(int signal);

}  // namespace morv::platform
