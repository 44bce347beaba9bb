// SPDX-License-Identifier: MIT
// Running a command under the system's shell, with the terminal lent to it.
#pragma once

#include <string>

namespace morv::os::posix {

/// Runs `interpreter` with "-c command", or alone for an empty command, and
/// waits for it. SIGINT and SIGQUIT are the command's while it runs. Returns
/// 0 once it has run (whatever its outcome), or the errno when it could not
/// be started.
int RunInterpreter(const std::string& interpreter, const std::string& command);

}  // namespace morv::os::posix
