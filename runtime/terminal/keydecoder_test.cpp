// SPDX-License-Identifier: MIT
#include "keydecoder.h"

#include <gtest/gtest.h>

#include <string>

namespace morv::terminal {
namespace {

// Shorthand so table rows read Named(KeyName::kUp) rather than Key::Named(...); modifiers default
// to 0, so a row that gives none expects the bare key.
Key Named(KeyName name, uint8_t modifiers = 0) { return Key::Named(name, modifiers); }

// One expected decoding: the bytes a terminal sends and the key they must give. Both the
// per-family table and the table covering every sequence entry use it.
struct Case {
  // Printed only in failure messages, so a failing row can be traced to its terminal family; the
  // decoder never sees it.
  const char* family;
  // A std::string rather than a C string, so a row can hold any byte and substr(1) can drop the
  // leading ESC from messages.
  std::string bytes;
  Key key;
};

// Every row is decoded with the second argument false, meaning more bytes may follow, so the
// decoder must find each sequence's end from the bytes alone. The third argument, true, enables
// UTF-8. In "\x1b[1;8A" the modifier parameter 8 is one more than 7, and 7 sets Shift (1), Alt (2)
// and Ctrl (4) together.
TEST(KeyDecoderTest, SequencesOfEveryTerminalFamily) {
  // In the kitty row "\x1b[1;133A", 133 - 1 = 132 is Ctrl's 4 plus 128. The row expects only
  // kCtrl, so the 128 bit, marked NumLock by the row's note, must be dropped and not kept as a
  // modifier.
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
  // Each row is checked on its own, with no state carried from one call to the next.
  for (const Case& c : cases) {
    // With UTF-8 enabled, the two- and three-byte rows are decoded as whole characters and mapped
    // to the PC codes the rows expect: 130 for e acute and 1 for the face.
    const Decoded decoded = DecodeKey(c.bytes, false, true);
    // substr(1) leaves out the leading ESC so the message stays printable; for one-byte rows such
    // as "a" it prints nothing after the family.
    EXPECT_EQ(decoded.status, Decoded::kKey) << c.family << " " << c.bytes.substr(1);
    EXPECT_EQ(decoded.key, c.key) << c.family << " " << c.bytes.substr(1);
    // consumed must equal the row's full length, so the decoder neither stops early nor reads past
    // the key.
    EXPECT_EQ(decoded.consumed, c.bytes.size()) << c.family << " " << c.bytes.substr(1);
  }
}

// Key reports of the form "CSI code ; modifiers[:event] ; text u" must give the same Key as the
// older bytes, plus the action, the reported code and the modifiers held. In "\x1b[97;1:2;97u",
// event 2 after the colon is a repeat, and ":3" is a release.
TEST(KeyDecoderTest, FullKeyReportsGiveTheSameKeys) {
  const struct {
    const char* what;
    std::string bytes;
    Key key;
    // Press, repeat or release, taken from the number after the modifier parameter's colon; with
    // no colon it is a press.
    KeyAction action;
    // The number before the first ';' for "u" reports. It is 0 for rows in the older forms (the
    // Left, Ctrl-Del, F3 and Up rows), which carry no key code.
    uint32_t code;
    // Modifier bits from the parameter less one, without the lock bits. For example,
    // "\x1b[57358;65u" gives 0, and "\x1b[57360;133u" gives only kCtrl.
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
  // Each row checks all six fields of Decoded, so a report that gives the right key but the wrong
  // action or code still fails.
  for (const auto& c : cases) {
    const Decoded decoded = DecodeKey(c.bytes, false, true);
    EXPECT_EQ(decoded.status, Decoded::kKey) << c.what;
    EXPECT_EQ(decoded.key, c.key) << c.what;
    EXPECT_EQ(decoded.action, c.action) << c.what;
    // The "Shift-a" row expects 97, the unshifted code, while the key is 'A', taken from the
    // shifted field 65 after the colon.
    EXPECT_EQ(decoded.code, c.code) << c.what;
    EXPECT_EQ(decoded.held, c.held) << c.what;
    EXPECT_EQ(decoded.consumed, c.bytes.size()) << c.what;
  }
}

// A sequence that arrives in pieces must not be settled early. Each proper prefix of the six-byte
// "\x1b[1;5D", cut after 1 to 5 bytes, must report kNeedMore while more input may still come.
TEST(KeyDecoderTest, SplitSequencesWaitForTheRest) {
  const std::string whole = "\x1b[1;5D";
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    EXPECT_EQ(DecodeKey(whole.substr(0, cut), false, true).status, Decoded::kNeedMore) << cut;
  }
  // A lone UTF-8 lead byte likewise waits for its continuation bytes.
  EXPECT_EQ(DecodeKey("\xc3", false, true).status, Decoded::kNeedMore);
  // A key and the start of the next: only the first is taken.
  const Decoded first = DecodeKey("\x1b[Ax\x1b", false, true);
  EXPECT_EQ(first.key, Named(KeyName::kUp));
  EXPECT_EQ(first.consumed, 3u);
}

// With the second argument true, no more bytes are coming, so every prefix must be settled now
// instead of waiting.
TEST(KeyDecoderTest, WhenNothingMoreComesBytesAreTakenAsTheyStand) {
  // A lone ESC with nothing after it becomes the Esc key itself, character 27.
  const Decoded esc = DecodeKey("\x1b", true, true);
  EXPECT_EQ(esc.status, Decoded::kKey);
  EXPECT_EQ(esc.key, Key::Char(27));
  // '[' is not one of the openers taken as an Alt key further down, so "\x1b[" with nothing after
  // it is dropped, both bytes consumed.
  const Decoded alt_bracket = DecodeKey("\x1b[", true, true);
  EXPECT_EQ(alt_bracket.status, Decoded::kIgnored);
  EXPECT_EQ(alt_bracket.consumed, 2u);
  // An unfinished CSI with parameters is dropped whole (all five bytes), so none of "1;5" comes
  // out as typed characters.
  const Decoded broken = DecodeKey("\x1b[1;5", true, true);
  EXPECT_EQ(broken.status, Decoded::kIgnored);
  EXPECT_EQ(broken.consumed, 5u);
}

// Replies and sequences no table knows must be consumed to their last byte, so no tail of them
// leaks out as typed text.
TEST(KeyDecoderTest, UnknownSequencesAreConsumedWholeAndIgnored) {
  const std::string unknown[] = {
      "\x1b[99~",        // no such key
      "\x1b[200~",       // bracketed paste start
      "\x1b[?1;2c",      // a device attributes reply
      "\x1b[24;80R",     // a cursor report nobody asked for
      "\x1b[M",          // a bare mouse report start
      "\x1b[1;5E",       // keypad 5
      "\x1b\x1b",        // Alt-Esc
      "\x1b\x7f",        // Alt-Backspace
      "\x1b\xc3\xa9",    // Alt with a non-ASCII character
      "\x1b[?1036;1$y",  // a mode report come too late
      "\x1b[?7;2$y",
      "\x1bP1$r6 q\x1b\\",  // a status report come too late
  };
  for (const std::string& bytes : unknown) {
    // Decoded as if nothing more will come, so every row must be settled in one call.
    const Decoded decoded = DecodeKey(bytes, true, true);
    // Some rows may decode to a named key such as kOther; the check only forbids a character key.
    if (decoded.status == Decoded::kKey) {
      // Keys no line input names are harmless; but no character may come out.
      EXPECT_NE(decoded.key.name, KeyName::kNone) << bytes.substr(1);
    }
    // The whole sequence is consumed whether it gave a key or was ignored.
    EXPECT_EQ(decoded.consumed, bytes.size()) << bytes.substr(1);
  }
}

// A terminal's late answer in any control string is swallowed whole, to
// its ST or BEL, or to the CAN, SUB or ESC that cuts it off; its opener
// alone, with nothing after it in time, is still an Alt key.
TEST(KeyDecoderTest, ControlStringsAreSwallowedWholeAndToldFromAltKeys) {
  // An OSC colour reply with no terminator yet; the rows below add the different endings to it.
  const std::string osc_colour = "\x1b]11;rgb:0000/0000/0000";
  // Marker value: in the check below, 0 is replaced by the row's full length only when the status
  // is kIgnored, so the kNeedMore rows keep an expected 0.
  constexpr size_t kWhole = 0;  // all the bytes
  const struct {
    const char* name;
    std::string bytes;
    // The second argument to DecodeKey: true when no more bytes are coming.
    bool complete;
    Decoded::Status status;
    // Bytes expected to be consumed. In "\x1b]11;rgb\x18x" that is 9, the CAN included, leaving
    // 'x'. In "\x1b]11;rgb\x1b[A" it is 8, leaving "\x1b[A" to decode as its own key.
    size_t consumed;
  } cases[] = {
      {"OSC ended by ST", osc_colour + "\x1b\\", false, Decoded::kIgnored, kWhole},
      {"OSC ended by BEL", osc_colour + "\a", false, Decoded::kIgnored, kWhole},
      {"APC graphics reply", "\x1b_Gi=31;OK\x1b\\", false, Decoded::kIgnored, kWhole},
      {"DCS XTGETTCAP reply", "\x1bP1+r6b646368=1b5b337e\x1b\\", false, Decoded::kIgnored, kWhole},
      {"DCS status report", "\x1bP1$r6 q\x1b\\", false, Decoded::kIgnored, kWhole},
      {"PM", "\x1b^note\x1b\\", false, Decoded::kIgnored, kWhole},
      {"SOS", "\x1bXtext\x1b\\", false, Decoded::kIgnored, kWhole},
      {"cut off by CAN", "\x1b]11;rgb\x18x", false, Decoded::kIgnored, 9},
      {"cut off by SUB", "\x1b]11;rgb\x1ax", false, Decoded::kIgnored, 9},
      {"cut off by another sequence", "\x1b]11;rgb\x1b[A", false, Decoded::kIgnored, 8},
      {"waits for its end", osc_colour, false, Decoded::kNeedMore, 0},
      {"waits to tell ST", osc_colour + "\x1b", false, Decoded::kNeedMore, 0},
      {"nothing more came", osc_colour, true, Decoded::kIgnored, kWhole},
      {"too long to wait for its end", "\x1b]" + std::string(5000, '0'), false, Decoded::kIgnored,
       kWhole},
      {"opener waits for more", "\x1b]", false, Decoded::kNeedMore, 0},
  };
  // SCOPED_TRACE labels every failure inside the loop with the row's name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike the other tables, each row supplies its own value for the second argument, which the
    // "nothing more came" row needs.
    const Decoded decoded = DecodeKey(c.bytes, c.complete, true);
    EXPECT_EQ(decoded.status, c.status);
    // See kWhole above: 0 means the full length only for ignored rows.
    EXPECT_EQ(decoded.consumed,
              c.consumed == kWhole && c.status == Decoded::kIgnored ? c.bytes.size() : c.consumed);
  }
  // Each control-string opener (P, X, ], ^, _) sent alone with nothing after it must be Alt plus
  // that character, not the start of a control string.
  for (const char opener : std::string("PX]^_")) {
    const std::string alone = std::string("\x1b") + opener;
    // The cast to uint8_t matches the character field of the expected Key.
    EXPECT_EQ(DecodeKey(alone, true, true).key,
              (Key{KeyName::kAltChar, static_cast<uint8_t>(opener), kAlt}))
        << opener;
  }
  // rxvt's Shift with an editing key still ends in '$'.
  EXPECT_EQ(DecodeKey("\x1b[3$", true, true).key, Key::Named(KeyName::kDelete, kShift));
}

// A terminal the tables do not know still gets its keys through what
// terminfo says they send; the names line input has no key for are left out.
TEST(KeyDecoderTest, KeysTerminfoDescribesAreDecoded) {
  // Five capability entries, given as terminfo name and bytes, are turned into extra sequences for
  // the decoder.
  const KeyStrings described = KeysOfTerminfo({{"kdch1", "\x1b[99z"},
                                               {"kEND5", "\x1b[98z"},
                                               {"kf1", "\x1bOP"},
                                               {"kmous", "\x1b[M"},
                                               {"kf30", "\x1b[97z"}});
  // Only three of the five become entries; the kf30 row below shows that its bytes are then merely
  // ignored.
  ASSERT_EQ(described.size(), 3u);
  const struct {
    std::string bytes;
    bool complete;
    Decoded::Status status;
    // Left empty for rows that give no key; it is compared only when the status is kKey.
    Key key;
    // "\x1b[98zx" expects 5, so the trailing 'x' is left for the next call.
    size_t consumed;
  } cases[] = {
      {"\x1b[99z", false, Decoded::kKey, Named(KeyName::kDelete), 5},
      {"\x1b[98zx", false, Decoded::kKey, Named(KeyName::kEnd, kCtrl), 5},
      {"\x1bOP", false, Decoded::kKey, Named(KeyName::kF1), 3},
      {"\x1b\x1b[99z", false, Decoded::kKey, Named(KeyName::kDelete, kAlt), 6},  // rxvt's Alt
      {"\x1b[99", false, Decoded::kNeedMore, {}, 0},
      {"\x1b[97z", false, Decoded::kIgnored, {}, 5},  // kf30: no such key here
  };
  // The cases cover a described sequence, a prefix of one, the ESC prefix adding Alt, and an entry
  // that gave no key.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(1));
    // The fourth argument passes the described sequences; the call after the loop leaves it out to
    // show they come only from there.
    const Decoded decoded = DecodeKey(c.bytes, c.complete, true, described);
    EXPECT_EQ(decoded.status, c.status);
    // Rows that are not keys carry an empty Key, so their key field is not compared.
    if (c.status == Decoded::kKey) {
      EXPECT_EQ(decoded.key, c.key);
    }
    EXPECT_EQ(decoded.consumed, c.consumed);
  }
  // Without the description the same bytes are no key.
  EXPECT_EQ(DecodeKey("\x1b[99z", false, true).status, Decoded::kIgnored);
}

