// SPDX-License-Identifier: MIT
// The console's control events: closing the window, logging off and shutting
// down end the run as a termination signal does on Linux; Ctrl-Break is a key.
#pragma once

namespace morv::os::windows {

/// Installs the console control handler; `on_request` runs on its thread.
/// Ctrl-Break is put into the console's input as a key. 0, or the errno.
int InstallControlHandler(void (*on_request)());
/// The termination that arrived (as the POSIX signal number), or 0.
int TerminationSignal();
/// The event (a HANDLE) set when a termination arrived: every wait waits on it too.
void* TerminationEvent();
/// Marks the run as ended, so that a control handler waiting for the
/// give-back lets Windows end the process.
void RunEnded();

}  // namespace morv::os::windows
