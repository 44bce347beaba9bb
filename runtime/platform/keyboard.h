// SPDX-License-Identifier: MIT
// Reading the controlling terminal: type-ahead, waiting for a key, and the
// cursor-position report.
#pragma once

#include "../console.h"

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

}  // namespace morv::platform
