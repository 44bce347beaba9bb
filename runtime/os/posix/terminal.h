// SPDX-License-Identifier: MIT
// The controlling terminal: opening it, its mode, writing to it, and giving
// it back on every way out, signal handlers included.
#pragma once

#include <string_view>

#include "runtime/os/system.h"

namespace morv::os::posix {

/// Whether the locale's character set is UTF-8.
bool LocaleIsUtf8();
/// Opens the terminal: standard input's when it is one that is not the
/// session's, else the controlling terminal. 0, or the errno of the
/// failure (without either the program is headless).
int OpenTerminal();
/// The terminal's descriptor, or -1 when headless.
int TerminalFd();
/// Whether a read of the terminal's descriptor would wait for input.
bool TerminalReadMayWait();
/// Whether `fd` is the terminal opened above.
bool IsTerminal(int fd);
/// Whether this process's group is the terminal's foreground job.
bool InForeground();
/// In the background, lets job control stop the process until it is brought
/// to the foreground. Whether it is in the foreground now (not when its
/// group is orphaned, which job control never stops).
bool AwaitForeground();
/// Switches the terminal to raw: no echo, no line editing, no signal keys,
/// no flow control, no output processing. The first time, saves the mode
/// to give back. Nothing in the background.
void EnterRawMode();
/// Puts back the saved mode. Idempotent.
void RestoreTerminalMode();
/// Writes every byte to the terminal, waiting for room as long as no
/// termination signal ends the wait; errors (a hung-up line) are ignored.
void WriteTerminal(std::string_view bytes);
/// Of bytes just read from the terminal, those it queued before it was taken
/// under a mode that turns CR into LF get their Enter back as CR.
void TakeEntersTypedAhead(char* bytes, size_t size);
/// The queued bytes were thrown away.
void ForgetTypedAhead();
/// The terminal's size, where it tells it.
bool TerminalSize(int& rows, int& cols);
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

}  // namespace morv::os::posix
