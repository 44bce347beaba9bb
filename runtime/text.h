// SPDX-License-Identifier: MIT
// Text operations.
#pragma once

#include <string>
#include <string_view>

namespace morv {

/// A copy with the letters a-z made A-Z; every other byte, 128-255 too, kept.
std::string UpperCase(std::string_view text);

}  // namespace morv
