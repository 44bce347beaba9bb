// SPDX-License-Identifier: MIT
#include "keydecoder.h"

#include <gtest/gtest.h>

#include <string>

namespace morv::platform {
namespace {

Key Named(KeyName name, uint8_t modifiers = 0) { return Key::Named(name, modifiers); }

struct Case {
  const char* family;
  std::string bytes;
  Key key;
};

TEST(KeyDecoderTest, SequencesOfEveryTerminalFamily) {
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
      {"all", "\x1b" "7", {KeyName::kAltChar, '7', kAlt}},
      {"all", "\x1b-", {KeyName::kAltChar, '-', kAlt}},
      {"all", "\x7f", Key::Char(8)},  // Backspace as 127
      {"all", "\x08", Key::Char(8)},  // and as 8
      {"all", "\x03", Key::Char(3)},
      {"all", "a", Key::Char('a')},
      {"all", "\xc3\xa9", Key::Char(130)},    // e acute, PC code 130
      {"all", "\xe2\x98\xba", Key::Char(1)},  // the smiling face glyph is code 1
  };
  for (const Case& c : cases) {
    const Decoded decoded = DecodeKey(c.bytes, false, true);
    EXPECT_EQ(decoded.status, Decoded::kKey) << c.family << " " << c.bytes.substr(1);
    EXPECT_EQ(decoded.key, c.key) << c.family << " " << c.bytes.substr(1);
    EXPECT_EQ(decoded.consumed, c.bytes.size()) << c.family << " " << c.bytes.substr(1);
  }
}

TEST(KeyDecoderTest, SplitSequencesWaitForTheRest) {
  const std::string whole = "\x1b[1;5D";
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    EXPECT_EQ(DecodeKey(whole.substr(0, cut), false, true).status, Decoded::kNeedMore) << cut;
  }
  EXPECT_EQ(DecodeKey("\xc3", false, true).status, Decoded::kNeedMore);
  // A key and the start of the next: only the first is taken.
  const Decoded first = DecodeKey("\x1b[Ax\x1b", false, true);
  EXPECT_EQ(first.key, Named(KeyName::kUp));
  EXPECT_EQ(first.consumed, 3u);
}

TEST(KeyDecoderTest, WhenNothingMoreComesBytesAreTakenAsTheyStand) {
  const Decoded esc = DecodeKey("\x1b", true, true);
  EXPECT_EQ(esc.status, Decoded::kKey);
  EXPECT_EQ(esc.key, Key::Char(27));
  const Decoded alt_bracket = DecodeKey("\x1b[", true, true);
  EXPECT_EQ(alt_bracket.status, Decoded::kIgnored);
  EXPECT_EQ(alt_bracket.consumed, 2u);
  const Decoded broken = DecodeKey("\x1b[1;5", true, true);
  EXPECT_EQ(broken.status, Decoded::kIgnored);
  EXPECT_EQ(broken.consumed, 5u);
}

TEST(KeyDecoderTest, UnknownSequencesAreConsumedWholeAndIgnored) {
  const std::string unknown[] = {
      "\x1b[99~",      // no such key
      "\x1b[200~",     // bracketed paste start
      "\x1b[?1;2c",    // a device attributes reply
      "\x1b[24;80R",   // a cursor report nobody asked for
      "\x1b[M",        // a bare mouse report start
      "\x1b[1;5E",     // keypad 5
      "\x1bOM",        // keypad Enter in application mode
      "\x1b\x1b",      // Alt-Esc
      "\x1b\x7f",      // Alt-Backspace
      "\x1b\xc3\xa9",  // Alt with a non-ASCII character
  };
  for (const std::string& bytes : unknown) {
    const Decoded decoded = DecodeKey(bytes, true, true);
    if (decoded.status == Decoded::kKey) {
      // Keys no line input names are harmless; but no character may come out.
      EXPECT_NE(decoded.key.name, KeyName::kNone) << bytes.substr(1);
    }
    EXPECT_EQ(decoded.consumed, bytes.size()) << bytes.substr(1);
  }
}

TEST(KeyDecoderTest, WithoutUtf8HighBytesAreCodesAsTheyCome) {
  EXPECT_EQ(DecodeKey("\xe9", false, false).key, Key::Char(0xe9));
  EXPECT_EQ(DecodeKey("\xff", false, true).status, Decoded::kIgnored);  // no UTF-8 at all
}

}  // namespace
}  // namespace morv::platform
