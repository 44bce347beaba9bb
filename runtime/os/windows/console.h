// SPDX-License-Identifier: MIT
// The Windows console: its input and screen buffer, taken for a run and
// given back as found. What the run-time writes is drawn through the
// console sink at the window's top left; key records become the bytes a
// terminal would send.
#pragma once

#include <string>
#include <string_view>

#include "runtime/os/system.h"

namespace morv::os::windows {

/// Opens CONIN$ and CONOUT$ and notes their modes, colours and cursor:
/// 0, or the errno when there is no console (the run is headless).
int OpenConsole();
bool HasConsole();
/// Whether the standard handle of `stream` (0 or 1) is this console.
bool StandardHandleIsConsole(int stream);
/// Keys as records, no echo, no line editing, Ctrl-C a key; the screen
/// buffer read back, so that what a command printed stays.
void TakeConsole();
/// Puts back the modes, colours and cursor found at the start. Idempotent.
void GiveBackConsole();
/// Has a crash give the console back before the process dies.
void GiveBackConsoleOnCrash();
void WriteConsoleBytes(std::string_view bytes);
bool ConsoleSize(int& rows, int& cols);
/// `on_resize` runs when the window's size changes.
void OnConsoleResize(void (*on_resize)());
bool TakeResize();

Woken WaitForConsoleInput(long long deadline);
bool ReadConsoleKeys(std::string& into);
void DiscardConsoleInput();
void WatchConsoleInput(void (*on_input)());
void UnwatchConsoleInput();

}  // namespace morv::os::windows
