// SPDX-License-Identifier: MIT
// Shows the screen model on the controlling terminal.
#pragma once

#include <string>
#include <string_view>

#include "keydecoder.h"
#include "render.h"
#include "screen.h"

namespace morv::terminal {

/// Whether the terminal can be drawn on: not when TERM is unset, empty or
/// "dumb", which take plain text only (and are asked nothing).
bool TerminalCanDraw();
/// Whether the terminal is the Linux console, which has its own cursor
/// shapes and answers no mode queries.
bool TerminalIsLinuxConsole();
/// On a terminal that cannot draw: the plain bytes that turn the typing it
/// shows, `shown`, into `line`, leaving its cursor behind the line.
std::string PlainEcho(std::string_view shown, std::string_view line);
/// Brings the terminal up to date with the model in one write, its cursor
/// as `mark` says. A terminal that cannot draw gets the beeps alone.
void DrawScreen(const Screen& screen, const ScreenEvents& events, CursorMark mark);
/// What terminfo says the terminal's keys send (read with the rest of its
/// description); none where the terminal cannot draw.
const KeyStrings& TerminalKeys();
/// Asks xterm to send Alt as an ESC prefix until the terminal is given back.
void UseAltAsEscape();
/// Asks the terminal to report every key until it is given back (sent now).
void UseFullKeyReports();
/// The terminal is being asked about its modes now: answers about modes the
/// run has already changed will tell the run's own, not the terminal's.
void ModesAskedNow();
/// Keeps the modes the terminal reported at start-up, for every give-back.
void KeepFoundModes(const FoundModes& found);
/// Forgets what the terminal shows: a command has written on it.
void ForgetShownScreen();
/// The terminal's size changed: the next drawing clears it and paints the
/// whole model at its top left.
void TerminalResized();
/// Draws what is left to draw and gives the terminal back in the same write:
/// colours, scroll region, a visible cursor at the model's cursor, and the
/// borrowed modes as they were found.
void GiveBackDisplay(const Screen& screen, const ScreenEvents& events);

/// Forgets what the terminal shows and is, as at the start of a run.
void ResetDisplay();

}  // namespace morv::terminal
