// SPDX-License-Identifier: MIT
// Fuzz target: any bytes a terminal (or anyone) sends must decode into keys
// without a crash, always making progress.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/terminal/keydecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!bytes.empty()) {
    morv::terminal::Decoded decoded = morv::terminal::DecodeKey(bytes, false, utf8);
    if (decoded.status == morv::terminal::Decoded::kNeedMore) {
      decoded = morv::terminal::DecodeKey(bytes, true, utf8);  // nothing more came
    }
    if (decoded.status == morv::terminal::Decoded::kNeedMore) std::abort();
    if (decoded.consumed == 0 || decoded.consumed > bytes.size()) std::abort();
    bytes.remove_prefix(decoded.consumed);
  }
  return 0;
}
