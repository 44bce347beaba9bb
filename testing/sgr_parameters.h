// SPDX-License-Identifier: MIT
// The colours and attributes a program asked for, read from what it wrote.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace term_test {

/// The parameters of every SGR sequence ("CSI ... m") in what a program
/// wrote, in order; an empty one counts as 0.
inline std::vector<int> SgrParameters(std::string_view out) {
  std::vector<int> parameters;
  for (size_t at = out.find("\x1b["); at != std::string_view::npos;
       at = out.find("\x1b[", at + 2)) {
    const size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string_view::npos || out[end] != 'm') continue;
    std::string_view list = out.substr(at + 2, end - at - 2);
    for (;;) {
      const size_t semicolon = list.find(';');
      const std::string_view part = list.substr(0, semicolon);
      parameters.push_back(part.empty() ? 0 : std::atoi(std::string(part).c_str()));
      if (semicolon == std::string_view::npos) break;
      list.remove_prefix(semicolon + 1);
    }
  }
  return parameters;
}

/// Whether an SGR parameter sets a colour or blinking.
inline bool IsColourOrBlink(int sgr) {
  return sgr == 5 || (sgr >= 30 && sgr <= 49) || (sgr >= 90 && sgr <= 107);
}

}  // namespace term_test
