// SPDX-License-Identifier: MIT
#include "keyrecords.h"

#include <algorithm>
#include <string_view>

#include "cp437.h"
#include "keys.h"

namespace morv::terminal {
namespace {

// The keyboard protocol's flags that change what is sent.
constexpr int kReportEventTypes = 2;
constexpr int kReportAssociatedText = 16;

// Modifier bits of the full key reports, before the +1 of the encoding.
constexpr int kShiftBit = 1;
constexpr int kAltBit = 2;
constexpr int kCtrlBit = 4;

// Virtual-key codes (winuser.h).
enum VirtualKey : uint16_t {
  kVkCancel = 0x03,  // Ctrl-Break
  kVkBack = 0x08,
  kVkTab = 0x09,
  kVkClear = 0x0C,
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,
  kVkPause = 0x13,
  kVkCapital = 0x14,
  kVkEscape = 0x1B,
  kVkPrior = 0x21,
  kVkNext = 0x22,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkSnapshot = 0x2C,
  kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVkNumpad0 = 0x60,
  kVkNumpad9 = 0x69,
  kVkMultiply = 0x6A,
  kVkAdd = 0x6B,
  kVkSeparator = 0x6C,
  kVkSubtract = 0x6D,
  kVkDecimal = 0x6E,
  kVkDivide = 0x6F,
  kVkF1 = 0x70,
  kVkNumLock = 0x90,
  kVkScroll = 0x91,
  kVkLeftShift = 0xA0,
  kVkRightShift = 0xA1,
  kVkLeftControl = 0xA2,
  kVkRightControl = 0xA3,
  kVkLeftMenu = 0xA4,
  kVkRightMenu = 0xA5,
};

constexpr uint16_t kRightShiftScan = 0x36;
constexpr uint32_t kPauseKey = 57362;

// How a key without text is sent: "CSI number ~", "CSI 1 ; m letter", or
// "CSI code u" (keys that only the full reports have).
enum class Form : uint8_t { kTilde, kLetter, kCode };

struct SpecialKey {
  uint16_t vk;
  bool enhanced;  // the grey key, not the keypad's (unused for keys without a keypad twin)
  Form form;
  uint32_t number;  // the ~ number, the final letter, or the key's code
};

// The grey keys and the keypad's twins (sent with NumLock off).
constexpr SpecialKey kSpecialKeys[] = {
    {kVkUp, true, Form::kLetter, 'A'},
    {kVkDown, true, Form::kLetter, 'B'},
    {kVkRight, true, Form::kLetter, 'C'},
    {kVkLeft, true, Form::kLetter, 'D'},
    {kVkHome, true, Form::kLetter, 'H'},
    {kVkEnd, true, Form::kLetter, 'F'},
    {kVkInsert, true, Form::kTilde, 2},
    {kVkDelete, true, Form::kTilde, 3},
    {kVkPrior, true, Form::kTilde, 5},
    {kVkNext, true, Form::kTilde, 6},
    {kVkUp, false, Form::kCode, kKeypadUpKey},
    {kVkDown, false, Form::kCode, kKeypadDownKey},
    {kVkRight, false, Form::kCode, kKeypadRightKey},
    {kVkLeft, false, Form::kCode, kKeypadLeftKey},
    {kVkHome, false, Form::kCode, kKeypadHomeKey},
    {kVkEnd, false, Form::kCode, kKeypadEndKey},
    {kVkInsert, false, Form::kCode, kKeypadInsertKey},
    {kVkDelete, false, Form::kCode, kKeypadDeleteKey},
    {kVkPrior, false, Form::kCode, kKeypadPageUpKey},
    {kVkNext, false, Form::kCode, kKeypadPageDownKey},
    {kVkClear, false, Form::kCode, kKeypadBeginKey},
    {kVkF1, false, Form::kLetter, 'P'},
    {kVkF1 + 1, false, Form::kLetter, 'Q'},
    {kVkF1 + 2, false, Form::kTilde, 13},
    {kVkF1 + 3, false, Form::kLetter, 'S'},
    {kVkF1 + 4, false, Form::kTilde, 15},
    {kVkF1 + 5, false, Form::kTilde, 17},
    {kVkF1 + 6, false, Form::kTilde, 18},
    {kVkF1 + 7, false, Form::kTilde, 19},
    {kVkF1 + 8, false, Form::kTilde, 20},
    {kVkF1 + 9, false, Form::kTilde, 21},
    {kVkF1 + 10, false, Form::kTilde, 23},
    {kVkF1 + 11, false, Form::kTilde, 24},
    {kVkCapital, false, Form::kCode, kCapsLockKey},
    {kVkScroll, false, Form::kCode, kScrollLockKey},
    {kVkNumLock, false, Form::kCode, kNumLockKey},
    {kVkSnapshot, false, Form::kCode, kPrintScreenKey},
    {kVkPause, false, Form::kCode, kPauseKey},
    {kVkLeftShift, false, Form::kCode, kLeftShiftKey},
    {kVkRightShift, false, Form::kCode, kRightShiftKey},
    {kVkLeftControl, false, Form::kCode, kLeftControlKey},
    {kVkRightControl, false, Form::kCode, kRightControlKey},
    {kVkLeftMenu, false, Form::kCode, kLeftAltKey},
    {kVkRightMenu, false, Form::kCode, kRightAltKey},
};

// The keypad's keys that give text, and the grey ones that share a code.
struct TextKey {
  uint16_t vk;
  bool enhanced;
  uint32_t code;
};

constexpr TextKey kTextKeys[] = {
    {kVkReturn, false, kEnter},
    {kVkReturn, true, kKeypadEnterKey},
    {kVkTab, false, kTab},
    {kVkBack, false, kDel},
    {kVkEscape, false, kEsc},
    {kVkMultiply, false, kKeypadMultiplyKey},
    {kVkAdd, false, kKeypadAddKey},
    {kVkSeparator, false, kKeypadSeparatorKey},
    {kVkSubtract, false, kKeypadSubtractKey},
    {kVkDecimal, false, kKeypadDecimalKey},
    {kVkDivide, true, kKeypadDivideKey},
};

bool Enhanced(const KeyRecord& r) { return (r.control & kEnhancedKey) != 0; }

// The console names Shift, Ctrl and Alt without their side.
uint16_t SidedVk(const KeyRecord& r) {
  switch (r.vk) {
    case kVkShift:
      return r.scan == kRightShiftScan ? kVkRightShift : kVkLeftShift;
    case kVkControl:
      return Enhanced(r) ? kVkRightControl : kVkLeftControl;
    case kVkMenu:
      return Enhanced(r) ? kVkRightMenu : kVkLeftMenu;
    default:
      return r.vk;
  }
}

int Modifiers(const KeyRecord& r) {
  int bits = 0;
  if (r.control & kShiftPressed) bits |= kShiftBit;
  if (r.control & (kLeftAltPressed | kRightAltPressed)) bits |= kAltBit;
  if (r.control & (kLeftCtrlPressed | kRightCtrlPressed)) bits |= kCtrlBit;
  // AltGr is Ctrl with right Alt: the character it gives has no modifiers.
  const bool alt_gr = (r.control & kRightAltPressed) && (r.control & kLeftCtrlPressed);
  if (alt_gr && r.ch >= u' ') bits &= ~(kAltBit | kCtrlBit);
  return bits;
}

const SpecialKey* FindSpecial(const KeyRecord& r) {
  const uint16_t vk = SidedVk(r);
  for (const SpecialKey& key : kSpecialKeys) {
    if (key.vk != vk) continue;
    // Keys with a keypad twin are told apart by the enhanced flag.
    const bool twinned = vk >= kVkPrior && vk <= kVkDelete;
    if (!twinned || key.enhanced == Enhanced(r) || vk == kVkSnapshot) return &key;
  }
  return nullptr;
}

const TextKey* FindText(const KeyRecord& r) {
  for (const TextKey& key : kTextKeys) {
    if (key.vk == r.vk && (key.vk != kVkReturn || key.enhanced == Enhanced(r))) return &key;
  }
  return nullptr;
}

// The key's code in the full reports when it gives text: its unshifted character.
uint32_t BaseCode(const KeyRecord& r) {
  if (r.vk >= 'A' && r.vk <= 'Z') return r.vk - 'A' + 'a';
  if (r.vk >= '0' && r.vk <= '9') return r.vk;
  if (r.vk >= kVkNumpad0 && r.vk <= kVkNumpad9) return kKeypad0Key + (r.vk - kVkNumpad0);
  if (r.vk == ' ') return ' ';
  return r.ch >= u'A' && r.ch <= u'Z' ? r.ch - u'A' + u'a' : r.ch;
}

// "CSI code[:shifted] ; modifiers[:event] [; text] u", or a legacy form.
void AppendReport(const std::string& head, char final, int modifiers, int event, char16_t text,
                  int flags, std::string& out) {
  out += "\x1b[" + head;
  const bool events = (flags & kReportEventTypes) != 0 && event != 1;
  if (modifiers != 0 || events || text != 0) {
    out += ';' + std::to_string(modifiers + 1);
    if (events) out += ':' + std::to_string(event);
  }
  if (text != 0) out += ';' + std::to_string(static_cast<int>(text));
  out += final;
}

void AppendFull(const KeyRecord& r, int event, int flags, std::string& out) {
  const int modifiers = Modifiers(r);
  if (const SpecialKey* key = FindSpecial(r)) {
    uint32_t code = key->number;
    int held = modifiers;
    // The console reports Ctrl with NumLock as Pause; the PC saw Ctrl-NumLock.
    if (r.vk == kVkPause && (modifiers & kCtrlBit)) code = kNumLockKey;
    switch (key->form) {
      case Form::kTilde:
        AppendReport(std::to_string(code), '~', held, event, 0, flags, out);
        return;
      case Form::kLetter:
        AppendReport("1", static_cast<char>(code), held, event, 0, flags, out);
        return;
      case Form::kCode:
        AppendReport(std::to_string(code), 'u', held, event, 0, flags, out);
        return;
    }
  }
  uint32_t code = 0;
  if (const TextKey* key = FindText(r)) {
    code = key->code;
  } else if (r.ch != 0 || (r.vk >= '0' && r.vk <= 'Z') ||
             (r.vk >= kVkNumpad0 && r.vk <= kVkNumpad9)) {
    code = BaseCode(r);
  }
  if (code == 0) return;  // a key no report names
  std::string head = std::to_string(code);
  const bool gives_text = r.ch >= u' ' && r.ch != 0x7F && (modifiers & ~kShiftBit) == 0;
  if ((modifiers & kShiftBit) && gives_text && r.ch != code) {
    head += ':' + std::to_string(static_cast<int>(r.ch));
  }
  const bool with_text = gives_text && event != 3 && (flags & kReportAssociatedText) != 0;
  AppendReport(head, 'u', modifiers, event, with_text ? r.ch : 0, flags, out);
}

void AppendLegacy(const KeyRecord& r, std::string& out) {
  const int modifiers = Modifiers(r);
  if (const SpecialKey* key = FindSpecial(r)) {
    const bool grey_or_function = key->form != Form::kCode;
    if (!grey_or_function) {
      // The keypad's grey keys with NumLock off: as their grey twins.
      for (const SpecialKey& twin : kSpecialKeys) {
        if (twin.vk == key->vk && twin.enhanced) {
          AppendReport(twin.form == Form::kTilde ? std::to_string(twin.number) : "1",
                       twin.form == Form::kTilde ? '~' : static_cast<char>(twin.number), modifiers,
                       1, 0, 0, out);
          return;
        }
      }
      return;  // locks, modifiers alone, PrtSc, Pause: a terminal sends nothing
    }
    const bool tilde = key->form == Form::kTilde;
    if (!tilde && modifiers == 0 && key->vk >= kVkF1) {
      out += "\x1bO";  // F1, F2, F4 unmodified: SS3
      out += static_cast<char>(key->number);
      return;
    }
    AppendReport(tilde ? std::to_string(key->number) : (modifiers ? "1" : ""),
                 tilde ? '~' : static_cast<char>(key->number), modifiers, 1, 0, 0, out);
    return;
  }
  if (r.vk == kVkBack) {
    out += static_cast<char>(kDel);
    return;
  }
  if (r.ch == 0) return;
  if ((modifiers & kAltBit) && !(modifiers & kCtrlBit)) out += '\x1b';
  AppendUtf8(r.ch, out);
}

}  // namespace

void KeyTranslator::Append(const KeyRecord& record, int flags, std::string& out) {
  const uint16_t vk = SidedVk(record);
  // Ctrl-Break is the PC's other break key: Ctrl-C here.
  if (record.vk == kVkCancel) {
    if (record.down) out += static_cast<char>(kCtrlC);
    return;
  }
  const bool was_held = held_[vk & 0xFF];
  held_[vk & 0xFF] = record.down;
  if (flags == 0) {
    if (!record.down) return;
    for (int n = 0; n < std::max<int>(record.repeat, 1); ++n) AppendLegacy(record, out);
    return;
  }
  if (!record.down) {
    AppendFull(record, 3, flags, out);
    return;
  }
  for (int n = 0; n < std::max<int>(record.repeat, 1); ++n) {
    AppendFull(record, was_held || n > 0 ? 2 : 1, flags, out);
  }
}

}  // namespace morv::terminal
