// SPDX-License-Identifier: MIT
// What the terminfo database says of a terminal, read by unibilium.
#pragma once

#include "runtime/os/terminal.h"

namespace morv::os::posix {

/// What terminfo says about the terminal named `term`, searched where
/// terminfo's own rules say (TERMINFO, ~/.terminfo, TERMINFO_DIRS, the
/// system's folders); nothing found when there is no entry or no library.
TerminalFacts DescribeTerminal(const char* term);

}  // namespace morv::os::posix
