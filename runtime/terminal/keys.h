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

  static constexpr Key Char(uint8_t code) { return {KeyName::kNone, code, 0}; }
  static constexpr Key Named(KeyName name, uint8_t modifiers = 0) { return {name, 0, modifiers}; }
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

/// Character codes of the control keys, named once for the key decoder and
/// the line editor. Ctrl with a letter gives the letter's place in the alphabet.
enum ControlChar : uint8_t {
  kCtrlAt = 0,  ///< Ctrl-@, Ctrl-2, Ctrl-Space (NUL)
  kCtrlA = 1,
  kCtrlB = 2,
  kCtrlC = 3,
  kCtrlD = 4,
  kCtrlE = 5,
  kCtrlF = 6,
  kCtrlG = 7,
  kBackspace = 8,  ///< Ctrl-H
  kTab = 9,        ///< Ctrl-I
  kCtrlJ = 10,
  kCtrlK = 11,
  kCtrlL = 12,
  kEnter = 13,  ///< Ctrl-M
  kCtrlN = 14,
  kCtrlO = 15,
  kCtrlP = 16,
  kCtrlQ = 17,
  kCtrlR = 18,
  kCtrlS = 19,
  kCtrlT = 20,
  kCtrlU = 21,
  kCtrlV = 22,
  kCtrlW = 23,
  kCtrlX = 24,
  kCtrlY = 25,
  kCtrlZ = 26,
  kEsc = 27,               ///< Ctrl-[, Ctrl-3
  kCtrlBackslash = 28,     ///< Ctrl-\, Ctrl-4
  kCtrlRightBracket = 29,  ///< Ctrl-], Ctrl-5
  kCtrlCaret = 30,         ///< Ctrl-^, Ctrl-6
  kCtrlUnderscore = 31,    ///< Ctrl-_, Ctrl-7, Ctrl-/
  kDel = 127,              ///< Ctrl-8; what most terminals send for Backspace
};

/// Numbers of keys without text in the full key reports (the kitty keyboard
/// protocol): code points of the private use area, from U+E000 on.
enum FullReportKey : uint32_t {
  kFirstPrivateUseKey = 57344,  ///< Numbers from here on are keys, not characters.
  kCapsLockKey = 57358,
  kScrollLockKey = 57359,
  kNumLockKey = 57360,
  kPrintScreenKey = 57361,
  kKeypad0Key = 57399,
  kKeypad1Key = 57400,
  kKeypad2Key = 57401,
  kKeypad3Key = 57402,
  kKeypad4Key = 57403,
  kKeypad5Key = 57404,
  kKeypad6Key = 57405,
  kKeypad7Key = 57406,
  kKeypad8Key = 57407,
  kKeypad9Key = 57408,
  kKeypadDecimalKey = 57409,
  kKeypadDivideKey = 57410,
  kKeypadMultiplyKey = 57411,
  kKeypadSubtractKey = 57412,
  kKeypadAddKey = 57413,
  kKeypadEnterKey = 57414,
  kKeypadEqualKey = 57415,
  kKeypadSeparatorKey = 57416,
  kKeypadLeftKey = 57417,
  kKeypadRightKey = 57418,
  kKeypadUpKey = 57419,
  kKeypadDownKey = 57420,
  kKeypadPageUpKey = 57421,
  kKeypadPageDownKey = 57422,
  kKeypadHomeKey = 57423,
  kKeypadEndKey = 57424,
  kKeypadInsertKey = 57425,
  kKeypadDeleteKey = 57426,
  kKeypadBeginKey = 57427,
  kLeftShiftKey = 57441,
  kLeftControlKey = 57442,
  kLeftAltKey = 57443,
  kRightShiftKey = 57447,
  kRightControlKey = 57448,
  kRightAltKey = 57449,
  kLastModifierKey = 57454,  ///< Modifier keys run from kLeftShiftKey to here.
};

}  // namespace morv
