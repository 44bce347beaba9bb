// SPDX-License-Identifier: MIT
// Reading the controlling terminal: the keyboard watch, the type-ahead,
// waiting for keys, and the terminal's answers to queries.
#pragma once

#include "keys.h"
#include "render.h"
#include "screen.h"

namespace morv::terminal {

/// Decides for each key event as it arrives whether it goes on to be read
/// (true) or is taken away (false).
using KeyWatch = bool (*)(const KeyEvent& event);

/// Starts the keyboard watch: from now on the terminal's input is collected
/// as it arrives, `on_input` (async-signal-safe) is called when it does, and
/// `watch` sees every key event. Again after StopKeyboardWatch, it resumes.
void StartKeyboardWatch(void (*on_input)(), KeyWatch watch);
/// Stops the keyboard watch (while a command has the terminal).
void StopKeyboardWatch();
/// What the terminal said about itself in the one round trip.
struct TerminalAnswers {
  bool full_key_reports = false;  ///< It speaks the kitty keyboard protocol.
  FoundModes modes;               ///< The borrowed modes as it has them now.
};
/// Asks whether the terminal reports every key (the kitty keyboard
/// protocol) and how it has the modes the run borrows; sent before the
/// screen is drawn, so that the answers tell the modes as the run found them.
void AskTerminal();
/// Waits a short time at most for the answers to AskTerminal, in one round
/// trip with it. Keys typed meanwhile stay.
TerminalAnswers TakeTerminalAnswers();
/// The modes of answers that came after TakeTerminalAnswers gave up on
/// them, once, when new ones came.
bool TakeLateModes(FoundModes& modes);

/// Moves what the terminal has sent into the type-ahead, without waiting.
void CollectTypeAhead();
/// Whether a key is read already and waits for ReadKey, which then returns
/// it without waiting.
bool KeyWaiting();
/// What ReadKey found.
enum class KeyRead { kKey, kNone, kGone };
/// Waits for input from the terminal: kKey with a key to read; kNone when
/// what came held no key to read (or a termination signal came), so that
/// requests can be seen to; kGone when the terminal is gone.
KeyRead ReadKey(Key& key);
/// How a wait for a key press ended.
enum class PressWait { kPressed, kTimeUp, kInterrupted };
/// The key presses seen so far, what the terminal has sent taken in: the
/// mark from which a wait for a key press counts.
unsigned long KeyPressesSoFar();
/// Waits until a key is pressed after `mark` (from KeyPressesSoFar), until
/// the monotonic `deadline` (-1: none), or until a signal asks for the main
/// flow. Releases and repeats do not count; the key that ends the wait
/// stays in the type-ahead.
PressWait WaitForKeyPressAfter(unsigned long mark, long long deadline);
/// Waits for the next key event and lets the watch see it; false when the
/// terminal is gone (or there is none).
bool WaitForKeyEvent();
/// Forgets every key typed so far.
void DiscardTypeAhead();
/// Waits `milliseconds`, less when a termination signal arrives.
void WaitBriefly(int milliseconds);
/// Waits for the press of a key that gives a character or key code (not
/// Shift, Ctrl, Alt or a lock key alone) and swallows it; true then, or when
/// the terminal is gone; false when a signal asks for the main flow first.
bool TakeNextKeyPress();
/// Asks the terminal where its cursor is; row 1, column 1 when it does not
/// answer in time. Keys that arrive meanwhile are kept as type-ahead.
Position ReadCursorPosition();
/// Forgets everything, as at the start of a run.
void ResetKeyboard();

}  // namespace morv::terminal