// The third argument switches UTF-8 decoding.
TEST(KeyDecoderTest, WithoutUtf8HighBytesAreCodesAsTheyCome) {
  // With UTF-8 off, the high byte 0xe9 is the key's code as it stands.
  EXPECT_EQ(DecodeKey("\xe9", false, false).key, Key::Char(0xe9));
  // With UTF-8 on, 0xff cannot start a character, so it is ignored rather than kept as a code.
  EXPECT_EQ(DecodeKey("\xff", false, true).status, Decoded::kIgnored);  // no UTF-8 at all
}

// One row for each entry of the decoder's sequence tables not checked
// above; each sequence also waits for its rest when only a prefix came.
TEST(KeyDecoderTest, EveryEntryOfTheSequenceTables) {
  // Every row is also checked for overrun (with a byte appended) and for waiting (on every proper
  // prefix). For example, in "\x1bO5A" the old modifier form puts 5 between O and the letter, and
  // 5 - 1 = 4 is Ctrl.
  const Case cases[] = {
      {"Linux", "\x1b[[B", Named(KeyName::kF2)},
      {"Linux", "\x1b[[C", Named(KeyName::kF3)},
      {"Linux", "\x1b[[D", Named(KeyName::kF4)},
      {"xterm", "\x1b[P", Named(KeyName::kF1)},
      {"xterm", "\x1b[1;2Q", Named(KeyName::kF2, kShift)},
      {"xterm", "\x1b[1;5S", Named(KeyName::kF4, kCtrl)},
      {"xterm", "\x1b[1;9A", Named(KeyName::kUp, kAlt)},  // Meta counts as Alt
      {"VT100 keypad", "\x1bOM", Key::Char(13)},
      {"VT100 keypad", "\x1bOX", Key::Char('=')},
      {"VT100 keypad", "\x1bOj", Key::Char('*')},
      {"VT100 keypad", "\x1bOk", Key::Char('+')},
      {"VT100 keypad", "\x1bOl", Key::Char(',')},
      {"VT100 keypad", "\x1bOm", Key::Char('-')},
      {"VT100 keypad", "\x1bOn", Key::Char('.')},
      {"VT100 keypad", "\x1bOo", Key::Char('/')},
      {"VT100 keypad", "\x1bOp", Key::Char('0')},
      {"VT100 keypad", "\x1bOq", Key::Char('1')},
      {"VT100 keypad", "\x1bOr", Key::Char('2')},
      {"VT100 keypad", "\x1bOs", Key::Char('3')},
      {"VT100 keypad", "\x1bOt", Key::Char('4')},
      {"VT100 keypad", "\x1bOu", Key::Char('5')},
      {"VT100 keypad", "\x1bOv", Key::Char('6')},
      {"VT100 keypad", "\x1bOw", Key::Char('7')},
      {"VT100 keypad", "\x1bOx", Key::Char('8')},
      {"VT100 keypad", "\x1bOy", Key::Char('9')},
      {"xterm", "\x1bOB", Named(KeyName::kDown)},
      {"xterm", "\x1bOC", Named(KeyName::kRight)},
      {"xterm", "\x1bOD", Named(KeyName::kLeft)},
      {"xterm", "\x1bOF", Named(KeyName::kEnd)},
      {"xterm", "\x1bOR", Named(KeyName::kF3)},
      {"xterm", "\x1bO5A", Named(KeyName::kUp, kCtrl)},  // the old modifier form
      {"xterm", "\x1bO2P", Named(KeyName::kF1, kShift)},
      {"xterm", "\x1b[1;2Z", Named(KeyName::kShiftTab)},
      {"rxvt", "\x1b[12~", Named(KeyName::kF2)},
      {"rxvt", "\x1b[14~", Named(KeyName::kF4)},
      {"xterm", "\x1b[17~", Named(KeyName::kF6)},
      {"xterm", "\x1b[18~", Named(KeyName::kF7)},
      {"xterm", "\x1b[19~", Named(KeyName::kF8)},
      {"xterm", "\x1b[20~", Named(KeyName::kF9)},
      {"xterm", "\x1b[23~", Named(KeyName::kF11)},
      {"xterm", "\x1b[16~", Named(KeyName::kOther)},  // a gap in the numbers
      {"xterm", "\x1b[99~", Named(KeyName::kOther)},
      {"Linux", "\x1b[26~", Named(KeyName::kF4, kShift)},
      {"Linux", "\x1b[28~", Named(KeyName::kF5, kShift)},
      {"Linux", "\x1b[29~", Named(KeyName::kF6, kShift)},
      {"Linux", "\x1b[31~", Named(KeyName::kF7, kShift)},
      {"Linux", "\x1b[32~", Named(KeyName::kF8, kShift)},
      {"Linux", "\x1b[33~", Named(KeyName::kF9, kShift)},
      {"rxvt", "\x1b[26;5~", Named(KeyName::kF4, kShift | kCtrl)},
      {"rxvt", "\x1b[b", Named(KeyName::kDown, kShift)},
      {"rxvt", "\x1b[c", Named(KeyName::kRight, kShift)},
      {"rxvt", "\x1b[d", Named(KeyName::kLeft, kShift)},
      {"rxvt", "\x1bOa", Named(KeyName::kUp, kCtrl)},
      {"rxvt", "\x1bOb", Named(KeyName::kDown, kCtrl)},
      {"rxvt", "\x1bOc", Named(KeyName::kRight, kCtrl)},
      {"rxvt", "\x1b[2$", Named(KeyName::kInsert, kShift)},
      {"rxvt", "\x1b[25$", Named(KeyName::kF3, kShift)},
      {"rxvt", "\x1b[5^", Named(KeyName::kPageUp, kCtrl)},
      {"rxvt", "\x1b[6@", Named(KeyName::kPageDown, kCtrl | kShift)},
      {"rxvt", "\x1b\x1bOA", Named(KeyName::kUp, kAlt)},
      {"rxvt", "\x1b\x1b[[A", Named(KeyName::kF1, kAlt)},
      {"rxvt", "\x1b\x1b\t", Named(KeyName::kShiftTab, kAlt)},
      {"all", "\x1b ", {KeyName::kAltChar, ' ', kAlt}},
      {"all", "\x1b~", {KeyName::kAltChar, '~', kAlt}},
  };
  // Runs the three checks on each entry: a stricter pass than the family table, which only decodes
  // each sequence whole.
  for (const Case& c : cases) {
    // Failure label: the family and the sequence without its ESC.
    const std::string what = std::string(c.family) + " " + c.bytes.substr(1);
    // The appended "x" checks that the decoder stops at the sequence's last byte. consumed must
    // still equal the row's own length.
    const Decoded decoded = DecodeKey(c.bytes + "x", false, true);
    EXPECT_EQ(decoded.status, Decoded::kKey) << what;
    EXPECT_EQ(decoded.key, c.key) << what;
    EXPECT_EQ(decoded.consumed, c.bytes.size()) << what;
    // Every proper prefix must report kNeedMore, so no entry is mistaken for a shorter key partway
    // through.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(DecodeKey(c.bytes.substr(0, cut), false, true).status, Decoded::kNeedMore)
          << what << " cut at " << cut;
    }
  }
}

