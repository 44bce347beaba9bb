// SPDX-License-Identifier: MIT
#include "text.h"

namespace morv {

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  // Goes byte by byte, so bytes of UTF-8 sequences pass through unchanged.
  for (char& c : upper) c = UpperCaseChar(c);
  return upper;
}

}  // namespace morv
