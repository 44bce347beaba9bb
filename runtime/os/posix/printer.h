// SPDX-License-Identifier: MIT
// The standard printer: the first parallel printer.
#pragma once

#include <string_view>

namespace morv::os::posix {

/// Sends bytes to the printer; 0 or the errno.
int WritePrinter(std::string_view bytes);

}  // namespace morv::os::posix
