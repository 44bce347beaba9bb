// SPDX-License-Identifier: MIT
// Running a command through the command interpreter named by COMSPEC.
#pragma once

#include <string>

namespace morv::os::windows {

/// Runs `interpreter` with "/C command", or alone for an empty command, on
/// this console, and waits for it; a termination of the tool ends the
/// command too. 0 once it has run (whatever its outcome), or the errno when
/// it could not be started.
int RunInterpreter(const std::string& interpreter, const std::string& command);

}  // namespace morv::os::windows
