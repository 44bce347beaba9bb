// SPDX-License-Identifier: MIT
// The standard printer: the first parallel printer.
#pragma once

#include <string_view>

namespace morv::platform {

/// Sends bytes to the printer; false when it cannot be opened or written.
bool WritePrinter(std::string_view bytes);

}  // namespace morv::platform
