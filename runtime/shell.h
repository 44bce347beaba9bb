// SPDX-License-Identifier: MIT
// Shell commands and timed pauses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morv {

inline constexpr size_t kMaxCommandLength = 124;

/// Runs a command line through the command interpreter and waits for its
/// end; "del" and "erase" are the interpreter's own. Error 5 for a text over
/// 124 characters or an interpreter that cannot be started, 7 when memory
/// is short for it.
void Shell(std::string_view command);
/// Holds the program `seconds` seconds (1 to 131071), or until a key is
/// pressed; for any other number, until a key is pressed.
void Sleep(int32_t seconds);

/// The clock ticks of a timed pause (18.2 a second, rounded), or nothing
/// for an untimed one.
std::optional<uint32_t> PauseTicks(int32_t seconds);
/// The command line the interpreter gets: "/C" and the text, or nothing.
std::string CommandLine(std::string_view command);
/// Whether a file name matches a pattern by the interpreter's wildcard
/// rules: name and extension apart, "*" and "?", letters of either case.
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace morv
