// SPDX-License-Identifier: MIT
// A key as the PC keyboard gives it: a character code, or an extended key
// with the modifiers held.
#pragma once

#include <cstdint>

namespace morv {

/// Keys that give no character.
enum class KeyName : uint8_t {
  kNone,  ///< A character key: see Key::code.
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kShiftTab,
  kPrintScreen,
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

/// What happened to a key: terminals that report every key tell repeats and
/// releases apart; others send presses only.
enum class KeyAction : uint8_t { kPress, kRepeat, kRelease };

/// A key event as the keyboard watch sees it.
struct KeyEvent {
  Key key;
  KeyAction action = KeyAction::kPress;
  uint32_t code = 0;  ///< The key's number in the full key reports; 0 otherwise.
  uint8_t held = 0;   ///< Modifier keys held (KeyModifier bits), this one included.
};

/// Numbers of keys without text in the full key reports.
enum FullReportKey : uint32_t {
  kCapsLockKey = 57358,
  kScrollLockKey = 57359,
  kNumLockKey = 57360,
  kPrintScreenKey = 57361,
  kKeypadMultiplyKey = 57411,
  kLeftShiftKey = 57441,
  kLeftControlKey = 57442,
  kLeftAltKey = 57443,
  kRightShiftKey = 57447,
  kRightControlKey = 57448,
  kRightAltKey = 57449,
  kLastModifierKey = 57454,  ///< Modifier keys run from kLeftShiftKey to here.
};

}  // namespace morv
