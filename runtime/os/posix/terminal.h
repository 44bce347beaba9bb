// SPDX-License-Identifier: MIT
// What the other POSIX roles need of the terminal: its descriptor for
// standard output, a device channel's terminal mode, and the give-back on
// the ways out that no code of the terminal's sees.
#pragma once

#include <string_view>

namespace morv::os::posix {

/// The terminal's descriptor, or -1 when headless.
int TerminalFd();
/// Whether `fd` is the terminal opened.
bool IsTerminal(int fd);
/// A terminal opened as a device channel takes the channel's bytes without
/// output processing until it is given back; false when that cannot be
/// set. Any other descriptor is left alone (true).
bool TakeChannelTerminal(int fd);
/// Puts back the output mode of a channel's terminal taken above.
void GiveBackChannelTerminal(int fd);
/// The bytes that give the screen back, kept ready for a signal handler.
void SetEmergencyRestore(std::string_view bytes);
/// Async-signal-safe: writes the emergency bytes and restores the mode.
void EmergencyRestore();
/// At the process's exit: the emergency bytes and the mode found.
void RestoreTerminalAtExit();

}  // namespace morv::os::posix
