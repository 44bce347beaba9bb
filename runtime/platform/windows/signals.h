// SPDX-License-Identifier: MIT
// The console's control events: closing the window, logging off and shutting
// down end the run as a termination signal does on Linux; Ctrl-Break is a key.
#pragma once

#include <windows.h>

namespace morv::platform::windows {

/// Installs the console control handler; `on_request` runs on its thread.
int InstallControlHandler(void (*on_request)());
/// The termination that arrived (as the POSIX signal number), or 0.
int TerminationSignal();
/// A manual-reset event set when a termination arrived: every wait waits on it too.
HANDLE TerminationEvent();
/// Marks the run as ended, so that a control handler waiting for the
/// give-back lets Windows end the process.
void RunEnded();
/// Takes a Ctrl-Break that the handler turned into a key.
bool TakeBreak();

}  // namespace morv::platform::windows
