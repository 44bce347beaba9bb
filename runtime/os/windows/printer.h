// SPDX-License-Identifier: MIT
// The standard printer, PRN.
#pragma once

#include <string_view>

namespace morv::os::windows {

/// Sends bytes to PRN; 0 or the errno.
int WritePrinter(std::string_view bytes);

}  // namespace morv::os::windows
