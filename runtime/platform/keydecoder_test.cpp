// SPDX-License-Identifier: MIT
#include "keydecoder.h"

#include <gtest/gtest.h>

#include <string>

namespace morv::platform {
namespace {

// Shorthand that keeps the table rows short; modifiers default to none, as in Key::Named.
Key Named(KeyName name, uint8_t modifiers = 0) { return Key::Named(name, modifiers); }

// One row of the table: the input bytes and the single key they must decode to.
struct Case {
  // Only a label printed with a failure; DecodeKey is never told which terminal sent the bytes.
  const char* family;
  std::string bytes;
  Key key;
};

// Each row must come out as a key that takes up every byte, with more input possibly following and
// UTF-8 on.
TEST(KeyDecoderTest, SequencesOfEveryTerminalFamily) {
  // The number after ';' is 1 plus the modifier bits. For example, 5 gives 4, which is kCtrl, and
  // 8 gives 7, which is Shift, Alt and Ctrl together. In kitty's 133, the 132 is 128 plus 4: the
  // 128 bit is dropped, which leaves kCtrl.
  const Case cases[] = {
      {"xterm", "\x1b[A", Named(KeyName::kUp)},
      {"xterm", "\x1b[B", Named(KeyName::kDown)},
      {"xterm", "\x1b[C", Named(KeyName::kRight)},
      {"xterm", "\x1b[D", Named(KeyName::kLeft)},
      {"xterm", "\x1bOA", Named(KeyName::kUp)},  // cursor keys in application mode
      {"xterm", "\x1b[H", Named(KeyName::kHome)},
      {"xterm", "\x1b[F", Named(KeyName::kEnd)},
      {"xterm", "\x1bOH", Named(KeyName::kHome)},
      {"xterm", "\x1b[2~", Named(KeyName::kInsert)},
      {"xterm", "\x1b[3~", Named(KeyName::kDelete)},
      {"xterm", "\x1b[5~", Named(KeyName::kPageUp)},
      {"xterm", "\x1b[6~", Named(KeyName::kPageDown)},
      {"xterm", "\x1bOP", Named(KeyName::kF1)},
      {"xterm", "\x1bOS", Named(KeyName::kF4)},
      {"xterm", "\x1b[15~", Named(KeyName::kF5)},
      {"xterm", "\x1b[21~", Named(KeyName::kF10)},
      {"xterm", "\x1b[24~", Named(KeyName::kF12)},
      {"xterm", "\x1b[1;5D", Named(KeyName::kLeft, kCtrl)},
      {"xterm", "\x1b[1;5C", Named(KeyName::kRight, kCtrl)},
      {"xterm", "\x1b[1;5H", Named(KeyName::kHome, kCtrl)},
      {"xterm", "\x1b[1;5F", Named(KeyName::kEnd, kCtrl)},
      {"xterm", "\x1b[5;5~", Named(KeyName::kPageUp, kCtrl)},
      {"xterm", "\x1b[15;2~", Named(KeyName::kF5, kShift)},
      {"xterm", "\x1b[1;3P", Named(KeyName::kF1, kAlt)},
      {"xterm", "\x1b[1;2R", Named(KeyName::kF3, kShift)},
      {"xterm", "\x1b[24;5~", Named(KeyName::kF12, kCtrl)},
      {"xterm", "\x1b[1;8A", Named(KeyName::kUp, kShift | kAlt | kCtrl)},
      {"xterm", "\x1b[Z", Named(KeyName::kShiftTab)},
      {"kitty", "\x1b[13;2~", Named(KeyName::kF3, kShift)},
      {"kitty", "\x1b[1;133A", Named(KeyName::kUp, kCtrl)},  // NumLock bit dropped
      {"VT220", "\x1b[1~", Named(KeyName::kHome)},
      {"VT220", "\x1b[4~", Named(KeyName::kEnd)},
      {"Linux", "\x1b[[A", Named(KeyName::kF1)},
      {"Linux", "\x1b[[E", Named(KeyName::kF5)},
      {"Linux", "\x1b[25~", Named(KeyName::kF3, kShift)},
      {"Linux", "\x1b[34~", Named(KeyName::kF10, kShift)},
      {"Linux", "\x1b\t", Named(KeyName::kShiftTab)},
      {"rxvt", "\x1b[7~", Named(KeyName::kHome)},
      {"rxvt", "\x1b[8~", Named(KeyName::kEnd)},
      {"rxvt", "\x1b[11~", Named(KeyName::kF1)},
      {"rxvt", "\x1b[3$", Named(KeyName::kDelete, kShift)},
      {"rxvt", "\x1b[7^", Named(KeyName::kHome, kCtrl)},
      {"rxvt", "\x1b[2@", Named(KeyName::kInsert, kCtrl | kShift)},
      {"rxvt", "\x1b[11^", Named(KeyName::kF1, kCtrl)},
      {"rxvt", "\x1b[a", Named(KeyName::kUp, kShift)},
      {"rxvt", "\x1bOd", Named(KeyName::kLeft, kCtrl)},
      {"rxvt", "\x1b\x1b[D", Named(KeyName::kLeft, kAlt)},
      {"tmux", "\x1b[1~", Named(KeyName::kHome)},
      {"tmux", "\x1bOQ", Named(KeyName::kF2)},
      {"all", "\x1bx", {KeyName::kAltChar, 'x', kAlt}},
      {"all",
       "\x1b"
       "7",
       {KeyName::kAltChar, '7', kAlt}},
      {"all", "\x1b-", {KeyName::kAltChar, '-', kAlt}},
      {"all", "\x7f", Key::Char(8)},  // Backspace as 127
      {"all", "\x08", Key::Char(8)},  // and as 8
      {"all", "\x03", Key::Char(3)},
      {"all", "a", Key::Char('a')},
      {"all", "\xc3\xa9", Key::Char(130)},    // e acute, PC code 130
      {"all", "\xe2\x98\xba", Key::Char(1)},  // the smiling face glyph is code 1
  };
  // The second argument, false, allows more bytes to follow. A complete sequence must still be
  // taken at once and not held back.
  for (const Case& c : cases) {
    const Decoded decoded = DecodeKey(c.bytes, false, true);
    // substr(1) drops the first byte, the ESC in most rows, so the failure message stays
    // printable.
    EXPECT_EQ(decoded.status, Decoded::kKey) << c.family << " " << c.bytes.substr(1);
    EXPECT_EQ(decoded.key, c.key) << c.family << " " << c.bytes.substr(1);
    // consumed must cover the whole sequence, so that no tail of it is read later as typed
    // characters.
    EXPECT_EQ(decoded.consumed, c.bytes.size()) << c.family << " " << c.bytes.substr(1);
  }
}

// Full key reports in the '...u' form, and the legacy forms read under them, must give the same
// Key as the plain sequences. They must also carry the action, the key's number and the modifiers
// held.
TEST(KeyDecoderTest, FullKeyReportsGiveTheSameKeys) {
  const struct {
    const char* what;
    std::string bytes;
    Key key;
    // Taken from the field after ':' in the modifier parameter: 2 for repeat, 3 for release, and
    // press when it is absent.
    KeyAction action;
    // 0 for the legacy forms ending in '~' or a letter, which carry no key number.
    uint32_t code;
    // For a modifier key this includes the key itself. Left Ctrl down holds kCtrl, and its release
    // holds nothing.
    uint8_t held;
  } cases[] = {
      {"a", "\x1b[97;;97u", Key::Char('a'), KeyAction::kPress, 97, 0},
      {"a without text", "\x1b[97u", Key::Char('a'), KeyAction::kPress, 97, 0},
      {"Shift-a", "\x1b[97:65;2;65u", Key::Char('A'), KeyAction::kPress, 97, kShift},
      {"e acute", "\x1b[233;;233u", Key::Char(130), KeyAction::kPress, 233, 0},
      {"a repeated", "\x1b[97;1:2;97u", Key::Char('a'), KeyAction::kRepeat, 97, 0},
      {"a released", "\x1b[97;1:3u", Key::Char('a'), KeyAction::kRelease, 97, 0},
      {"Ctrl-C", "\x1b[99;5u", Key::Char(3), KeyAction::kPress, 99, kCtrl},
      {"Ctrl-T", "\x1b[116;5u", Key::Char(20), KeyAction::kPress, 116, kCtrl},
      {"Alt-x", "\x1b[120;3u", {KeyName::kAltChar, 'x', kAlt}, KeyAction::kPress, 120, kAlt},
      {"Enter", "\x1b[13u", Key::Char(13), KeyAction::kPress, 13, 0},
      {"Esc", "\x1b[27u", Key::Char(27), KeyAction::kPress, 27, 0},
      {"Backspace", "\x1b[127u", Key::Char(8), KeyAction::kPress, 127, 0},
      {"Tab", "\x1b[9u", Key::Char(9), KeyAction::kPress, 9, 0},
      {"Shift-Tab", "\x1b[9;2u", Named(KeyName::kShiftTab), KeyAction::kPress, 9, kShift},
      {"Left released", "\x1b[1;1:3D", Named(KeyName::kLeft), KeyAction::kRelease, 0, 0},
      {"Ctrl-Del", "\x1b[3;5~", Named(KeyName::kDelete, kCtrl), KeyAction::kPress, 0, kCtrl},
      {"F3", "\x1b[13~", Named(KeyName::kF3), KeyAction::kPress, 0, 0},
      {"Up, NumLock on", "\x1b[1;129A", Named(KeyName::kUp), KeyAction::kPress, 0, 0},
      {"keypad 1", "\x1b[57400;129;49u", Key::Char('1'), KeyAction::kPress, 57400, 0},
      {"keypad Enter", "\x1b[57414u", Key::Char(13), KeyAction::kPress, 57414, 0},
      {"keypad Left", "\x1b[57417u", Named(KeyName::kLeft), KeyAction::kPress, 57417, 0},
      {"Left Ctrl down", "\x1b[57442;5u", Named(KeyName::kOther, kCtrl), KeyAction::kPress,
       kLeftControlKey, kCtrl},
      {"Left Ctrl up", "\x1b[57442;1:3u", Named(KeyName::kOther), KeyAction::kRelease,
       kLeftControlKey, 0},
      {"Shift alone", "\x1b[57441;2u", Named(KeyName::kOther, kShift), KeyAction::kPress,
       kLeftShiftKey, kShift},
      {"NumLock with Ctrl", "\x1b[57360;133u", Named(KeyName::kOther, kCtrl), KeyAction::kPress,
       kNumLockKey, kCtrl},
      {"CapsLock", "\x1b[57358;65u", Named(KeyName::kOther), KeyAction::kPress, kCapsLockKey, 0},
      {"Ctrl-PrtSc", "\x1b[57361;5u", Named(KeyName::kPrintScreen, kCtrl), KeyAction::kPress,
       kPrintScreenKey, kCtrl},
      {"Ctrl-keypad *", "\x1b[57411;5u", Named(KeyName::kPrintScreen, kCtrl), KeyAction::kPress,
       kKeypadMultiplyKey, kCtrl},
  };
  // Same call as above: more input may follow, and UTF-8 is on.
  for (const auto& c : cases) {
    const Decoded decoded = DecodeKey(c.bytes, false, true);
    EXPECT_EQ(decoded.status, Decoded::kKey) << c.what;
    EXPECT_EQ(decoded.key, c.key) << c.what;
    EXPECT_EQ(decoded.action, c.action) << c.what;
    // Modifier and lock keys keep their number here even though their Key is only kOther.
    EXPECT_EQ(decoded.code, c.code) << c.what;
    EXPECT_EQ(decoded.held, c.held) << c.what;
    EXPECT_EQ(decoded.consumed, c.bytes.size()) << c.what;
  }
}

// Every proper prefix of a complete sequence, from 1 to 5 bytes, must wait while more may come.
TEST(KeyDecoderTest, SplitSequencesWaitForTheRest) {
  const std::string whole = "\x1b[1;5D";
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    EXPECT_EQ(DecodeKey(whole.substr(0, cut), false, true).status, Decoded::kNeedMore) << cut;
  }
  // A lone UTF-8 lead byte also waits for its continuation byte.
  EXPECT_EQ(DecodeKey("\xc3", false, true).status, Decoded::kNeedMore);
  // A key and the start of the next: only the first is taken.
  const Decoded first = DecodeKey("\x1b[Ax\x1b", false, true);
  EXPECT_EQ(first.key, Named(KeyName::kUp));
  EXPECT_EQ(first.consumed, 3u);
}

// With the second argument true, a prefix can no longer be completed and must be settled at once.
TEST(KeyDecoderTest, WhenNothingMoreComesBytesAreTakenAsTheyStand) {
  // A lone ESC becomes the Escape key, code 27, and not an Alt prefix.
  const Decoded esc = DecodeKey("\x1b", true, true);
  EXPECT_EQ(esc.status, Decoded::kKey);
  EXPECT_EQ(esc.key, Key::Char(27));
  // "\x1b[" is dropped whole instead of being read as Alt-[.
  const Decoded alt_bracket = DecodeKey("\x1b[", true, true);
  EXPECT_EQ(alt_bracket.status, Decoded::kIgnored);
  EXPECT_EQ(alt_bracket.consumed, 2u);
  // An unfinished modified sequence is discarded, all 5 bytes, and no key comes out of it.
  const Decoded broken = DecodeKey("\x1b[1;5", true, true);
  EXPECT_EQ(broken.status, Decoded::kIgnored);
  EXPECT_EQ(broken.consumed, 5u);
}

// Replies and keys with no meaning here must be swallowed whole and never turn into typed
// characters.
TEST(KeyDecoderTest, UnknownSequencesAreConsumedWholeAndIgnored) {
  const std::string unknown[] = {
      "\x1b[99~",        // no such key
      "\x1b[200~",       // bracketed paste start
      "\x1b[?1;2c",      // a device attributes reply
      "\x1b[24;80R",     // a cursor report nobody asked for
      "\x1b[M",          // a bare mouse report start
      "\x1b[1;5E",       // keypad 5
      "\x1bOM",          // keypad Enter in application mode
      "\x1b\x1b",        // Alt-Esc
      "\x1b\x7f",        // Alt-Backspace
      "\x1b\xc3\xa9",    // Alt with a non-ASCII character
      "\x1b[?1036;1$y",  // a mode report come too late
      "\x1b[?7;2$y",
      "\x1bP1$r6 q\x1b\\",  // a status report come too late
  };
  for (const std::string& bytes : unknown) {
    // Nothing more follows here, so each entry is judged as it stands.
    const Decoded decoded = DecodeKey(bytes, true, true);
    // A named key such as kOther is allowed. Only a plain character (kNone) would fail.
    if (decoded.status == Decoded::kKey) {
      // Keys no line input names are harmless; but no character may come out.
      EXPECT_NE(decoded.key.name, KeyName::kNone) << bytes.substr(1);
    }
    EXPECT_EQ(decoded.consumed, bytes.size()) << bytes.substr(1);
  }
}

// "\x1bP" may start a status report or be Alt-P. While more may come, a report-like start waits.
TEST(KeyDecoderTest, StatusReportsAreToldFromAltShiftP) {
  EXPECT_EQ(DecodeKey("\x1bP1$r", false, true).status, Decoded::kNeedMore);
  // With nothing following, ESC P is Alt-P.
  EXPECT_EQ(DecodeKey("\x1bP", true, true).key, (Key{KeyName::kAltChar, 'P', kAlt}));
  // A byte after P that cannot continue a report settles it as Alt-P, taking 2 bytes and leaving
  // the "x".
  const Decoded alt_p = DecodeKey("\x1bPx", true, true);
  EXPECT_EQ(alt_p.key, (Key{KeyName::kAltChar, 'P', kAlt}));
  EXPECT_EQ(alt_p.consumed, 2u);
  // rxvt's Shift with an editing key still ends in '$'.
  EXPECT_EQ(DecodeKey("\x1b[3$", true, true).key, Key::Named(KeyName::kDelete, kShift));
}

// The third argument is UTF-8: when it is off, a high byte passes through as its own code.
TEST(KeyDecoderTest, WithoutUtf8HighBytesAreCodesAsTheyCome) {
  EXPECT_EQ(DecodeKey("\xe9", false, false).key, Key::Char(0xe9));
  // When it is on, 0xff, which never appears in UTF-8, is ignored even though more input could
  // follow.
  EXPECT_EQ(DecodeKey("\xff", false, true).status, Decoded::kIgnored);  // no UTF-8 at all
}

}  // namespace
}  // namespace morv::platform
