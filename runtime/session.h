// SPDX-License-Identifier: MIT
// The terminal as a run holds it: taken and given back (raw mode and the
// modes the run borrows), lent to commands and to job control, drawn from
// the console, and watched for the keyboard's reserved keys.
#pragma once

#include "console.h"
#include "runtime/terminal/render.h"

namespace morv {

/// What stopped the start of a session: errno values, 0 when all went well.
struct SessionStart {
  int signals_error = 0;   ///< The signal handlers' own descriptors.
  int terminal_error = 0;  ///< The controlling terminal (none: headless).
};

/// Installs the signal handlers, opens the terminal and decides whether
/// standard input and output are the console. A signal or key that needs
/// the main flow makes TakeRequests true.
SessionStart StartSession();

/// Whether standard input / standard output is the console (fixed at start).
bool StdinIsConsole();
bool StdoutIsConsole();
/// Whether the terminal takes escape sequences at all.
bool ConsoleCanDraw();
/// For tests without a session: sets the two flags as the start would.
void SetConsoleFlagsForTesting(bool stdin_console, bool stdout_console);

/// Takes the terminal for the run (raw mode, and the keyboard's modes once
/// keys are watched) when in the foreground and not taken yet.
void TakeTerminal();
/// Where the terminal's cursor stands; row 1, column 1 when it cannot say.
Position CursorOnTerminal();
/// Brings the terminal up to date with the console; nothing before the
/// first screen operation.
void DrawScreen(terminal::CursorMark mark);

/// True once after a signal or a key asked for the main flow. One atomic
/// exchange: cheap enough for every statement.
bool TakeRequests();
/// Sees to what was asked: type-ahead, a stop and its continue, a resize,
/// printer echo, a pause (held until released). Returns early when a
/// termination signal comes; ending the run is the caller's.
void HandleSessionRequests();

/// Line input is about to wait for a key: the terminal is taken, the
/// keyboard watched (at the first wait, the terminal asked about itself),
/// the screen drawn with the cursor mark of the edit mode.
void PrepareKeyWait(bool insert_mode);
/// "Hit any key": after a short quiet time, waits for a key that answers
/// it, seeing to requests meanwhile; returns early on a termination.
void WaitForAnyKey();

/// Lends the terminal to a command or to job control: the screen drawn up
/// to date, the borrowed modes and the terminal's mode given back, the
/// keyboard unwatched.
void LendTerminal();
/// Takes the terminal back after a command, whose output ended where the
/// terminal's cursor now stands.
void TakeTerminalBack();
/// Gives the terminal back for good: the key labels go with the program.
void GiveBackTerminal();

}  // namespace morv
