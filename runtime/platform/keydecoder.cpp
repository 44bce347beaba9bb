// SPDX-License-Identifier: MIT
#include "keydecoder.h"

#include <array>
#include <vector>

#include "cp437.h"

namespace morv::platform {
namespace {

constexpr uint8_t kEsc = 0x1b;
// A sequence longer than this without its final byte is garbage.
constexpr size_t kMaxSequence = 32;

Decoded KeyOf(Key key, size_t consumed) { return {Decoded::kKey, key, consumed}; }
Decoded Ignored(size_t consumed) { return {Decoded::kIgnored, {}, consumed}; }
Decoded NeedMore() { return {Decoded::kNeedMore, {}, 0}; }

// xterm's modifier parameter: 1 + bits of Shift 1, Alt 2, Ctrl 4, Meta 8;
// the lock bits 64 and 128 that some terminals add are dropped.
uint8_t Modifiers(int parameter) {
  if (parameter < 2) return 0;
  const int bits = (parameter - 1) & 0x3F;
  uint8_t modifiers = 0;
  if (bits & 1) modifiers |= kShift;
  if (bits & (2 | 8)) modifiers |= kAlt;
  if (bits & 4) modifiers |= kCtrl;
  return modifiers;
}

// Keys of "CSI n ~" (and rxvt's "CSI n $", "CSI n ^", "CSI n @").
Key TildeKey(int n, uint8_t modifiers) {
  switch (n) {
    case 1:
    case 7:
      return Key::Named(KeyName::kHome, modifiers);  // Find; rxvt Home
    case 2:
      return Key::Named(KeyName::kInsert, modifiers);
    case 3:
      return Key::Named(KeyName::kDelete, modifiers);
    case 4:
    case 8:
      return Key::Named(KeyName::kEnd, modifiers);  // Select; rxvt End
    case 5:
      return Key::Named(KeyName::kPageUp, modifiers);
    case 6:
      return Key::Named(KeyName::kPageDown, modifiers);
    case 11:
      return Key::Named(KeyName::kF1, modifiers);  // rxvt F1-F4
    case 12:
      return Key::Named(KeyName::kF2, modifiers);
    case 13:
      return Key::Named(KeyName::kF3, modifiers);  // and kitty's F3
    case 14:
      return Key::Named(KeyName::kF4, modifiers);
    case 15:
      return Key::Named(KeyName::kF5, modifiers);
    case 17:
      return Key::Named(KeyName::kF6, modifiers);
    case 18:
      return Key::Named(KeyName::kF7, modifiers);
    case 19:
      return Key::Named(KeyName::kF8, modifiers);
    case 20:
      return Key::Named(KeyName::kF9, modifiers);
    case 21:
      return Key::Named(KeyName::kF10, modifiers);
    case 23:
      return Key::Named(KeyName::kF11, modifiers);  // also rxvt/Linux Shift-F1
    case 24:
      return Key::Named(KeyName::kF12, modifiers);  // also rxvt/Linux Shift-F2
    // rxvt and the Linux console send Shift-F3 to Shift-F10 as F13 to F20.
    case 25:
      return Key::Named(KeyName::kF3, modifiers | kShift);
    case 26:
      return Key::Named(KeyName::kF4, modifiers | kShift);
    case 28:
      return Key::Named(KeyName::kF5, modifiers | kShift);
    case 29:
      return Key::Named(KeyName::kF6, modifiers | kShift);
    case 31:
      return Key::Named(KeyName::kF7, modifiers | kShift);
    case 32:
      return Key::Named(KeyName::kF8, modifiers | kShift);
    case 33:
      return Key::Named(KeyName::kF9, modifiers | kShift);
    case 34:
      return Key::Named(KeyName::kF10, modifiers | kShift);
    default:
      return Key::Named(KeyName::kOther, modifiers);
  }
}

// Keys named by a final letter: arrows, Home/End, F1-F4.
bool LetterKey(char final, uint8_t modifiers, Key& key) {
  switch (final) {
    case 'A':
      key = Key::Named(KeyName::kUp, modifiers);
      return true;
    case 'B':
      key = Key::Named(KeyName::kDown, modifiers);
      return true;
    case 'C':
      key = Key::Named(KeyName::kRight, modifiers);
      return true;
    case 'D':
      key = Key::Named(KeyName::kLeft, modifiers);
      return true;
    case 'H':
      key = Key::Named(KeyName::kHome, modifiers);
      return true;
    case 'F':
      key = Key::Named(KeyName::kEnd, modifiers);
      return true;
    case 'P':
      key = Key::Named(KeyName::kF1, modifiers);
      return true;
    case 'Q':
      key = Key::Named(KeyName::kF2, modifiers);
      return true;
    case 'R':
      key = Key::Named(KeyName::kF3, modifiers);
      return true;
    case 'S':
      key = Key::Named(KeyName::kF4, modifiers);
      return true;
    default:
      return false;
  }
}

// Numeric parameters "a;b:c;d": the main number of each, 0 where empty.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> numbers{0};
  bool in_sub = false;
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (c >= '0' && c <= '9' && !in_sub && numbers.back() < 100000) {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

int Parameter(const std::vector<int>& numbers, size_t index) {
  return index < numbers.size() ? numbers[index] : 0;
}

// The fields of "a:b:c;d:e;f": each split at its colons, 0 where empty.
std::vector<std::vector<uint32_t>> Fields(std::string_view text) {
  std::vector<std::vector<uint32_t>> fields{{0}};
  for (char c : text) {
    if (c == ';') {
      fields.push_back({0});
    } else if (c == ':') {
      fields.back().push_back(0);
    } else if (c >= '0' && c <= '9' && fields.back().back() < 10000000) {
      fields.back().back() = fields.back().back() * 10 + static_cast<uint32_t>(c - '0');
    }
  }
  return fields;
}

uint32_t Field(const std::vector<std::vector<uint32_t>>& fields, size_t field, size_t part) {
  return field < fields.size() && part < fields[field].size() ? fields[field][part] : 0;
}

// The event type of a report, "mods:event": 1 press, 2 repeat, 3 release.
KeyAction Action(uint32_t event) {
  if (event == 2) return KeyAction::kRepeat;
  if (event == 3) return KeyAction::kRelease;
  return KeyAction::kPress;
}

Decoded Reported(Key key, size_t consumed, const std::vector<std::vector<uint32_t>>& fields,
                 uint32_t code) {
  Decoded decoded = KeyOf(key, consumed);
  decoded.action = Action(Field(fields, 1, 1));
  decoded.code = code;
  decoded.held = Modifiers(static_cast<int>(Field(fields, 1, 0)));
  return decoded;
}

// The legacy control code of Ctrl with a key, or -1.
int ControlCode(uint32_t code) {
  if (code >= 'a' && code <= 'z') return static_cast<int>(code - 'a' + 1);
  switch (code) {
    case '@':
    case ' ':
    case '2':
      return 0;
    case '[':
    case '3':
      return 27;
    case '\\':
    case '4':
      return 28;
    case ']':
    case '5':
      return 29;
    case '^':
    case '6':
      return 30;
    case '_':
    case '7':
    case '/':
      return 31;
    case '8':
      return 127;
    default:
      return -1;
  }
}

Key CharOrIgnored(uint32_t code_point) {
  const int code = PcCodeForGlyph(code_point);
  return code < 0 ? Key::Named(KeyName::kOther) : Key::Char(static_cast<uint8_t>(code));
}

// Keypad keys, reported apart from the main keys.
bool KeypadKey(uint32_t code, uint8_t modifiers, bool has_text, Key& key) {
  static constexpr char kKeypadText[] = "0123456789./*-+\r=";  // KP_0 (57399) to KP_EQUAL
  if (code == kKeypadMultiplyKey && (modifiers & kCtrl)) {
    key = Key::Named(KeyName::kPrintScreen, modifiers);  // Ctrl with it is Ctrl-PrtSc
    return true;
  }
  if (code >= 57399 && code <= 57415) {
    const char text = kKeypadText[code - 57399];
    if (text == '\r') {
      key = Key::Char(13);
    } else if (has_text || code >= 57409) {
      key = Key::Char(static_cast<uint8_t>(text));
    } else {
      key = Key::Named(KeyName::kOther);
    }
    return true;
  }
  static constexpr KeyName kKeypadMoves[] = {
      KeyName::kLeft,     KeyName::kRight, KeyName::kUp,  KeyName::kDown,   KeyName::kPageUp,
      KeyName::kPageDown, KeyName::kHome,  KeyName::kEnd, KeyName::kInsert, KeyName::kDelete};
  if (code >= 57417 && code <= 57426) {
    key = Key::Named(kKeypadMoves[code - 57417], modifiers);
    return true;
  }
  return false;
}

// "CSI code[:shifted[:base]] ; mods[:event] ; text u": a key of the full
// reports, turned into the key the terminal would otherwise have sent.
Decoded DecodeFullReport(std::string_view parameters, size_t length) {
  const auto fields = Fields(parameters);
  const uint32_t code = Field(fields, 0, 0);
  const uint32_t shifted = Field(fields, 0, 1);
  const uint32_t text = Field(fields, 2, 0);
  const uint8_t modifiers = Modifiers(static_cast<int>(Field(fields, 1, 0)));
  const bool ctrl = (modifiers & kCtrl) != 0;
  const bool alt = (modifiers & kAlt) != 0;
  Key key = Key::Named(KeyName::kOther, modifiers);
  if (KeypadKey(code, modifiers, text != 0, key)) {
    // taken as it is
  } else if (code == kPrintScreenKey) {
    key = Key::Named(KeyName::kPrintScreen, modifiers);
  } else if (code >= 57344) {
    key = Key::Named(KeyName::kOther, modifiers);  // lock, modifier and other keys
  } else if (code == 13 || code == 27 || code == 8) {
    key = alt ? Key::Named(KeyName::kOther, modifiers) : Key::Char(static_cast<uint8_t>(code));
  } else if (code == 127) {
    key = Key::Char(8);
  } else if (code == 9) {
    key = (modifiers & kShift) ? Key::Named(KeyName::kShiftTab) : Key::Char(9);
  } else if (ctrl && !alt) {
    const int control = ControlCode(code);
    if (control >= 0) key = Key::Char(static_cast<uint8_t>(control == 127 ? 8 : control));
  } else if (alt && !ctrl) {
    if (code < 127) key = {KeyName::kAltChar, static_cast<uint8_t>(code), kAlt};
  } else if (text != 0) {
    key = CharOrIgnored(text);
  } else {
    key = CharOrIgnored((modifiers & kShift) && shifted != 0 ? shifted : code);
  }
  return Reported(key, length, fields, code);
}

Decoded DecodeCsi(std::string_view bytes, bool complete) {
  // Linux console F1-F5: ESC [ [ A..E
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() < 4) return complete ? Ignored(bytes.size()) : NeedMore();
    const char letter = bytes[3];
    if (letter >= 'A' && letter <= 'E') {
      return KeyOf(Key::Named(static_cast<KeyName>(static_cast<int>(KeyName::kF1) + letter - 'A')),
                   4);
    }
    return Ignored(4);
  }
  size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  const std::string_view parameters = bytes.substr(2, i - 2);
  // rxvt ends modified editing keys with '$' (Shift) right after the key's
  // number; a mode report ("CSI ? 1036 ; 1 $ y") is no key.
  const bool one_number =
      !parameters.empty() && parameters.find_first_not_of("0123456789") == std::string_view::npos;
  if (i < bytes.size() && bytes[i] == '$' && one_number) {
    return KeyOf(TildeKey(Parameter(Parameters(parameters), 0), kShift), i + 1);
  }
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i >= bytes.size()) {
    if (complete || i >= kMaxSequence) return Ignored(bytes.size());
    return NeedMore();
  }
  const char final = bytes[i];
  const size_t length = i + 1;
  if (final < 0x40 || final > 0x7E) return Ignored(i);  // broken off by a control byte
  if (!parameters.empty() && parameters[0] >= '<' && parameters[0] <= '?') {
    return Ignored(length);  // private replies, not keys
  }
  const std::vector<int> numbers = Parameters(parameters);
  const uint8_t modifiers = Modifiers(Parameter(numbers, 1));
  Key key;
  // Keys put 1 or nothing first; anything else (a cursor report nobody
  // asked for) is no key.
  if (Parameter(numbers, 0) <= 1 && LetterKey(final, modifiers, key)) {
    return Reported(key, length, Fields(parameters), 0);
  }
  switch (final) {
    case 'u':
      return DecodeFullReport(parameters, length);
    case '~':
      return Reported(TildeKey(Parameter(numbers, 0), modifiers), length, Fields(parameters), 0);
    case '^':
      return KeyOf(TildeKey(Parameter(numbers, 0), kCtrl), length);  // rxvt
    case '@':
      return KeyOf(TildeKey(Parameter(numbers, 0), kCtrl | kShift), length);  // rxvt
    case 'Z':
      return KeyOf(Key::Named(KeyName::kShiftTab), length);
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt Shift-arrows
      LetterKey(static_cast<char>(final - 'a' + 'A'), kShift, key);
      return KeyOf(key, length);
    }
    default:
      return Ignored(length);
  }
}

