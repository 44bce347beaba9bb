// SPDX-License-Identifier: MIT
#include "keyrecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keydecoder.h"
#include "keys.h"

namespace morv::terminal {
namespace {

// Flags of 0 select legacy key sequences, which carry no releases.
constexpr int kLegacy = 0;
// 27 is the sum of 1, 2, 8 and 16: disambiguate, event types, all keys as escape codes and
// associated text, the same value render.cpp pushes with its full-key-reports sequence.
constexpr int kEveryKey = 27;  // the flags the run-time pushes
// The left Ctrl bit alone stands for "Ctrl held" in these cases; the right Ctrl case sets its own
// bits.
constexpr uint32_t kCtrlHeld = kLeftCtrlPressed;

// Records in, the keys the run-time's decoder makes of the bytes out.
std::vector<Decoded> Decode(const std::vector<KeyRecord>& records, int flags) {
  // A new translator for each call, so no key is held at the start and each case's repeats come
  // only from its own records.
  KeyTranslator translator;
  std::string bytes;
  for (const KeyRecord& record : records) translator.Append(record, flags, bytes);
  std::vector<Decoded> keys;
  while (!bytes.empty()) {
    // Each pass removes the bytes the decoder used. Any result other than a whole key is dropped,
    // so the cases compare only finished keys.
    const Decoded decoded = DecodeKey(bytes, true, true);
    bytes.erase(0, decoded.consumed);
    if (decoded.status == Decoded::kKey) keys.push_back(decoded);
  }
  return keys;
}

// The argument order (vk, ch, control, scan) differs from KeyRecord's field order (down, vk, scan,
// ch, control, repeat). Each record made here is a press with a repeat count of 1.
KeyRecord Down(uint16_t vk, char16_t ch = 0, uint32_t control = 0, uint16_t scan = 0) {
  return KeyRecord{true, vk, scan, ch, control, 1};
}
// Takes a copy and flips only down, so the release keeps the press's vk, scan, ch and control
// bits.
KeyRecord Up(KeyRecord record) {
  record.down = false;
  return record;
}

// One table row: the records fed in, the protocol flags, and the key, action and full-report
// number expected from the last key decoded.
struct Case {
  const char* what;
  std::vector<KeyRecord> records;
  int flags;
  Key key;
  KeyAction action;
  uint32_t code;  // the key's number in the full reports; 0: not checked
};

// The cases cover the console's quirks. Ctrl-Break arrives as VK 0x03 and must still read as
// Ctrl-C. Ctrl-NumLock can arrive as VK 0x13 and must still report the NumLock number. Keypad 8
// without NumLock comes as VK 0x26 without the enhanced bit, which tells it from the arrow key.
TEST(KeyRecordsTest, EachRecordIsTheKeyThePcWouldHaveSeen) {
  const Case cases[] = {
      {"letter", {Down('A', u'a')}, kEveryKey, Key::Char('a'), KeyAction::kPress, 'a'},
      {"shifted letter",
       {Down('A', u'A', kShiftPressed)},
       kEveryKey,
       Key::Char('A'),
       KeyAction::kPress,
       'a'},
      {"accented letter",
       {Down(0xDE, u'\u00e9')},
       kEveryKey,
       Key::Char(0x82),
       KeyAction::kPress,
       0},
      {"AltGr character",
       {Down('Q', u'@', kRightAltPressed | kLeftCtrlPressed)},
       kEveryKey,
       Key::Char('@'),
       KeyAction::kPress,
       0},
      {"Ctrl-C", {Down('C', 3, kCtrlHeld)}, kEveryKey, Key::Char(kCtrlC), KeyAction::kPress, 'c'},
      {"Ctrl-Break",
       {Down(0x03, 0, kCtrlHeld)},
       kEveryKey,
       Key::Char(kCtrlC),
       KeyAction::kPress,
       0},
      {"Alt-x",
       {Down('X', u'x', kLeftAltPressed)},
       kEveryKey,
       Key{KeyName::kAltChar, 'x', kAlt},
       KeyAction::kPress,
       'x'},
      {"Enter", {Down(0x0D, u'\r')}, kEveryKey, Key::Char(kEnter), KeyAction::kPress, 13},
      {"keypad Enter",
       {Down(0x0D, u'\r', kEnhancedKey)},
       kEveryKey,
       Key::Char(kEnter),
       KeyAction::kPress,
       kKeypadEnterKey},
      {"Up",
       {Down(0x26, 0, kEnhancedKey)},
       kEveryKey,
       Key::Named(KeyName::kUp),
       KeyAction::kPress,
       0},
      {"keypad 8 without NumLock",
       {Down(0x26)},
       kEveryKey,
       Key::Named(KeyName::kUp),
       KeyAction::kPress,
       kKeypadUpKey},
      {"keypad 8 with NumLock",
       {Down(0x68, u'8', kNumLockOn)},
       kEveryKey,
       Key::Char('8'),
       KeyAction::kPress,
       kKeypad8Key},
      {"Shift-F5",
       {Down(0x74, 0, kShiftPressed)},
       kEveryKey,
       Key::Named(KeyName::kF5, kShift),
       KeyAction::kPress,
       0},
      {"F3", {Down(0x72)}, kEveryKey, Key::Named(KeyName::kF3), KeyAction::kPress, 0},
      {"Ctrl-Delete",
       {Down(0x2E, 0, kCtrlHeld | kEnhancedKey)},
       kEveryKey,
       Key::Named(KeyName::kDelete, kCtrl),
       KeyAction::kPress,
       0},
      {"Ctrl-NumLock",
       {Down(0x90, 0, kCtrlHeld)},
       kEveryKey,
       Key::Named(KeyName::kOther, kCtrl),
       KeyAction::kPress,
       kNumLockKey},
      {"Ctrl-NumLock as the console reports it",
       {Down(0x13, 0, kCtrlHeld)},
       kEveryKey,
       Key::Named(KeyName::kOther, kCtrl),
       KeyAction::kPress,
       kNumLockKey},
      {"Ctrl-PrtSc",
       {Down(0x2C, 0, kCtrlHeld)},
       kEveryKey,
       Key::Named(KeyName::kPrintScreen, kCtrl),
       KeyAction::kPress,
       kPrintScreenKey},
      {"Ctrl with the keypad's *",
       {Down(0x6A, u'*', kCtrlHeld)},
       kEveryKey,
       Key::Named(KeyName::kPrintScreen, kCtrl),
       KeyAction::kPress,
       kKeypadMultiplyKey},
      {"left Shift alone",
       {Down(0x10, 0, kShiftPressed, 0x2A)},
       kEveryKey,
       Key::Named(KeyName::kOther, kShift),
       KeyAction::kPress,
       kLeftShiftKey},
      {"right Shift released",
       {Up(Down(0x10, 0, 0, 0x36))},
       kEveryKey,
       Key::Named(KeyName::kOther),
       KeyAction::kRelease,
       kRightShiftKey},
      {"right Ctrl",
       {Down(0x11, 0, kRightCtrlPressed | kEnhancedKey)},
       kEveryKey,
       Key::Named(KeyName::kOther, kCtrl),
       KeyAction::kPress,
       kRightControlKey},
      {"a key held down repeats",
       {Down('A', u'a'), Down('A', u'a')},
       kEveryKey,
       Key::Char('a'),
       KeyAction::kRepeat,
       'a'},
      {"a letter released",
       {Up(Down('A', u'a'))},
       kEveryKey,
       Key::Char('a'),
       KeyAction::kRelease,
       'a'},
      {"legacy letter", {Down('A', u'a')}, kLegacy, Key::Char('a'), KeyAction::kPress, 0},
      {"legacy Ctrl-Up",
       {Down(0x26, 0, kCtrlHeld | kEnhancedKey)},
       kLegacy,
       Key::Named(KeyName::kUp, kCtrl),
       KeyAction::kPress,
       0},
      {"legacy keypad 8 without NumLock",
       {Down(0x26)},
       kLegacy,
       Key::Named(KeyName::kUp),
       KeyAction::kPress,
       0},
      {"legacy F1", {Down(0x70)}, kLegacy, Key::Named(KeyName::kF1), KeyAction::kPress, 0},
      {"legacy F12", {Down(0x7B)}, kLegacy, Key::Named(KeyName::kF12), KeyAction::kPress, 0},
      {"legacy Alt-x",
       {Down('X', u'x', kLeftAltPressed)},
       kLegacy,
       Key{KeyName::kAltChar, 'x', kAlt},
       KeyAction::kPress,
       0},
      {"legacy Backspace", {Down(0x08, 8)}, kLegacy, Key::Char(kBackspace), KeyAction::kPress, 0},
  };
  // Only the last decoded key is compared. Earlier records may decode too: in "a key held down
  // repeats" the first Down gives a press and the second gives the repeat that is checked.
  for (const Case& c : cases) {
    const std::vector<Decoded> keys = Decode(c.records, c.flags);
    // ASSERT ends the whole test at the first case that yields no key. The later cases are not run
    // after that.
    ASSERT_FALSE(keys.empty()) << c.what;
    const Decoded& last = keys.back();
    EXPECT_EQ(last.key, c.key) << c.what << ": name " << static_cast<int>(last.key.name) << " code "
                               << int{last.key.code} << " mods " << int{last.key.modifiers};
    EXPECT_EQ(last.action, c.action) << c.what;
    // Rows with code 0 skip this check. All the legacy rows are among them.
    if (c.code != 0) {
      EXPECT_EQ(last.code, c.code) << c.what;
    }
  }
}

// Six records go in: Shift pressed and released, Ctrl-NumLock, Ctrl-PrtSc, and 'a' pressed and
// released. In legacy mode only the press of 'a' may decode to a key.
TEST(KeyRecordsTest, LegacyKeysHaveNoReleasesAndNoModifierOrLockKeys) {
  const KeyRecord shift = Down(0x10, 0, kShiftPressed, 0x2A);
  const std::vector<KeyRecord> records = {
      shift,           Up(shift),          Down(0x90, 0, kCtrlHeld), Down(0x2C, 0, kCtrlHeld),
      Down('A', u'a'), Up(Down('A', u'a'))};
  const std::vector<Decoded> keys = Decode(records, kLegacy);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, Key::Char('a'));
}

// A record with repeat 3 must give three separate keys under both flag settings. Only the key is
// checked, not whether each one is a press or a repeat.
TEST(KeyRecordsTest, ARecordsRepeatCountIsThatManyKeys) {
  KeyRecord held = Down('Z', u'z');
  held.repeat = 3;
  // The same record is run once in legacy mode (0) and once with every key reported (27). The
  // flags are streamed into each failure message, so a failure shows which mode broke.
  for (int flags : {kLegacy, kEveryKey}) {
    const std::vector<Decoded> keys = Decode({held}, flags);
    ASSERT_EQ(keys.size(), 3u) << flags;
    for (const Decoded& key : keys) EXPECT_EQ(key.key, Key::Char('z')) << flags;
  }
}

}  // namespace
}  // namespace morv::terminal