// One row for each entry of the tables that turn full key reports into the
// keys the terminal would otherwise send, and each rule between them.
TEST(KeyDecoderTest, EveryEntryOfTheFullReportTables) {
  // For example, in "\x1b[57411;7u" 7 - 1 = 6 is Alt (2) plus Ctrl (4), giving PrintScreen with
  // both held. Keypad 0 with parameter 129 (the NumLock bit plus one) gives '0', while without it
  // the key is kOther.
  const struct {
    const char* what;
    std::string bytes;
    Key key;
    // The reported key code; for keypad and lock keys these are the named constants rather than
    // characters.
    uint32_t code;
    // Modifiers held, taken from the report. The Key's own modifiers can differ: "Ctrl-Alt-a"
    // gives a plain 'a' while held is kCtrl | kAlt.
    uint8_t held;
  } cases[] = {
      {"keypad 0", "\x1b[57399;129;48u", Key::Char('0'), kKeypad0Key, 0},
      {"keypad 0, NumLock off", "\x1b[57399u", Named(KeyName::kOther), kKeypad0Key, 0},
      {"keypad 2", "\x1b[57401;;50u", Key::Char('2'), kKeypad2Key, 0},
      {"keypad 3", "\x1b[57402;;51u", Key::Char('3'), kKeypad3Key, 0},
      {"keypad 4", "\x1b[57403;;52u", Key::Char('4'), kKeypad4Key, 0},
      {"keypad 5", "\x1b[57404;;53u", Key::Char('5'), kKeypad5Key, 0},
      {"keypad 5, Shift", "\x1b[57404;2u", Named(KeyName::kOther), kKeypad5Key, kShift},
      {"keypad 6", "\x1b[57405;;54u", Key::Char('6'), kKeypad6Key, 0},
      {"keypad 7", "\x1b[57406;;55u", Key::Char('7'), kKeypad7Key, 0},
      {"keypad 8", "\x1b[57407;;56u", Key::Char('8'), kKeypad8Key, 0},
      {"keypad 9", "\x1b[57408;;57u", Key::Char('9'), kKeypad9Key, 0},
      {"keypad .", "\x1b[57409u", Key::Char('.'), kKeypadDecimalKey, 0},
      {"keypad /", "\x1b[57410u", Key::Char('/'), kKeypadDivideKey, 0},
      {"keypad *", "\x1b[57411;;42u", Key::Char('*'), kKeypadMultiplyKey, 0},
      {"Ctrl-Alt-keypad *", "\x1b[57411;7u", Named(KeyName::kPrintScreen, kCtrl | kAlt),
       kKeypadMultiplyKey, kCtrl | kAlt},
      {"keypad -", "\x1b[57412u", Key::Char('-'), kKeypadSubtractKey, 0},
      {"keypad +", "\x1b[57413u", Key::Char('+'), kKeypadAddKey, 0},
      {"Ctrl-keypad +", "\x1b[57413;5u", Key::Char('+'), kKeypadAddKey, kCtrl},
      {"Alt-keypad Enter", "\x1b[57414;3u", Key::Char(kEnter), kKeypadEnterKey, kAlt},
      {"keypad =", "\x1b[57415u", Key::Char('='), kKeypadEqualKey, 0},
      {"keypad separator", "\x1b[57416u", Named(KeyName::kOther), kKeypadSeparatorKey, 0},
      {"keypad Right", "\x1b[57418;5u", Named(KeyName::kRight, kCtrl), kKeypadRightKey, kCtrl},
      {"keypad Up", "\x1b[57419u", Named(KeyName::kUp), kKeypadUpKey, 0},
      {"keypad Down", "\x1b[57420u", Named(KeyName::kDown), kKeypadDownKey, 0},
      {"keypad PgUp", "\x1b[57421u", Named(KeyName::kPageUp), kKeypadPageUpKey, 0},
      {"keypad PgDn", "\x1b[57422u", Named(KeyName::kPageDown), kKeypadPageDownKey, 0},
      {"keypad Home", "\x1b[57423u", Named(KeyName::kHome), kKeypadHomeKey, 0},
      {"keypad End", "\x1b[57424u", Named(KeyName::kEnd), kKeypadEndKey, 0},
      {"keypad Ins", "\x1b[57425u", Named(KeyName::kInsert), kKeypadInsertKey, 0},
      {"keypad Del", "\x1b[57426;2u", Named(KeyName::kDelete, kShift), kKeypadDeleteKey, kShift},
      {"keypad Begin", "\x1b[57427u", Named(KeyName::kOther), kKeypadBeginKey, 0},
      {"PrtSc", "\x1b[57361u", Named(KeyName::kPrintScreen), kPrintScreenKey, 0},
      {"ScrollLock", "\x1b[57359u", Named(KeyName::kOther), kScrollLockKey, 0},
      {"Right Alt", "\x1b[57449;3u", Named(KeyName::kOther, kAlt), kRightAltKey, kAlt},
      {"Backspace as 8", "\x1b[8u", Key::Char(kBackspace), kBackspace, 0},
      {"Alt-Enter", "\x1b[13;3u", Named(KeyName::kOther, kAlt), kEnter, kAlt},
      {"Alt-Esc", "\x1b[27;3u", Named(KeyName::kOther, kAlt), kEsc, kAlt},
      {"Alt-Backspace as 8", "\x1b[8;3u", Named(KeyName::kOther, kAlt), kBackspace, kAlt},
      {"Alt-Backspace", "\x1b[127;3u", Key::Char(kBackspace), kDel, kAlt},
      {"Ctrl-Enter", "\x1b[13;5u", Key::Char(kEnter), kEnter, kCtrl},
      {"Ctrl-Tab", "\x1b[9;5u", Key::Char(kTab), kTab, kCtrl},
      {"Ctrl-Shift-Tab", "\x1b[9;6u", Named(KeyName::kShiftTab), kTab, kCtrl | kShift},
      {"Ctrl-a", "\x1b[97;5u", Key::Char(kCtrlA), 'a', kCtrl},
      {"Ctrl-Shift-a", "\x1b[97;6u", Key::Char(kCtrlA), 'a', kCtrl | kShift},
      {"Ctrl-z", "\x1b[122;5u", Key::Char(kCtrlZ), 'z', kCtrl},
      {"Ctrl-@", "\x1b[64;5u", Key::Char(kCtrlAt), '@', kCtrl},
      {"Ctrl-Space", "\x1b[32;5u", Key::Char(kCtrlAt), ' ', kCtrl},
      {"Ctrl-2", "\x1b[50;5u", Key::Char(kCtrlAt), '2', kCtrl},
      {"Ctrl-[", "\x1b[91;5u", Key::Char(kEsc), '[', kCtrl},
      {"Ctrl-3", "\x1b[51;5u", Key::Char(kEsc), '3', kCtrl},
      {"Ctrl-Backslash", "\x1b[92;5u", Key::Char(kCtrlBackslash), '\\', kCtrl},
      {"Ctrl-4", "\x1b[52;5u", Key::Char(kCtrlBackslash), '4', kCtrl},
      {"Ctrl-]", "\x1b[93;5u", Key::Char(kCtrlRightBracket), ']', kCtrl},
      {"Ctrl-5", "\x1b[53;5u", Key::Char(kCtrlRightBracket), '5', kCtrl},
      {"Ctrl-^", "\x1b[94;5u", Key::Char(kCtrlCaret), '^', kCtrl},
      {"Ctrl-6", "\x1b[54;5u", Key::Char(kCtrlCaret), '6', kCtrl},
      {"Ctrl-_", "\x1b[95;5u", Key::Char(kCtrlUnderscore), '_', kCtrl},
      {"Ctrl-7", "\x1b[55;5u", Key::Char(kCtrlUnderscore), '7', kCtrl},
      {"Ctrl-/", "\x1b[47;5u", Key::Char(kCtrlUnderscore), '/', kCtrl},
      {"Ctrl-8", "\x1b[56;5u", Key::Char(kBackspace), '8', kCtrl},
      {"Ctrl-1", "\x1b[49;5u", Named(KeyName::kOther, kCtrl), '1', kCtrl},
      {"Ctrl-Alt-a", "\x1b[97;7u", Key::Char('a'), 'a', kCtrl | kAlt},
      {"Alt-e acute", "\x1b[233;3u", Named(KeyName::kOther, kAlt), 233, kAlt},
      {"Shift-a without text", "\x1b[97:65;2u", Key::Char('A'), 'a', kShift},
      {"Shift-a, nothing shifted", "\x1b[97;2u", Key::Char('a'), 'a', kShift},
      {"text before the number", "\x1b[97;;65u", Key::Char('A'), 'a', 0},
      {"no PC glyph", "\x1b[19968;;19968u", Named(KeyName::kOther), 19968, 0},
  };
  // Every row carries no event field, so each must decode as a press.
  for (const auto& c : cases) {
    const Decoded decoded = DecodeKey(c.bytes, false, true);
    EXPECT_EQ(decoded.status, Decoded::kKey) << c.what;
    EXPECT_EQ(decoded.key, c.key) << c.what;
    // With no ":event" in any row, kPress is the default action.
    EXPECT_EQ(decoded.action, KeyAction::kPress) << c.what;
    EXPECT_EQ(decoded.code, c.code) << c.what;
    EXPECT_EQ(decoded.held, c.held) << c.what;
    // Each report is consumed whole, up to and including its final 'u'.
    EXPECT_EQ(decoded.consumed, c.bytes.size()) << c.what;
  }
}

