// SPDX-License-Identifier: MIT
// Standard input, output and error on Windows: pipes, files or the console.
#pragma once

#include <string_view>

namespace morv::os::windows {

bool StdinHasInput();
/// A byte, kStdinEnded, or kStdinInterrupted when a termination came.
int ReadStdinByte();
/// Writes every byte; 0 or the errno (EPIPE: the reader went away).
int WriteStdout(std::string_view bytes);
int WriteStderr(std::string_view bytes);

}  // namespace morv::os::windows