Decoded DecodeSs3(std::string_view bytes, bool complete) {
  size_t i = 2;
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') ++i;  // old modifier form
  if (i >= bytes.size()) return complete ? Ignored(bytes.size()) : NeedMore();
  const char final = bytes[i];
  const uint8_t modifiers = Modifiers(Parameter(Parameters(bytes.substr(2, i - 2)), 0));
  Key key;
  if (LetterKey(final, modifiers, key)) return KeyOf(key, i + 1);
  if (final >= 'a' && final <= 'd') {  // rxvt Ctrl-arrows
    LetterKey(static_cast<char>(final - 'a' + 'A'), kCtrl, key);
    return KeyOf(key, i + 1);
  }
  return Ignored(i + 1);
}

size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Decoded DecodeUtf8(std::string_view bytes, bool complete) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  const size_t length = Utf8Length(lead);
  if (length == 0) return Ignored(1);
  char32_t code_point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return complete ? Ignored(bytes.size()) : NeedMore();
    const auto next = static_cast<uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return Ignored(i);
    code_point = code_point << 6 | (next & 0x3F);
  }
  const int code = PcCodeForGlyph(code_point);
  if (code < 0) return Ignored(length);
  return KeyOf(Key::Char(static_cast<uint8_t>(code)), length);
}

