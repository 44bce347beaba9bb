// SPDX-License-Identifier: MIT
// The line editor of line input: one line of up to 255 characters, edited
// key by key and echoed through the console, following its cursor.
#pragma once

#include <string>

#include "runtime/terminal/keys.h"

namespace morv {

inline constexpr size_t kMaxLineLength = 255;

/// What a key asks of the reading.
enum class EditOutcome { kGoOn, kAccept, kBreak };

/// Starts a new, empty line in overwrite mode at the console cursor; with
/// `echo` false the line is edited without being shown.
void BeginEdit(bool echo);
/// Acts on one key as the editing table says.
EditOutcome EditKey(const Key& key);
/// The line as it stands.
const std::string& EditedLine();
/// The edit position, 0 to the line's length.
size_t EditPosition();
/// Whether insert mode is on.
bool InsertMode();
/// Puts the cursor behind the last character of the line.
void MoveBehindLine();
/// Writes the line once more from its first character, over its echo, so
/// that printer echo sends it; the cursor ends behind it.
void RewriteLineToPrinter();

}  // namespace morv
