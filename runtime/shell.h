// SPDX-License-Identifier: MIT
// Shell commands: the interpreter's, and its own deletion.
#pragma once

#include <string>
#include <string_view>

namespace morv {

inline constexpr size_t kMaxCommandLength = 124;

/// Runs a command line through the command interpreter and waits for its
/// end; "del" and "erase" are the interpreter's own. Error 5 for a text over
/// 124 characters or an interpreter that cannot be started, 7 when memory
/// is short for it.
void Shell(std::string_view command);

/// The command line the interpreter gets: "/C" and the text, or nothing.
std::string CommandLine(std::string_view command);

}  // namespace morv
