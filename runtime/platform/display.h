// SPDX-License-Identifier: MIT
// Shows the screen model on the controlling terminal.
#pragma once

#include "../console.h"
#include "render.h"

namespace morv::platform {

/// Brings the terminal up to date with the model in one write, its cursor
/// as `mark` says.
void DrawScreen(const Screen& screen, const ScreenEvents& events, CursorMark mark);
/// Asks xterm to send Alt as an ESC prefix until the terminal is given back.
void UseAltAsEscape();
/// Asks the terminal to report every key until it is given back (sent now).
void UseFullKeyReports();
/// Forgets what the terminal shows: a command has written on it.
void ForgetShownScreen();
/// Draws what is left to draw and gives the terminal back in the same write:
/// colours, scroll region, autowrap, a visible cursor at the model's cursor.
void GiveBackDisplay(const Screen& screen, const ScreenEvents& events);

}  // namespace morv::platform
