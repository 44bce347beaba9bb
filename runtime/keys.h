// SPDX-License-Identifier: MIT
// A key as the PC keyboard gives it: a character code, or an extended key
// with the modifiers held.
#pragma once

#include <cstdint>

namespace morv {

/// Keys that give no character.
enum class KeyName : uint8_t {
  kNone,  ///< A character key: see Key::code.
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kShiftTab,
  kAltChar,  ///< Alt with the character in Key::code.
  kOther,    ///< Some other key without a character; ignored by line input.
};

/// Modifier bits of an extended key.
enum KeyModifier : uint8_t { kShift = 1, kAlt = 2, kCtrl = 4 };

/// One key press.
struct Key {
  KeyName name = KeyName::kNone;
  uint8_t code = 0;       ///< The character code when name is kNone or kAltChar.
  uint8_t modifiers = 0;  ///< KeyModifier bits.

  static Key Char(uint8_t code) { return {KeyName::kNone, code, 0}; }
  static Key Named(KeyName name, uint8_t modifiers = 0) { return {name, 0, modifiers}; }
  bool operator==(const Key&) const = default;
};

}  // namespace morv
