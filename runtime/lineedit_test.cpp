// SPDX-License-Identifier: MIT
#include "lineedit.h"

#include <string>
#include <vector>

#include "console.h"
#include "errors.h"
#include "testing/run_time_test.h"

namespace morv {
namespace {

Key Named(KeyName name, uint8_t modifiers = 0) { return Key::Named(name, modifiers); }

// The editor on the reset tool's question row: "? " in columns 61-62, the
// field from column 63 on.
class LineEditTest : public CatchRunTimeErrors {
 protected:
  // The console starts with RaiseError as its error hook, so a console call that fails raises a
  // run-time error that ErrorRaisedBy can catch. Colour 14 is what the cursor-edge test later
  // finds on a blank the editor wrote itself, and the field begins at row 10, column 63.
  void SetUp() override {
    CatchRunTimeErrors::SetUp();
    StartConsole({true, nullptr, nullptr, nullptr, RaiseError});
    ClearScreen();
    SetColor(14, 0);
    StartField(10, 61);
  }
  // The prompt is echoed before BeginEdit because BeginEdit takes the field's first cell from the
  // console cursor, so a field begun with col c starts at column c + 2.
  static void StartField(int row, int col) {
    Locate(row, col);
    EchoChar('?');
    EchoChar(' ');
    BeginEdit(true);
  }
  static void Type(const std::string& text) {
    for (char c : text) EditKey(Key::Char(static_cast<uint8_t>(c)));
  }
  static void Press(const std::vector<Key>& keys) {
    for (const Key& key : keys) EditKey(key);
  }
  // Rows and columns are 1-based like the console's; the cells array is 0-based, so each is
  // lowered by one. The range includes both ends.
  static std::string Cells(int row, int from, int to) {
    std::string text;
    for (int col = from; col <= to; ++col) {
      text += static_cast<char>(ConsoleScreen().cells[row - 1][col - 1].ch);
    }
    return text;
  }
  // The bell count is taken out of the screen events: the tests call this once to drop earlier
  // bells, so the next call counts only the bells of the keys in between.
  static int Bells() { return TakeScreenEvents().bells; }
  static void ExpectCursor(int row, int col) {
    EXPECT_EQ(ConsoleScreen().row, row);
    EXPECT_EQ(ConsoleScreen().col, col);
  }
};

// Home then X overwrites position 0. Home, Ins then Y inserts at 0, giving "YXbc" with the edit
// position 1, shown at column 63 + 1 = 64.
TEST_F(LineEditTest, OverwriteAndInsert) {
  Type("abc");
  Press({Named(KeyName::kHome)});
  Type("X");
  EXPECT_EQ(EditedLine(), "Xbc");
  Press({Named(KeyName::kHome), Named(KeyName::kInsert)});
  Type("Y");
  EXPECT_EQ(EditedLine(), "YXbc");
  EXPECT_TRUE(InsertMode());
  EXPECT_EQ(Cells(10, 63, 66), "YXbc");
  ExpectCursor(10, 64);
  // Ins before Home does not survive it: Home ends insert mode.
  Press({Named(KeyName::kHome)});
  EXPECT_FALSE(InsertMode());
}

// Each case restarts the line with BeginEdit, which leaves insert mode off, so the Ins that
// follows always turns it on before the key under test.
TEST_F(LineEditTest, KeysThatEndInsertModeAndKeysThatKeepIt) {
  const struct {
    Key key;
    bool keeps_insert;
  } cases[] = {
      {Key::Char(8), true},           {Named(KeyName::kDelete), true},
      {Key::Char(9), true},           {Key::Char('q'), true},
      {Named(KeyName::kLeft), false}, {Named(KeyName::kRight), false},
      {Named(KeyName::kEnd), false},  {Key::Char(10), false},
      {Key::Char(27), false},         {Named(KeyName::kLeft, kCtrl), false},
      {Key::Char(5), false},          {Key::Char(11), false},
  };
  for (const auto& c : cases) {
    BeginEdit(true);
    Type("abcd");
    Press({Named(KeyName::kInsert), c.key});
    EXPECT_EQ(InsertMode(), c.keeps_insert) << int(c.key.name) << "/" << int(c.key.code);
  }
}

// Each case starts a fresh line at wherever the console cursor was left; only the text and the
// edit position are checked, not the screen.
TEST_F(LineEditTest, MovingAndDeleting) {
  const struct {
    std::vector<Key> keys;  // after typing "abcde"
    const char* line;
    size_t pos;
  } cases[] = {
      {{Key::Char(8)}, "abcd", 4},
      {{Named(KeyName::kLeft), Named(KeyName::kDelete)}, "abcd", 4},
      {{Named(KeyName::kHome), Key::Char(8)}, "bcde", 0},  // at 0: deletes under the cursor
      {{Named(KeyName::kHome), Named(KeyName::kRight), Key::Char(5)}, "a", 1},
      {{Named(KeyName::kHome), Key::Char(28), Named(KeyName::kEnd, kCtrl)}, "a", 1},
      {{Named(KeyName::kRight)}, "abcde ", 6},       // Right at the end adds a blank
      {{Key::Char(29), Key::Char(29)}, "abcde", 3},  // Ctrl-]
      {{Key::Char(11)}, "abcde", 0},                 // Ctrl-K
      {{Key::Char(11), Key::Char(14)}, "abcde", 5},  // Ctrl-N
      {{Named(KeyName::kDelete)}, "abcde", 5},       // nothing at the end
      {{Key::Char(21)}, "", 0},                      // Ctrl-U
      {{Named(KeyName::kHome), Named(KeyName::kLeft)}, "abcde", 0},
  };
  for (const auto& c : cases) {
    BeginEdit(true);
    Type("abcde");
    Press(c.keys);
    EXPECT_EQ(EditedLine(), c.line);
    EXPECT_EQ(EditPosition(), c.pos) << c.line;
  }
}

// After deleting 'a', Redraw runs to the old length of 5, so column 67 is blanked. Column 68 was
// never written and is still blank from ClearScreen. The cursor goes back to position 0, column
// 63.
TEST_F(LineEditTest, DeletingRedrawsTheRestAndBlanksTheTail) {
  Type("abcde");
  Press({Named(KeyName::kHome), Named(KeyName::kDelete)});
  EXPECT_EQ(Cells(10, 63, 68), "bcde  ");
  ExpectCursor(10, 63);
}

// Letters and digits make words; anything else parts them.
TEST_F(LineEditTest, WordMoves) {
  // Word characters sit at 0-1, 4-5, 7-8 and 10, with blanks and '-' between. For example, Ctrl-F
  // from 7 skips "9f" to 9 and then the blank to 10; Ctrl-B from 3 skips the blanks back to 2 and
  // then "a1" to 0.
  const std::string line = "a1  c2-9f 3";
  const struct {
    size_t from;
    bool right;
    size_t to;
  } cases[] = {
      {0, true, 4},   {1, true, 4},  {4, true, 7},  {7, true, 10}, {10, true, 11}, {11, false, 10},
      {10, false, 7}, {7, false, 4}, {5, false, 4}, {3, false, 0}, {0, false, 0},
  };
  for (const auto& c : cases) {
    BeginEdit(true);
    Type(line);
    Press({Named(KeyName::kHome)});
    // No case starts past position 11, the line's length, so these Right presses only move and
    // never add the blank that Right adds at the end.
    for (size_t i = 0; i < c.from; ++i) Press({Named(KeyName::kRight)});
    Press({c.right ? Key::Char(6) : Key::Char(2)});  // Ctrl-F, Ctrl-B
    EXPECT_EQ(EditPosition(), c.to) << c.from << (c.right ? " right" : " left");
  }
}

TEST_F(LineEditTest, TabFillsToTheNextMultipleOfEight) {
  Type("abc");
  // From position 3, Tab enters 8 - 3 = 5 blanks. At position 8 the next Tab enters a full 8, not
  // 0, which makes the length 16.
  Press({Key::Char(9)});
  EXPECT_EQ(EditedLine(), "abc     ");
  Press({Key::Char(9)});
  EXPECT_EQ(EditedLine().size(), 16u);
}

TEST_F(LineEditTest, LineHoldsAtMost255Characters) {
  Type(std::string(250, 'x'));
  Bells();
  // 250 + 5 reaches the limit of 255 exactly, so no bell rings.
  Type("12345");
  EXPECT_EQ(EditedLine().size(), 255u);
  EXPECT_EQ(Bells(), 0);
  Type("6");
  EXPECT_EQ(EditedLine().size(), 255u);
  EXPECT_EQ(Bells(), 1);
  Press({Named(KeyName::kHome)});
  // Overwriting inside the line does not lengthen it, so it is allowed even when the line is full.
  Type("R");  // overwriting in a full line still works
  EXPECT_EQ(EditedLine()[0], 'R');
  // Right at the end of a full line would add a blank and make 256 characters, so it beeps. The
  // expected count of 1 is this bell alone, since the previous one was already taken.
  Press({Named(KeyName::kEnd), Named(KeyName::kRight)});
  EXPECT_EQ(Bells(), 1);
  // A Tab's blanks are refused together.
  BeginEdit(true);
  Type(std::string(250, 'x'));
  // At position 250 a Tab needs 8 - 250 % 8 = 6 blanks. 256 is over the limit, so none are entered
  // and one bell rings.
  Press({Key::Char(9)});
  EXPECT_EQ(EditedLine().size(), 250u);
  EXPECT_EQ(Bells(), 1);
}

TEST_F(LineEditTest, CursorNeverRestsPastTheRightEdge) {
  // Positions 0 to 16 fill columns 63 to 79, leaving the cursor on column 80.
  Type(std::string(17, 'a'));
  ExpectCursor(10, 80);
  // The 18th character fills column 80. Position 18 starts the field's second row, so a blank is
  // written at row 11, column 1 before the cursor rests there.
  Type("a");
  ExpectCursor(11, 1);                               // before a 19th key
  EXPECT_EQ(ConsoleScreen().cells[10][0].attr, 14);  // a blank written there
  Type("b");
  EXPECT_EQ(Cells(11, 1, 1), "b");
  ExpectCursor(11, 2);
  // Two Lefts go back from position 19 to 17, which is on row 10, column 80.
  Press({Named(KeyName::kLeft), Named(KeyName::kLeft)});
  ExpectCursor(10, 80);
}

TEST_F(LineEditTest, LongLineWrapsAndScrollsWithTheWindow) {
  SetColor(7, 0);
  ClearScreen();
  Locate(23, 1);
  PrintItem("row 23");
  // The field's second row would be row 25, below the window. Each new field row therefore enters
  // by a wrap from row 24's right edge, which scrolls the window, and the field's rows are moved
  // up to follow.
  StartField(24, 61);
  // Two scrolls happen, at positions 18 and 98, so every row shown moves up by two.
  Type(std::string(100, 'w'));  // 18 on row 24, 80 on the next, 2 after
  // Two scrolls: the field moved up with the window.
  EXPECT_EQ(Cells(21, 1, 6), "row 23");
  EXPECT_EQ(Cells(22, 61, 80), "? " + std::string(18, 'w'));
  EXPECT_EQ(Cells(23, 1, 80), std::string(80, 'w'));
  EXPECT_EQ(Cells(24, 1, 3), "ww ");
  // Column 3 is blank because the scroll brought in an empty row: position 100 does not start a
  // row, so nothing was written there.
  ExpectCursor(24, 3);
  // Esc redraws up to the old length of 100, so every echoed cell is blanked, on all three rows.
  Press({Key::Char(27)});  // Esc blanks every echoed character
  EXPECT_EQ(Cells(22, 61, 80), "? " + std::string(18, ' '));
  EXPECT_EQ(Cells(23, 1, 80), std::string(80, ' '));
  EXPECT_EQ(Cells(24, 1, 3), "   ");
  ExpectCursor(22, 63);
  EXPECT_EQ(EditedLine(), "");
}

TEST_F(LineEditTest, FieldOnRow25EchoesThereAndGoesOnInTheWindow) {
  Locate(24, 1);
  PrintItem("row 24");
  // Row 25 is outside the window. The first field row stays there, while a wrap from it goes on as
  // if from row 24.
  StartField(25, 61);
  // Drops the scroll events left by the setup, so that the later scroll counts belong to the field
  // alone.
  TakeScreenEvents();
  Type("abc");
  EXPECT_EQ(Cells(25, 61, 65), "? abc");
  EXPECT_EQ(Cells(24, 1, 6), "row 24");  // row 25 echoes without scrolling
  EXPECT_EQ(TakeScreenEvents().scrolls, 0);
  ExpectCursor(25, 66);
  Press({Named(KeyName::kHome)});
  Type("A");
  EXPECT_EQ(Cells(25, 63, 65), "Abc");
  ExpectCursor(25, 64);
  Press({Named(KeyName::kEnd)});
  // Position 18 begins the next row, so its blank is written by a wrap from row 24's edge. That
  // wrap scrolls the window once; the window's rows move up, but row 25 keeps its place.
  Type(std::string(15, 'd'));  // to column 80: the line end takes row 25 as row 24
  EXPECT_EQ(TakeScreenEvents().scrolls, 1);
  EXPECT_EQ(Cells(23, 1, 6), "row 24");
  EXPECT_EQ(Cells(25, 61, 80), "? Abc" + std::string(15, 'd'));
  // The second field row is now row 24, directly above the first.
  ExpectCursor(24, 1);
  Type("ef");
  EXPECT_EQ(Cells(24, 1, 3), "ef ");
  // The second row is reached by a wrap from row 23's edge, not row 25's, so it lands on row 24
  // without scrolling.
  RewriteLineToPrinter();  // over its own echo, on both of its rows
  EXPECT_EQ(TakeScreenEvents().scrolls, 0);
  EXPECT_EQ(Cells(25, 61, 80), "? Abc" + std::string(15, 'd'));
  EXPECT_EQ(Cells(24, 1, 3), "ef ");
  ExpectCursor(24, 3);
  // Back across the edge to row 25, and a deletion that closes the rest up.
  Press({Named(KeyName::kLeft), Named(KeyName::kLeft), Named(KeyName::kLeft)});
  ExpectCursor(25, 80);
  Press({Named(KeyName::kDelete)});
  // Deleting 'd' at 17 pulls "ef" left: positions 15 to 17 now read "dde" on row 25, and 'f' moves
  // to row 24, column 1. The old 20th cell is blanked.
  EXPECT_EQ(Cells(25, 78, 80), "dde");
  EXPECT_EQ(Cells(24, 1, 2), "f ");
  ExpectCursor(25, 80);
  Press({Key::Char(27)});  // Esc blanks the whole field
  EXPECT_EQ(Cells(25, 61, 80), "? " + std::string(18, ' '));
  EXPECT_EQ(Cells(24, 1, 2), "  ");
  ExpectCursor(25, 63);
  EXPECT_EQ(TakeScreenEvents().scrolls, 0);
  EXPECT_EQ(Cells(23, 1, 6), "row 24");
  // Behind a line that fills row 25 the cursor is past its right edge.
  Type(std::string(18, 'x'));
  ExpectCursor(24, 1);
  // Behind a full last row the cursor stays past the edge, on column 81 of the row holding
  // position 17.
  MoveBehindLine();
  ExpectCursor(25, 81);
}

TEST_F(LineEditTest, CtrlTShowsAndRemovesTheKeyLabels) {
  // Ctrl-T draws the key labels on row 25 but leaves the console cursor at the edit position.
  Press({Key::Char(20)});
  EXPECT_EQ(Cells(25, 1, 80),
            "1       2       3       4       5       6       7       8       9       10      ");
  ExpectCursor(10, 63);
  // While the labels are shown, Locate to row 25 raises kIllegalFunctionCall. Once they are
  // removed, the same call raises nothing.
  EXPECT_EQ(ErrorRaisedBy([] { Locate(25, 1); }), kIllegalFunctionCall);
  ClearScreen();
  EXPECT_EQ(Cells(25, 73, 74), "10");  // drawn afresh
  Press({Key::Char(20)});
  EXPECT_EQ(Cells(25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(ErrorRaisedBy([] { Locate(25, 1); }), 0);
}

TEST_F(LineEditTest, KeysThatBeepAndKeysThatAreIgnored) {
  Type("ab");
  Bells();
  // Plain Up, Down and PgUp, and keys with modifiers that the table binds to Beep, ring. So do
  // function keys with any modifier, Alt with a letter, digit, '-' or '=', and the control codes
  // bound to Beep.
  const Key beeping[] = {Named(KeyName::kUp),
                         Named(KeyName::kDown),
                         Named(KeyName::kPageUp),
                         Named(KeyName::kPageDown, kCtrl),
                         Named(KeyName::kHome, kCtrl),
                         Named(KeyName::kShiftTab),
                         Named(KeyName::kF1, kShift),
                         Named(KeyName::kF12, kAlt),
                         {KeyName::kAltChar, 'x', kAlt},
                         {KeyName::kAltChar, '=', kAlt},
                         Key::Char(7),
                         Key::Char(12),
                         Key::Char(30),
                         Key::Char(31),
                         Key::Char(0)};
  for (const Key& key : beeping) {
    EditKey(key);
    EXPECT_EQ(Bells(), 1) << int(key.name) << "/" << int(key.code);
  }
  // Plain function keys, kOther, Alt with other characters, and Alt with any editing key are
  // dropped without a bell.
  const Key ignored[] = {Named(KeyName::kF1),
                         Named(KeyName::kF12),
                         Named(KeyName::kOther),
                         {KeyName::kAltChar, '[', kAlt},
                         Named(KeyName::kLeft, kAlt)};
  for (const Key& key : ignored) {
    EditKey(key);
    EXPECT_EQ(Bells(), 0) << int(key.name);
  }
  EXPECT_EQ(EditedLine(), "ab");
  EXPECT_EQ(EditPosition(), 2u);
}

TEST_F(LineEditTest, ControlCharactersAreStoredAsTheirCodes) {
  // None of these codes is in the editing table, so each is entered into the line as a character.
  const std::string codes = {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26};
  for (char code : codes) EditKey(Key::Char(static_cast<uint8_t>(code)));
  EXPECT_EQ(EditedLine(), codes);
  // Enter and Ctrl-C only report their outcome and leave the line as it is.
  EXPECT_EQ(EditKey(Key::Char(13)), EditOutcome::kAccept);
  EXPECT_EQ(EditKey(Key::Char(3)), EditOutcome::kBreak);
}

TEST_F(LineEditTest, WithoutEchoTheScreenIsUntouched) {
  BeginEdit(false);
  Type("hidden");
  Press({Key::Char(8)});
  EXPECT_EQ(EditedLine(), "hidde");
  // Without echo, Redraw returns at once, so the cells stay as ClearScreen left them.
  EXPECT_EQ(Cells(10, 63, 68), "      ");
}

// One row for each entry of the editing table, and for each rule for the
// keys it does not name. Every row starts from "ab cd ef" with the edit
// position on the 'd' and insert mode on.
TEST_F(LineEditTest, EveryKeyOfTheEditingTable) {
  // Defaults: no bell, kGoOn, and labels off. Keys missing from the table, such as Ctrl-Up,
  // Ctrl-Ins and Ctrl-Del, are ignored without a bell. Shift is dropped, so Shift-Left acts as
  // Left and Shift-Down beeps as Down. At position 4, Tab enters 4 blanks.
  const struct {
    const char* what;
    Key key;
    const char* line;
    size_t pos;
    bool insert;
    int bells = 0;
    EditOutcome outcome = EditOutcome::kGoOn;
    bool key_labels = false;
  } cases[] = {
      {"Enter", Key::Char(kEnter), "ab cd ef", 4, false, 0, EditOutcome::kAccept},
      {"Ctrl-C", Key::Char(kCtrlC), "ab cd ef", 4, true, 0, EditOutcome::kBreak},
      {"Backspace", Key::Char(kBackspace), "ab d ef", 3, true},
      {"Tab", Key::Char(kTab), "ab c    d ef", 8, true},
      {"Ctrl-R", Key::Char(kCtrlR), "ab cd ef", 4, false},
      {"Ctrl-T", Key::Char(kCtrlT), "ab cd ef", 4, true, 0, EditOutcome::kGoOn, true},
      {"Ctrl-J", Key::Char(kCtrlJ), "ab cd ef", 4, false},
      {"Ctrl-]", Key::Char(kCtrlRightBracket), "ab cd ef", 3, false},
      {"Ctrl-Backslash", Key::Char(kCtrlBackslash), "ab cd ef", 5, false},
      {"Ctrl-K", Key::Char(kCtrlK), "ab cd ef", 0, false},
      {"Ctrl-N", Key::Char(kCtrlN), "ab cd ef", 8, false},
      {"Ctrl-B", Key::Char(kCtrlB), "ab cd ef", 3, false},
      {"Ctrl-F", Key::Char(kCtrlF), "ab cd ef", 6, false},
      {"Ctrl-E", Key::Char(kCtrlE), "ab c", 4, false},
      {"Esc", Key::Char(kEsc), "", 0, false},
      {"Ctrl-U", Key::Char(kCtrlU), "", 0, false},
      {"Ctrl-2", Key::Char(kCtrlAt), "ab cd ef", 4, true, 1},
      {"Ctrl-G", Key::Char(kCtrlG), "ab cd ef", 4, true, 1},
      {"Ctrl-L", Key::Char(kCtrlL), "ab cd ef", 4, true, 1},
      {"Ctrl-^", Key::Char(kCtrlCaret), "ab cd ef", 4, true, 1},
      {"Ctrl-_", Key::Char(kCtrlUnderscore), "ab cd ef", 4, true, 1},
      {"x", Key::Char('x'), "ab cxd ef", 5, true},
      {"Ctrl-A", Key::Char(kCtrlA), "ab c\001d ef", 5, true},
      {"Left", Named(KeyName::kLeft), "ab cd ef", 3, false},
      {"Shift-Left", Named(KeyName::kLeft, kShift), "ab cd ef", 3, false},
      {"Ctrl-Left", Named(KeyName::kLeft, kCtrl), "ab cd ef", 3, false},
      {"Right", Named(KeyName::kRight), "ab cd ef", 5, false},
      {"Ctrl-Right", Named(KeyName::kRight, kCtrl), "ab cd ef", 6, false},
      {"Ctrl-Shift-Right", Named(KeyName::kRight, kCtrl | kShift), "ab cd ef", 6, false},
      {"Home", Named(KeyName::kHome), "ab cd ef", 0, false},
      {"Ctrl-Home", Named(KeyName::kHome, kCtrl), "ab cd ef", 4, true, 1},
      {"End", Named(KeyName::kEnd), "ab cd ef", 8, false},
      {"Ctrl-End", Named(KeyName::kEnd, kCtrl), "ab c", 4, false},
      {"Up", Named(KeyName::kUp), "ab cd ef", 4, true, 1},
      {"Ctrl-Up", Named(KeyName::kUp, kCtrl), "ab cd ef", 4, true},
      {"Down", Named(KeyName::kDown, kShift), "ab cd ef", 4, true, 1},
      {"Ctrl-Down", Named(KeyName::kDown, kCtrl), "ab cd ef", 4, true},
      {"PgUp", Named(KeyName::kPageUp), "ab cd ef", 4, true, 1},
      {"Ctrl-PgUp", Named(KeyName::kPageUp, kCtrl), "ab cd ef", 4, true, 1},
      {"PgDn", Named(KeyName::kPageDown), "ab cd ef", 4, true, 1},
      {"Ctrl-PgDn", Named(KeyName::kPageDown, kCtrl), "ab cd ef", 4, true, 1},
      {"Shift-Tab", Named(KeyName::kShiftTab), "ab cd ef", 4, true, 1},
      {"Ctrl-Shift-Tab", Named(KeyName::kShiftTab, kCtrl), "ab cd ef", 4, true, 1},
      {"PrtSc", Named(KeyName::kPrintScreen), "ab cd ef", 4, true},
      {"Ctrl-PrtSc", Named(KeyName::kPrintScreen, kCtrl), "ab cd ef", 4, true, 1},
      {"Ins", Named(KeyName::kInsert), "ab cd ef", 4, false},
      {"Shift-Ins", Named(KeyName::kInsert, kShift), "ab cd ef", 4, false},
      {"Ctrl-Ins", Named(KeyName::kInsert, kCtrl), "ab cd ef", 4, true},
      {"Del", Named(KeyName::kDelete), "ab c ef", 4, true},
      {"Ctrl-Del", Named(KeyName::kDelete, kCtrl), "ab cd ef", 4, true},
      {"Alt-Del", Named(KeyName::kDelete, kAlt), "ab cd ef", 4, true},
      {"Alt-Left", Named(KeyName::kLeft, kAlt), "ab cd ef", 4, true},
      {"Alt-PgUp", Named(KeyName::kPageUp, kAlt), "ab cd ef", 4, true},
      {"F5", Named(KeyName::kF5), "ab cd ef", 4, true},
      {"Ctrl-F5", Named(KeyName::kF5, kCtrl), "ab cd ef", 4, true, 1},
      {"Alt-x", {KeyName::kAltChar, 'x', kAlt}, "ab cd ef", 4, true, 1},
      {"Alt-Q", {KeyName::kAltChar, 'Q', kAlt}, "ab cd ef", 4, true, 1},
      {"Alt-5", {KeyName::kAltChar, '5', kAlt}, "ab cd ef", 4, true, 1},
      {"Alt--", {KeyName::kAltChar, '-', kAlt}, "ab cd ef", 4, true, 1},
      {"Alt-[", {KeyName::kAltChar, '[', kAlt}, "ab cd ef", 4, true},
      {"Alt-Space", {KeyName::kAltChar, ' ', kAlt}, "ab cd ef", 4, true},
      {"some other key", Named(KeyName::kOther, kCtrl), "ab cd ef", 4, true},
  };
  for (const auto& c : cases) {
    BeginEdit(true);
    Type("ab cd ef");
    Press({Named(KeyName::kHome)});
    // Four Rights from Home put the edit position on 'd', which is position 4, without going past
    // the end.
    for (int i = 0; i < 4; ++i) Press({Named(KeyName::kRight)});
    // Ins after the moves, because the moves end insert mode.
    Press({Named(KeyName::kInsert)});
    // Drops any earlier bells so that the count checks only this key.
    Bells();
    EXPECT_EQ(EditKey(c.key), c.outcome) << c.what;
    EXPECT_EQ(EditedLine(), c.line) << c.what;
    EXPECT_EQ(EditPosition(), c.pos) << c.what;
    EXPECT_EQ(InsertMode(), c.insert) << c.what;
    EXPECT_EQ(Bells(), c.bells) << c.what;
    EXPECT_EQ(ConsoleScreen().key_labels, c.key_labels) << c.what;
    // Removes the labels that Ctrl-T drew, so the next case starts with them off.
    if (c.key_labels) ShowKeyLabels(false);
  }
}

}  // namespace
}  // namespace morv