// A terminal's status report, "DCS digit $ r ... ST", that came too late
// for its question: swallowed whole. Alt-Shift-P alone (ESC P) stays a key.
bool IsStatusReport(std::string_view bytes, bool complete, Decoded& decoded) {
  constexpr std::string_view kStart = "\x1bP?$r";
  for (size_t i = 1; i < kStart.size(); ++i) {
    if (i >= bytes.size()) {
      if (complete) return false;
      decoded = NeedMore();
      return true;
    }
    const bool digit = bytes[i] >= '0' && bytes[i] <= '9';
    if (kStart[i] == '?' ? !digit : bytes[i] != kStart[i]) return false;
  }
  const size_t end = bytes.find("\x1b\\", kStart.size());
  if (end != std::string_view::npos) {
    decoded = Ignored(end + 2);
  } else {
    decoded = complete || bytes.size() >= kMaxSequence ? Ignored(bytes.size()) : NeedMore();
  }
  return true;
}

Decoded DecodeEscape(std::string_view bytes, bool complete, bool utf8) {
  if (bytes.size() == 1) return complete ? KeyOf(Key::Char(kEsc), 1) : NeedMore();
  const auto next = static_cast<uint8_t>(bytes[1]);
  Decoded report;
  if (next == 'P' && IsStatusReport(bytes, complete, report)) return report;
  if (next == '[') return DecodeCsi(bytes, complete);
  if (next == 'O') return DecodeSs3(bytes, complete);
  if (next == '\t') return KeyOf(Key::Named(KeyName::kShiftTab), 2);  // Linux console
  if (next == kEsc) {
    // ESC ESC [ ...: Alt with an extended key (rxvt); Alt-Esc alone is nothing.
    Decoded inner = DecodeEscape(bytes.substr(1), complete, utf8);
    if (inner.status == Decoded::kNeedMore) return inner;
    inner.consumed += 1;
    if (inner.status == Decoded::kKey && inner.key.name != KeyName::kNone &&
        inner.key.name != KeyName::kAltChar) {
      inner.key.modifiers |= kAlt;
      return inner;
    }
    return Ignored(inner.consumed);
  }
  if (next >= 32 && next < 127) {
    return KeyOf({KeyName::kAltChar, next, kAlt}, 2);  // Alt sent as an ESC prefix
  }
  if (next >= 0x80 && utf8) {  // Alt with a non-ASCII character: nothing here
    const Decoded inner = DecodeUtf8(bytes.substr(1), complete);
    if (inner.status == Decoded::kNeedMore) return inner;
    return Ignored(inner.consumed + 1);
  }
  return Ignored(2);
}

}  // namespace

Decoded DecodeKey(std::string_view bytes, bool complete, bool utf8) {
  const auto first = static_cast<uint8_t>(bytes[0]);
  if (first == kEsc) return DecodeEscape(bytes, complete, utf8);
  // Backspace sends 127 on most terminals, 8 on some: both are Backspace.
  if (first == 127) return KeyOf(Key::Char(8), 1);
  if (first < 0x80 || !utf8) return KeyOf(Key::Char(first), 1);
  return DecodeUtf8(bytes, complete);
}

}  // namespace morv::platform
