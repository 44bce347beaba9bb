// SPDX-License-Identifier: MIT
// Text operations.
#pragma once

#include <string>
#include <string_view>

namespace morv {

/// The letter a-z made A-Z; every other byte as it is.
inline char UpperCaseChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// A copy with the letters a-z made A-Z; every other byte, 128-255 too, kept.
std::string UpperCase(std::string_view text);

}  // namespace morv
