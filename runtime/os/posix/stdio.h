// SPDX-License-Identifier: MIT
// Standard output and error.
#pragma once

#include <string_view>

namespace morv::os::posix {

int WriteStdout(std::string_view bytes);
int WriteStderr(std::string_view bytes);
bool StdoutIsJournal();

}  // namespace morv::os::posix
