// SPDX-License-Identifier: MIT
// Turns the bytes a terminal sends into keys: the sequences of xterm and its
// kin, VT220, the Linux console, rxvt and tmux/screen, and UTF-8 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keys.h"

namespace morv::terminal {

/// The outcome of decoding the start of a byte string.
struct Decoded {
  enum Status { kKey, kIgnored, kNeedMore } status;
  Key key;              ///< Valid with kKey.
  size_t consumed = 0;  ///< Bytes taken, with kKey and kIgnored.
  KeyAction action = KeyAction::kPress;
  uint32_t code = 0;  ///< The key's number in a full key report, else 0.
  uint8_t held = 0;   ///< Modifiers held, from a report that tells them.
};

/// A sequence that the terminal's description says one of its keys sends.
struct KeyString {
  std::string bytes;
  Key key;
};
using KeyStrings = std::vector<KeyString>;

/// The keys line input knows among terminfo's key capabilities, given by
/// short name and string ("kdch1", "\x1b[3~"); the others are left out.
KeyStrings KeysOfTerminfo(const std::vector<std::pair<std::string, std::string>>& capabilities);

/// Decodes the first key in `bytes` (not empty), from the terminal's own
/// `described` keys, its usual sequences or the full key reports of the
/// kitty keyboard protocol. With `complete` false a prefix of a longer
/// sequence asks for more; with `complete` true (nothing more came in time)
/// it is taken as it stands: a lone ESC is the Esc key, and an unfinished
/// sequence is consumed and ignored. `utf8` tells whether characters arrive
/// as UTF-8 (they become PC character codes) or as bytes.
Decoded DecodeKey(std::string_view bytes, bool complete, bool utf8,
                  const KeyStrings& described = {});

}  // namespace morv::terminal
