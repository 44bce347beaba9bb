// SPDX-License-Identifier: MIT
// Line input: a prompt, one line typed and edited by the operator, and the
// value that line holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morv {

/// Shows the prompt (and "? " with `question_mark`), reads and edits a line
/// and returns its value; a line that holds no single value is refused with
/// "Redo from start" and asked again. With `line_end` a line end follows the
/// accepted line. Ctrl-C ends the program with the break report; standard
/// input that ends first raises error 62.
std::string InputLine(std::string_view prompt, bool question_mark, bool line_end);

/// The value of an accepted line, or nothing when the line holds more than
/// one value or text after a closing double quote.
std::optional<std::string> ConvertLine(std::string_view line);

}  // namespace morv
