// SPDX-License-Identifier: MIT
// The console's key records as the bytes a terminal would send for them:
// the full key reports (the keyboard protocol) once the run-time has asked
// for them, legacy sequences before. The console reports every press and
// release with its modifiers, so the reserved combinations and modifier
// keys alone reach the run-time as on a terminal that reports every key.
// Pure logic: the console module reads the records.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

namespace morv::terminal {

/// A key record's fields, as KEY_EVENT_RECORD has them.
struct KeyRecord {
  bool down = true;
  uint16_t vk = 0;       ///< the virtual-key code
  uint16_t scan = 0;     ///< the scan code
  char16_t ch = 0;       ///< the character the key gives, 0 for none
  uint32_t control = 0;  ///< dwControlKeyState bits
  uint16_t repeat = 1;   ///< presses this record stands for
};

/// dwControlKeyState bits.
enum ControlKeyState : uint32_t {
  kRightAltPressed = 0x0001,
  kLeftAltPressed = 0x0002,
  kRightCtrlPressed = 0x0004,
  kLeftCtrlPressed = 0x0008,
  kShiftPressed = 0x0010,
  kNumLockOn = 0x0020,
  kScrollLockOn = 0x0040,
  kCapsLockOn = 0x0080,
  kEnhancedKey = 0x0100,
};

/// Turns records into bytes; tells repeats from presses by the keys held.
class KeyTranslator {
 public:
  /// Appends the bytes for `record`; `flags` are the keyboard protocol's
  /// flags in force (0: legacy keys, which have no releases).
  void Append(const KeyRecord& record, int flags, std::string& out);

 private:
  std::bitset<256> held_;
};

}  // namespace morv::terminal
