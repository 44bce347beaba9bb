// SPDX-License-Identifier: MIT
// What the process needs of the Windows console, which is the terminal:
// whether there is one, its give-back on the ways out, and its resizes.
// What the run-time writes is drawn through the console sink at the
// window's top left; key records become the bytes a terminal would send.
#pragma once

namespace morv::os::windows {

/// Whether the console was opened.
bool HasConsole();
/// Puts back the modes, colours and cursor found at the start. Idempotent.
void GiveBackConsole();
/// Has a crash give the console back before the process dies.
void GiveBackConsoleOnCrash();
/// `on_resize` runs when the window's size changes.
void OnConsoleResize(void (*on_resize)());
/// Takes a change of the window's size; true once per change.
bool TakeResize();

}  // namespace morv::os::windows
