// SPDX-License-Identifier: MIT
#include "keydecoder.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "cp437.h"

namespace morv::terminal {
namespace {

// A sequence longer than this without its final byte is garbage.
constexpr size_t kMaxSequence = 32;

// What follows ESC: a control sequence, a single shift 3 (one key of the
// keypad or F1-F4), or the opener of a control string.
constexpr char kCsi = '[';
constexpr char kSs3 = 'O';
// ECMA-48's control strings: DCS, SOS, OSC, PM and APC. Only a terminal
// sends them (late answers: a status report, OSC 11's colour, a graphics
// reply, XTGETTCAP's); ST (ESC \) or, as xterm has it, BEL ends one, and
// CAN, SUB or any other ESC cuts it off.
constexpr std::string_view kControlStringOpeners = "PX]^_";
constexpr char kStringTerminator = '\\';
constexpr char kBel = 0x07;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1A;
// Past this length the end of a control string is no longer waited for:
// what came is swallowed.
constexpr size_t kMaxControlString = 4096;

// The byte ranges of "CSI parameters intermediates final" (ECMA-48).
constexpr char kFirstParameterByte = 0x30;
constexpr char kLastParameterByte = 0x3F;
constexpr char kFirstIntermediateByte = 0x20;
constexpr char kLastIntermediateByte = 0x2F;
constexpr char kFirstFinalByte = 0x40;
constexpr char kLastFinalByte = 0x7E;
// Parameters that start with one of "<=>?" are private replies, not keys.
constexpr char kFirstPrivateMarker = '<';
constexpr char kLastPrivateMarker = '?';

// Alt sent as an ESC prefix comes with a printable ASCII character.
constexpr uint8_t kFirstPrintable = ' ';
constexpr uint8_t kFirstNonAscii = 0x80;

// Sequences without parameters, matched whole.
struct FixedSequence {
  std::string_view bytes;
  KeyName name;
};
constexpr FixedSequence kFixedSequences[] = {
    {"\x1b[[A", KeyName::kF1},       // Linux console
    {"\x1b[[B", KeyName::kF2},       // Linux console
    {"\x1b[[C", KeyName::kF3},       // Linux console
    {"\x1b[[D", KeyName::kF4},       // Linux console
    {"\x1b[[E", KeyName::kF5},       // Linux console
    {"\x1b\t", KeyName::kShiftTab},  // Linux console
};

// The key capabilities of terminfo that name keys line input knows: those
// of a terminal the tables below do not know reach it through these.
struct TerminfoKey {
  std::string_view name;
  Key key;
};
constexpr TerminfoKey kTerminfoKeys[] = {
    {"kcuu1", Key::Named(KeyName::kUp)},
    {"kcud1", Key::Named(KeyName::kDown)},
    {"kcub1", Key::Named(KeyName::kLeft)},
    {"kcuf1", Key::Named(KeyName::kRight)},
    {"khome", Key::Named(KeyName::kHome)},
    {"kend", Key::Named(KeyName::kEnd)},
    {"kpp", Key::Named(KeyName::kPageUp)},
    {"knp", Key::Named(KeyName::kPageDown)},
    {"kich1", Key::Named(KeyName::kInsert)},
    {"kdch1", Key::Named(KeyName::kDelete)},
    {"kcbt", Key::Named(KeyName::kShiftTab)},
    {"kf1", Key::Named(KeyName::kF1)},
    {"kf2", Key::Named(KeyName::kF2)},
    {"kf3", Key::Named(KeyName::kF3)},
    {"kf4", Key::Named(KeyName::kF4)},
    {"kf5", Key::Named(KeyName::kF5)},
    {"kf6", Key::Named(KeyName::kF6)},
    {"kf7", Key::Named(KeyName::kF7)},
    {"kf8", Key::Named(KeyName::kF8)},
    {"kf9", Key::Named(KeyName::kF9)},
    {"kf10", Key::Named(KeyName::kF10)},
    {"kf11", Key::Named(KeyName::kF11)},
    {"kf12", Key::Named(KeyName::kF12)},
    {"kLFT5", Key::Named(KeyName::kLeft, kCtrl)},  // xterm's extended names
    {"kRIT5", Key::Named(KeyName::kRight, kCtrl)},
    {"kHOM5", Key::Named(KeyName::kHome, kCtrl)},
    {"kEND5", Key::Named(KeyName::kEnd, kCtrl)},
    {"kDC5", Key::Named(KeyName::kDelete, kCtrl)},
};

// Keys named by a final letter: "CSI 1 ; modifiers letter" (a missing first
// parameter counts as 1) and "SS3 [modifiers] letter".
struct LetterKey {
  char final;
  KeyName name;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', KeyName::kUp},     // ESC [ A, ESC O A
    {'B', KeyName::kDown},   // ESC [ B, ESC O B
    {'C', KeyName::kRight},  // ESC [ C, ESC O C
    {'D', KeyName::kLeft},   // ESC [ D, ESC O D
    {'H', KeyName::kHome},   // ESC [ H, ESC O H: xterm
    {'F', KeyName::kEnd},    // ESC [ F, ESC O F: xterm
    {'P', KeyName::kF1},     // ESC O P: the VT100's PF1; ESC [ 1 ; 2 P: xterm Shift-F1
    {'Q', KeyName::kF2},     // ESC O Q: PF2
    {'R', KeyName::kF3},     // ESC O R: PF3
    {'S', KeyName::kF4},     // ESC O S: PF4
};

// Keys of "CSI number ; modifiers ~" (and of rxvt's '$', '^' and '@'
// finals) by their number, with the modifiers the number itself stands for.
struct NumberedKey {
  int number;
  KeyName name;
  uint8_t modifiers;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, KeyName::kHome, 0},       // VT220 Find; Home of tmux and screen
    {2, KeyName::kInsert, 0},     // VT220 Insert
    {3, KeyName::kDelete, 0},     // VT220 Remove
    {4, KeyName::kEnd, 0},        // VT220 Select; End of tmux and screen
    {5, KeyName::kPageUp, 0},     // VT220 Prev Screen
    {6, KeyName::kPageDown, 0},   // VT220 Next Screen
    {7, KeyName::kHome, 0},       // rxvt Home
    {8, KeyName::kEnd, 0},        // rxvt End
    {11, KeyName::kF1, 0},        // rxvt F1
    {12, KeyName::kF2, 0},        // rxvt F2
    {13, KeyName::kF3, 0},        // rxvt and kitty F3
    {14, KeyName::kF4, 0},        // rxvt F4
    {15, KeyName::kF5, 0},        // F5 of xterm and its kin
    {17, KeyName::kF6, 0},        // F6
    {18, KeyName::kF7, 0},        // F7
    {19, KeyName::kF8, 0},        // F8
    {20, KeyName::kF9, 0},        // F9
    {21, KeyName::kF10, 0},       // F10
    {23, KeyName::kF11, 0},       // F11; also Shift-F1 of rxvt and the Linux console
    {24, KeyName::kF12, 0},       // F12; also Shift-F2 of rxvt and the Linux console
    {25, KeyName::kF3, kShift},   // F13: Shift-F3 of rxvt and the Linux console
    {26, KeyName::kF4, kShift},   // F14: Shift-F4, likewise
    {28, KeyName::kF5, kShift},   // F15: Shift-F5
    {29, KeyName::kF6, kShift},   // F16: Shift-F6
    {31, KeyName::kF7, kShift},   // F17: Shift-F7
    {32, KeyName::kF8, kShift},   // F18: Shift-F8
    {33, KeyName::kF9, kShift},   // F19: Shift-F9
    {34, KeyName::kF10, kShift},  // F20: Shift-F10
};

// How "CSI parameters final" is read, for the finals that are no letter key.
enum class CsiForm : uint8_t {
  kNumbered,       // the key numbered by the first parameter; modifiers in the second
  kNumberedFixed,  // the key numbered by the first parameter, with the entry's modifiers
  kKey,            // the entry's key, whatever the parameters
  kFullReport,     // a key of the full reports
};
struct CsiFinal {
  char final;
  CsiForm form;
  Key key;
};
constexpr CsiFinal kCsiFinals[] = {
    {'~', CsiForm::kNumbered, {}},  // VT220 and xterm: ESC [ 3 ; 5 ~
    {'$', CsiForm::kNumberedFixed, Key::Named(KeyName::kNone, kShift)},          // rxvt Shift
    {'^', CsiForm::kNumberedFixed, Key::Named(KeyName::kNone, kCtrl)},           // rxvt Ctrl
    {'@', CsiForm::kNumberedFixed, Key::Named(KeyName::kNone, kCtrl | kShift)},  // rxvt Ctrl-Shift
    {'Z', CsiForm::kKey, Key::Named(KeyName::kShiftTab)},                        // back tab
    {'a', CsiForm::kKey, Key::Named(KeyName::kUp, kShift)},                      // rxvt Shift-Up
    {'b', CsiForm::kKey, Key::Named(KeyName::kDown, kShift)},                    // rxvt Shift-Down
    {'c', CsiForm::kKey, Key::Named(KeyName::kRight, kShift)},                   // rxvt Shift-Right
    {'d', CsiForm::kKey, Key::Named(KeyName::kLeft, kShift)},                    // rxvt Shift-Left
    {'u', CsiForm::kFullReport, {}},  // kitty: ESC [ 97 ; 5 u
};

// SS3 finals that are no letter key: rxvt's Ctrl with the arrows.
struct Ss3Final {
  char final;
  Key key;
};
constexpr Ss3Final kSs3Finals[] = {
    {'a', Key::Named(KeyName::kUp, kCtrl)},     // ESC O a
    {'b', Key::Named(KeyName::kDown, kCtrl)},   // ESC O b
    {'c', Key::Named(KeyName::kRight, kCtrl)},  // ESC O c
    {'d', Key::Named(KeyName::kLeft, kCtrl)},   // ESC O d
    // The keypad in application mode (DECKPAM, part of many terminals'
    // smkx): the characters its keys stand for.
    {'M', Key::Char(13)},  // Enter
    {'X', Key::Char('=')},
    {'j', Key::Char('*')},
    {'k', Key::Char('+')},
    {'l', Key::Char(',')},
    {'m', Key::Char('-')},
    {'n', Key::Char('.')},
    {'o', Key::Char('/')},
    {'p', Key::Char('0')},
    {'q', Key::Char('1')},
    {'r', Key::Char('2')},
    {'s', Key::Char('3')},
    {'t', Key::Char('4')},
    {'u', Key::Char('5')},
    {'v', Key::Char('6')},
    {'w', Key::Char('7')},
    {'x', Key::Char('8')},
    {'y', Key::Char('9')},
};

// xterm's modifier parameter is 1 + a sum of these bits; the lock bits that
// kitty adds (64, 128) are no modifiers.
struct ModifierBit {
  int bit;
  uint8_t modifier;
};
constexpr ModifierBit kModifierBits[] = {
    {1, kShift},  // Shift
    {2, kAlt},    // Alt
    {4, kCtrl},   // Ctrl
    {8, kAlt},    // Meta (xterm) or Super (kitty): Alt here
};

// How a key of the full reports becomes the key the terminal would
// otherwise have sent.
enum class Becomes : uint8_t {
  kKey,               // the entry's key
  kKeyWithModifiers,  // the entry's key with the modifiers held
  kKeyIfText,         // the entry's key when the report has text (NumLock on), else no key
  kKeyWithoutAlt,     // the entry's key; with Alt held, no key (with the modifiers)
};
struct ReportedKey {
  uint32_t code;
  uint8_t held;  // modifiers the entry asks for: the first entry that fits counts
  Becomes becomes;
  Key key;
};
constexpr ReportedKey kReportedKeys[] = {
    {kBackspace, 0, Becomes::kKeyWithoutAlt, Key::Char(kBackspace)},  // Backspace sent as BS
    {kTab, kShift, Becomes::kKey, Key::Named(KeyName::kShiftTab)},    // Shift-Tab, no modifiers
    {kTab, 0, Becomes::kKey, Key::Char(kTab)},                        // Tab, any other
    {kEnter, 0, Becomes::kKeyWithoutAlt, Key::Char(kEnter)},          // Enter
    {kEsc, 0, Becomes::kKeyWithoutAlt, Key::Char(kEsc)},              // Esc
    {kDel, 0, Becomes::kKey, Key::Char(kBackspace)},                  // Backspace, even with Alt
    {kPrintScreenKey, 0, Becomes::kKeyWithModifiers, Key::Named(KeyName::kPrintScreen)},  // PrtSc
    // The keypad, reported apart from the main keys: its digits need the
    // report's text, its other characters and Enter do not; its moves keep
    // the modifiers.
    {kKeypad0Key, 0, Becomes::kKeyIfText, Key::Char('0')},
    {kKeypad1Key, 0, Becomes::kKeyIfText, Key::Char('1')},
    {kKeypad2Key, 0, Becomes::kKeyIfText, Key::Char('2')},
    {kKeypad3Key, 0, Becomes::kKeyIfText, Key::Char('3')},
    {kKeypad4Key, 0, Becomes::kKeyIfText, Key::Char('4')},
    {kKeypad5Key, 0, Becomes::kKeyIfText, Key::Char('5')},
    {kKeypad6Key, 0, Becomes::kKeyIfText, Key::Char('6')},
    {kKeypad7Key, 0, Becomes::kKeyIfText, Key::Char('7')},
    {kKeypad8Key, 0, Becomes::kKeyIfText, Key::Char('8')},
    {kKeypad9Key, 0, Becomes::kKeyIfText, Key::Char('9')},
    {kKeypadDecimalKey, 0, Becomes::kKey, Key::Char('.')},
    {kKeypadDivideKey, 0, Becomes::kKey, Key::Char('/')},
    // Keypad * shares its key with PrtSc on a PC: Ctrl with it is Ctrl-PrtSc.
    {kKeypadMultiplyKey, kCtrl, Becomes::kKeyWithModifiers, Key::Named(KeyName::kPrintScreen)},
    {kKeypadMultiplyKey, 0, Becomes::kKey, Key::Char('*')},
    {kKeypadSubtractKey, 0, Becomes::kKey, Key::Char('-')},
    {kKeypadAddKey, 0, Becomes::kKey, Key::Char('+')},
    {kKeypadEnterKey, 0, Becomes::kKey, Key::Char(kEnter)},
    {kKeypadEqualKey, 0, Becomes::kKey, Key::Char('=')},
    {kKeypadLeftKey, 0, Becomes::kKeyWithModifiers, Key::Named(KeyName::kLeft)},
    {kKeypadRightKey, 0, Becomes::kKeyWithModifiers, Key::Named(KeyName::kRight)},
    {kKeypadUpKey, 0, Becomes::kKeyWithModifiers, Key::Named(KeyName::kUp)},
    {kKeypadDownKey, 0, Becomes::kKeyWithModifiers, Key::Named(KeyName::kDown)},
    {kKeypadPageUpKey, 0, Becomes::kKeyWithModifiers, Key::Named(KeyName::kPageUp)},
    {kKeypadPageDownKey, 0, Becomes::kKeyWithModifiers, Key::Named(KeyName::kPageDown)},
    {kKeypadHomeKey, 0, Becomes::kKeyWithModifiers, Key::Named(KeyName::kHome)},
    {kKeypadEndKey, 0, Becomes::kKeyWithModifiers, Key::Named(KeyName::kEnd)},
    {kKeypadInsertKey, 0, Becomes::kKeyWithModifiers, Key::Named(KeyName::kInsert)},
    {kKeypadDeleteKey, 0, Becomes::kKeyWithModifiers, Key::Named(KeyName::kDelete)},
};

// The legacy control codes of Ctrl with a key other than a letter.
struct ControlKey {
  uint32_t code;
  uint8_t control;
};
constexpr ControlKey kControlKeys[] = {
    {'@', kCtrlAt},
    {' ', kCtrlAt},
    {'2', kCtrlAt},
    {'[', kEsc},
    {'3', kEsc},
    {'\\', kCtrlBackslash},
    {'4', kCtrlBackslash},
    {']', kCtrlRightBracket},
    {'5', kCtrlRightBracket},
    {'^', kCtrlCaret},
    {'6', kCtrlCaret},
    {'_', kCtrlUnderscore},
    {'7', kCtrlUnderscore},
    {'/', kCtrlUnderscore},
    {'8', kBackspace},  // DEL, which is Backspace
};

// The entry of `table` whose `member` equals `value`, or null.
template <typename Entry, typename Value, typename Member>
const Entry* Find(std::span<const Entry> table, Member Entry::*member, Value value) {
  for (const Entry& entry : table) {
    if (entry.*member == value) return &entry;
  }
  return nullptr;
}

Decoded KeyOf(Key key, size_t consumed) { return {Decoded::kKey, key, consumed}; }
Decoded Ignored(size_t consumed) { return {Decoded::kIgnored, {}, consumed}; }
Decoded NeedMore() { return {Decoded::kNeedMore, {}, 0}; }

uint8_t Modifiers(int parameter) {
  if (parameter < 2) return 0;
  uint8_t modifiers = 0;
  for (const ModifierBit& entry : kModifierBits) {
    if ((parameter - 1) & entry.bit) modifiers |= entry.modifier;
  }
  return modifiers;
}

// The key of `number` in kNumberedKeys, with `modifiers` added.
Key NumberedKeyOf(int number, uint8_t modifiers) {
  const NumberedKey* entry = Find<NumberedKey>(kNumberedKeys, &NumberedKey::number, number);
  if (entry == nullptr) return Key::Named(KeyName::kOther, modifiers);
  return Key::Named(entry->name, modifiers | entry->modifiers);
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

// The event type of a report, "modifiers:event": a press when missing.
constexpr uint32_t kRepeatEvent = 2;
constexpr uint32_t kReleaseEvent = 3;

KeyAction Action(uint32_t event) {
  if (event == kRepeatEvent) return KeyAction::kRepeat;
  if (event == kReleaseEvent) return KeyAction::kRelease;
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

Key CharOrIgnored(uint32_t code_point) {
  const int code = PcCodeForGlyph(code_point);
  return code < 0 ? Key::Named(KeyName::kOther) : Key::Char(static_cast<uint8_t>(code));
}

// "CSI code[:shifted[:base]] ; modifiers[:event] ; text u", read.
struct FullReport {
  uint32_t code;
  uint32_t shifted;
  uint32_t text;
  uint8_t modifiers;
};

const ReportedKey* FindReportedKey(const FullReport& report) {
  for (const ReportedKey& entry : kReportedKeys) {
    if (entry.code == report.code && (report.modifiers & entry.held) == entry.held) return &entry;
  }
  return nullptr;
}

Key KeyOfEntry(const ReportedKey& entry, const FullReport& report) {
  switch (entry.becomes) {
    case Becomes::kKey:
      return entry.key;
    case Becomes::kKeyWithModifiers:
      return Key::Named(entry.key.name, report.modifiers);
    case Becomes::kKeyIfText:
      return report.text != 0 ? entry.key : Key::Named(KeyName::kOther);
    case Becomes::kKeyWithoutAlt:
      return (report.modifiers & kAlt) ? Key::Named(KeyName::kOther, report.modifiers) : entry.key;
  }
  return entry.key;
}

// Ctrl with a key: its legacy control code, or no key.
Key ControlKeyOf(uint32_t code, uint8_t modifiers) {
  if (code >= 'a' && code <= 'z') return Key::Char(static_cast<uint8_t>(kCtrlA + (code - 'a')));
  const ControlKey* entry = Find<ControlKey>(kControlKeys, &ControlKey::code, code);
  return entry ? Key::Char(entry->control) : Key::Named(KeyName::kOther, modifiers);
}

// The key the terminal would have sent without the full reports.
Key LegacyKeyOf(const FullReport& report) {
  const bool ctrl = (report.modifiers & kCtrl) != 0;
  const bool alt = (report.modifiers & kAlt) != 0;
  if (const ReportedKey* entry = FindReportedKey(report)) return KeyOfEntry(*entry, report);
  if (report.code >= kFirstPrivateUseKey) {
    return Key::Named(KeyName::kOther, report.modifiers);  // locks, modifiers and others
  }
  if (ctrl && !alt) return ControlKeyOf(report.code, report.modifiers);
  if (alt && !ctrl) {
    if (report.code >= kDel) return Key::Named(KeyName::kOther, report.modifiers);
    return {KeyName::kAltChar, static_cast<uint8_t>(report.code), kAlt};
  }
  if (report.text != 0) return CharOrIgnored(report.text);
  const bool shift = (report.modifiers & kShift) != 0;
  return CharOrIgnored(shift && report.shifted != 0 ? report.shifted : report.code);
}

Decoded DecodeFullReport(std::string_view parameters, size_t length) {
  const auto fields = Fields(parameters);
  const FullReport report{Field(fields, 0, 0), Field(fields, 0, 1), Field(fields, 2, 0),
                          Modifiers(static_cast<int>(Field(fields, 1, 0)))};
  return Reported(LegacyKeyOf(report), length, fields, report.code);
}

// A key of kFixedSequences at the start of `bytes`; a prefix of one waits
// for the rest.
std::optional<Decoded> DecodeFixedSequence(std::string_view bytes, bool complete) {
  for (const FixedSequence& entry : kFixedSequences) {
    if (bytes.starts_with(entry.bytes)) return KeyOf(Key::Named(entry.name), entry.bytes.size());
  }
  for (const FixedSequence& entry : kFixedSequences) {
    if (!complete && entry.bytes.starts_with(bytes)) return NeedMore();
  }
  return std::nullopt;
}

bool IsParameterByte(char c) { return c >= kFirstParameterByte && c <= kLastParameterByte; }
bool IsIntermediateByte(char c) {
  return c >= kFirstIntermediateByte && c <= kLastIntermediateByte;
}
bool IsPrivate(std::string_view parameters) {
  return !parameters.empty() && parameters[0] >= kFirstPrivateMarker &&
         parameters[0] <= kLastPrivateMarker;
}
bool IsOneNumber(std::string_view parameters) {
  return !parameters.empty() &&
         parameters.find_first_not_of("0123456789") == std::string_view::npos;
}

// The key of a complete "CSI parameters [intermediates] final".
Decoded DecodeCsiFinal(std::string_view parameters, char final, size_t length) {
  const std::vector<int> numbers = Parameters(parameters);
  const uint8_t modifiers = Modifiers(Parameter(numbers, 1));
  // Letter keys put 1 or nothing first; anything else (a cursor report
  // nobody asked for) is no key.
  const LetterKey* letter = Find<LetterKey>(kLetterKeys, &LetterKey::final, final);
  if (letter != nullptr && Parameter(numbers, 0) <= 1) {
    return Reported(Key::Named(letter->name, modifiers), length, Fields(parameters), 0);
  }
  const CsiFinal* entry = Find<CsiFinal>(kCsiFinals, &CsiFinal::final, final);
  if (entry == nullptr) return Ignored(length);
  switch (entry->form) {
    case CsiForm::kNumbered:
      return Reported(NumberedKeyOf(Parameter(numbers, 0), modifiers), length, Fields(parameters),
                      0);
    case CsiForm::kNumberedFixed:
      return KeyOf(NumberedKeyOf(Parameter(numbers, 0), entry->key.modifiers), length);
    case CsiForm::kKey:
      return KeyOf(entry->key, length);
    case CsiForm::kFullReport:
      return DecodeFullReport(parameters, length);
  }
  return Ignored(length);
}

Decoded DecodeCsi(std::string_view bytes, bool complete) {
  // ESC [ [ starts only the Linux console's fixed sequences: any other
  // letter ends it.
  if (bytes.size() >= 3 && bytes[2] == kCsi) return Ignored(std::min<size_t>(bytes.size(), 4));
  size_t i = 2;
  while (i < bytes.size() && IsParameterByte(bytes[i])) ++i;
  const std::string_view parameters = bytes.substr(2, i - 2);
  // rxvt ends modified editing keys with '$' (Shift) right after the key's
  // number, where '$' would otherwise be an intermediate byte; a mode report
  // ("CSI ? 1036 ; 1 $ y") is no key.
  if (i < bytes.size() && IsOneNumber(parameters)) {
    const CsiFinal* entry = Find<CsiFinal>(kCsiFinals, &CsiFinal::final, bytes[i]);
    if (entry != nullptr && entry->form == CsiForm::kNumberedFixed) {
      return KeyOf(NumberedKeyOf(Parameter(Parameters(parameters), 0), entry->key.modifiers),
                   i + 1);
    }
  }
  while (i < bytes.size() && IsIntermediateByte(bytes[i])) ++i;
  if (i >= bytes.size()) {
    if (complete || i >= kMaxSequence) return Ignored(bytes.size());
    return NeedMore();
  }
  const char final = bytes[i];
  if (final < kFirstFinalByte || final > kLastFinalByte) {
    return Ignored(i);  // broken off by a control byte
  }
  if (IsPrivate(parameters)) return Ignored(i + 1);  // private replies, not keys
  return DecodeCsiFinal(parameters, final, i + 1);
}

Decoded DecodeSs3(std::string_view bytes, bool complete) {
  size_t i = 2;
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') ++i;  // old modifier form
  if (i >= bytes.size()) return complete ? Ignored(bytes.size()) : NeedMore();
  const char final = bytes[i];
  const uint8_t modifiers = Modifiers(Parameter(Parameters(bytes.substr(2, i - 2)), 0));
  if (const LetterKey* letter = Find<LetterKey>(kLetterKeys, &LetterKey::final, final)) {
    return KeyOf(Key::Named(letter->name, modifiers), i + 1);
  }
  if (const Ss3Final* entry = Find<Ss3Final>(kSs3Finals, &Ss3Final::final, final)) {
    return KeyOf(entry->key, i + 1);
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

// A control string at the start of `bytes`, swallowed whole. Its opener
// alone, with nothing after it in time, is an Alt key (Alt-], Alt-Shift-P).
std::optional<Decoded> DecodeControlString(std::string_view bytes, bool complete) {
  if (kControlStringOpeners.find(bytes[1]) == std::string_view::npos) return std::nullopt;
  if (bytes.size() == 2) return complete ? std::nullopt : std::optional(NeedMore());
  for (size_t i = 2; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == kBel || c == kCan || c == kSub) return Ignored(i + 1);
    if (c != kEsc) continue;
    if (i + 1 == bytes.size()) return complete ? Ignored(i + 1) : NeedMore();
    return Ignored(bytes[i + 1] == kStringTerminator ? i + 2 : i);
  }
  if (complete || bytes.size() >= kMaxControlString) return Ignored(bytes.size());
  return NeedMore();
}

// A key the terminal's description names, at the start of `bytes`; a
// prefix of one waits for the rest.
std::optional<Decoded> DecodeDescribed(std::string_view bytes, bool complete,
                                       const KeyStrings& described) {
  for (const KeyString& entry : described) {
    if (bytes.starts_with(entry.bytes)) return KeyOf(entry.key, entry.bytes.size());
  }
  for (const KeyString& entry : described) {
    if (!complete && std::string_view(entry.bytes).starts_with(bytes)) return NeedMore();
  }
  return std::nullopt;
}

Decoded DecodeEscape(std::string_view bytes, bool complete, bool utf8,
                     const KeyStrings& described) {
  if (bytes.size() == 1) return complete ? KeyOf(Key::Char(kEsc), 1) : NeedMore();
  const auto next = static_cast<uint8_t>(bytes[1]);
  if (const auto string = DecodeControlString(bytes, complete)) return *string;
  if (const auto key = DecodeDescribed(bytes, complete, described)) return *key;
  if (const auto fixed = DecodeFixedSequence(bytes, complete)) return *fixed;
  if (next == kCsi) return DecodeCsi(bytes, complete);
  if (next == kSs3) return DecodeSs3(bytes, complete);
  if (next == kEsc) {
    // ESC ESC [ ...: Alt with an extended key (rxvt); Alt-Esc alone is nothing.
    Decoded inner = DecodeEscape(bytes.substr(1), complete, utf8, described);
    if (inner.status == Decoded::kNeedMore) return inner;
    inner.consumed += 1;
    if (inner.status == Decoded::kKey && inner.key.name != KeyName::kNone &&
        inner.key.name != KeyName::kAltChar) {
      inner.key.modifiers |= kAlt;
      return inner;
    }
    return Ignored(inner.consumed);
  }
  if (next >= kFirstPrintable && next < kDel) {
    return KeyOf({KeyName::kAltChar, next, kAlt}, 2);  // Alt sent as an ESC prefix
  }
  if (next >= kFirstNonAscii && utf8) {  // Alt with a non-ASCII character: nothing here
    const Decoded inner = DecodeUtf8(bytes.substr(1), complete);
    if (inner.status == Decoded::kNeedMore) return inner;
    return Ignored(inner.consumed + 1);
  }
  return Ignored(2);
}

}  // namespace

KeyStrings KeysOfTerminfo(const std::vector<std::pair<std::string, std::string>>& capabilities) {
  KeyStrings keys;
  for (const auto& [name, bytes] : capabilities) {
    if (const TerminfoKey* entry = Find<TerminfoKey>(kTerminfoKeys, &TerminfoKey::name, name)) {
      keys.push_back({bytes, entry->key});
    }
  }
  return keys;
}

Decoded DecodeKey(std::string_view bytes, bool complete, bool utf8, const KeyStrings& described) {
  const auto first = static_cast<uint8_t>(bytes[0]);
  if (first == kEsc) return DecodeEscape(bytes, complete, utf8, described);
  // Backspace sends DEL on most terminals, BS on some: both are Backspace.
  if (first == kDel) return KeyOf(Key::Char(kBackspace), 1);
  if (first < kFirstNonAscii || !utf8) return KeyOf(Key::Char(first), 1);
  return DecodeUtf8(bytes, complete);
}

}  // namespace morv::terminal
