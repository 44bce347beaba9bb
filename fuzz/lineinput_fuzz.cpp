// SPDX-License-Identifier: MIT
// Fuzz target: converting any accepted line gives a value no longer than
// the line, or a refusal; never a crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/lineinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 255) return 0;  // line input holds no more
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto value = morv::ConvertLine(line);
  if (value && value->size() > line.size()) std::abort();
  if (value && line.find('"') == std::string_view::npos &&
      line.find(',') != std::string_view::npos) {
    std::abort();  // a comma outside quotes always refuses the line
  }
  return 0;
}