// What becomes of prefixes, broken sequences and replies that are no keys,
// with more to come and with nothing more coming.
TEST(KeyDecoderTest, PrefixesAndBrokenSequences) {
  // Each row gives the bytes, whether more may come, and the expected status and consumed count.
  const struct {
    std::string bytes;
    bool complete;
    Decoded::Status status;
    // Often less than the full length, so the rest is decoded again. For example, "\xe2x" consumes
    // 1, leaving 'x', and "\x1b[2\x01" consumes 3, leaving the control byte.
    size_t consumed;
  } cases[] = {
      {"\x1b[[", false, Decoded::kNeedMore, 0},
      {"\x1b[[", true, Decoded::kIgnored, 3},
      {"\x1b[[x", false, Decoded::kIgnored, 4},
      {"\x1b[[F", false, Decoded::kIgnored, 4},
      {"\x1bO", false, Decoded::kNeedMore, 0},
      {"\x1bO", true, Decoded::kIgnored, 2},
      {"\x1bO5", true, Decoded::kIgnored, 3},
      {"\x1bOZ", false, Decoded::kIgnored, 3},
      {"\x1b[5", true, Decoded::kIgnored, 3},
      {"\x1b[2\x01", false, Decoded::kIgnored, 3},  // a control byte is left for itself
      {"\x1b[2;5A", false, Decoded::kIgnored, 6},   // a letter key puts 1 first
      {"\x1b[>1u", false, Decoded::kIgnored, 5},
      {"\x1b[3 q", false, Decoded::kIgnored, 5},
      {"\x1b[?1036;1$y", false, Decoded::kIgnored, 11},
      {"\x1b\x01", false, Decoded::kIgnored, 2},
      {"\x1b\x1b", false, Decoded::kNeedMore, 0},
      {"\x1b\x1b", true, Decoded::kIgnored, 2},
      {"\x1b\x1bx", false, Decoded::kIgnored, 3},
      {"\x1b\xc3", false, Decoded::kNeedMore, 0},
      {"\x1b\xc3", true, Decoded::kIgnored, 2},
      {"\x1b[57399;129", false, Decoded::kNeedMore, 0},
      {"\x1b[" + std::string(29, '1'), false, Decoded::kNeedMore, 0},
      {"\x1b[" + std::string(30, '1'), false, Decoded::kIgnored, 32},
      {"\x1bP1$r", true, Decoded::kIgnored, 5},
      {"\xe2\x98", false, Decoded::kNeedMore, 0},
      {"\xe2\x98", true, Decoded::kIgnored, 2},
      {"\xe2x", false, Decoded::kIgnored, 1},
      {"\xe4\xb8\x80", false, Decoded::kIgnored, 3},  // no PC glyph
  };
  // Parameter runs have a length limit: "\x1b[" with 29 ones still waits, while with 30 the 32
  // bytes are dropped even though more may come.
  for (const auto& c : cases) {
    const Decoded decoded = DecodeKey(c.bytes, c.complete, true);
    // The message adds " complete" so the two runs of the same bytes can be told apart.
    EXPECT_EQ(decoded.status, c.status) << c.bytes.substr(1) << (c.complete ? " complete" : "");
    EXPECT_EQ(decoded.consumed, c.consumed) << c.bytes.substr(1) << (c.complete ? " complete" : "");
  }
}

}  // namespace
}  // namespace morv::terminal
