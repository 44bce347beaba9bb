// SPDX-License-Identifier: MIT
// Reading the controlling terminal: type-ahead, waiting for a key, and the
// cursor-position report.
#pragma once

#include "../console.h"
#include "../keys.h"

namespace morv::platform {

/// Asks the terminal where its cursor is; row 1, column 1 when it does not
/// answer in time. Keys that arrive meanwhile are kept as type-ahead.
Position ReadCursorPosition();
/// Forgets every key typed so far.
void DiscardTypeAhead();
/// Waits `milliseconds`, less when a termination signal arrives.
void WaitBriefly(int milliseconds);
/// Waits for one key and swallows it; returns early on a termination signal
/// or when the terminal is gone.
void WaitForAnyKey();

/// Starts the keyboard watch: from now on the terminal's input is collected
/// as it arrives, and `on_input` (async-signal-safe) is called when it does.
void StartKeyboardWatch(void (*on_input)());
/// Stops the keyboard watch (while a command has the terminal).
void StopKeyboardWatch();
/// Waits until a key is pressed, at most `microseconds` (-1: no limit), or a
/// termination signal comes. Keys typed before do not count; the key that
/// ends the wait stays in the type-ahead.
void WaitForKeyPress(long long microseconds);
/// Moves what the terminal has sent into the type-ahead, without waiting.
void CollectTypeAhead();
/// Waits for the next key from the terminal; false when a termination
/// signal came or the terminal is gone.
bool ReadKey(Key& key);
/// Reads one byte of standard input; -1 at its end.
int ReadStdinByte();

}  // namespace morv::platform
