// SPDX-License-Identifier: MIT
#include "render.h"

#include <vterm.h>

#include <algorithm>
#include <regex>
#include <string>

#include "runtime/console.h"
#include "testing/run_time_test.h"

namespace morv::terminal {
namespace {

// A real terminal emulator that the rendered bytes are fed to.
class Emulator {
 public:
  Emulator() : vt_(vterm_new(kScreenRows, kScreenCols)), screen_(vterm_obtain_screen(vt_)) {
    vterm_set_utf8(vt_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  VTermScreenCell At(int row, int col) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, {row - 1, col - 1}, &cell);
    return cell;
  }
  char32_t Char(int row, int col) const {
    const uint32_t ch = At(row, col).chars[0];
    return ch == 0 ? U' ' : ch;
  }
  Position Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1};
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

int AnsiIndex(int pc) { return ((pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2) + (pc & 8); }

// -1 stands for the terminal's default colour.
int Colour(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
}

// Every known cell of the model must look the same in the emulator.
void ExpectEmulatorShows(const Emulator& emulator, const ColouredScreen& screen) {
  int mismatches = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& cell = screen.cells[row - 1][col - 1];
      if (cell.foreign) continue;
      const VTermScreenCell shown = emulator.At(row, col);
      const int bg = cell.attr >> 4 & 7;
      const bool blank = cell.ch == ' ';
      const int want_bg = AnsiIndex(bg);
      const int want_fg = AnsiIndex(cell.attr & 15);
      bool same =
          emulator.Char(row, col) == (blank ? U' ' : cell.ch) && Colour(shown.bg, false) == want_bg;
      if (!blank)
        same = same && Colour(shown.fg, true) == want_fg &&
               (shown.attrs.blink != 0) == ((cell.attr & 128) != 0);
      if (!same && ++mismatches <= 5) ADD_FAILURE() << "cell " << row << "," << col;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class RenderTest : public CatchRunTimeErrors {
 protected:
  void SetUp() override {
    CatchRunTimeErrors::SetUp();
    StartConsole({true, nullptr, nullptr, nullptr, RaiseError});
  }
  std::string Render(const TermCaps& caps = {}) {
    std::string out;
    RenderScreen(ConsoleScreen(), TakeScreenEvents(), caps, shown_, out);
    emulator_.Feed(out);
    return out;
  }
  TerminalView shown_;
  Emulator emulator_;
};

void PaintColourfulScreen() {
  SetColor(7, 1);
  ClearScreen();
  for (int fg = 0; fg < 32; ++fg) {
    SetColor(fg, fg % 8);
    Locate(fg % 24 + 1, fg + 10);
    PrintItem("Colour " + std::to_string(fg));
  }
  SetColor(14, 0);
  Locate(25, 1);
  PrintItem("row 25 stays");
  Locate(24, 75);
  PrintLine("wraps at the edge");  // wraps, then scrolls twice
  SetColor(7, 3);
  PrintLine("");
}

TEST_F(RenderTest, EmulatorShowsTheModelWithAndWithoutBce) {
  for (bool bce : {true, false}) {
    SCOPED_TRACE(bce);
    shown_ = {};
    Emulator fresh;
    PaintColourfulScreen();
    std::string out;
    TermCaps caps;
    caps.bce = bce;
    RenderScreen(ConsoleScreen(), TakeScreenEvents(), caps, shown_, out);
    fresh.Feed(out);
    ExpectEmulatorShows(fresh, ConsoleScreen());
  }
}

TEST_F(RenderTest, LaterFramesSendOnlyChanges) {
  PaintColourfulScreen();
  Render();
  EXPECT_EQ(Render(), "");  // nothing changed, nothing sent
  Locate(5, 5);
  SetColor(12, 0);
  PrintItem("changed");
  const std::string out = Render();
  EXPECT_LT(out.size(), 30u);
  EXPECT_NE(out.find("changed"), std::string::npos);
  for (int i = 0; i < 30; ++i) PrintLine("scrolling line " + std::to_string(i));
  Render();
  ExpectEmulatorShows(emulator_, ConsoleScreen());
}

TEST_F(RenderTest, CellsNeverWrittenKeepWhatTheTerminalShowed) {
  emulator_.Feed("$ shell prompt\r\nline two\r\n");
  StartConsole({true, [] { return Position{3, 1}; }, nullptr, nullptr, RaiseError});
  SetColor(10);
  PrintLine("mine");
  Render();
  EXPECT_EQ(emulator_.Char(1, 3), U's');
  EXPECT_EQ(emulator_.Char(2, 1), U'l');
  EXPECT_EQ(emulator_.Char(3, 1), U'm');
  ExpectEmulatorShows(emulator_, ConsoleScreen());
}

TEST_F(RenderTest, ControlCodesAndHighCodesShowAsGlyphsNeverRaw) {
  std::string all;
  for (int code = 1; code < 256; ++code) all += static_cast<char>(code);
  Locate(1, 1);
  PrintItem(all);
  const std::string out = Render();
  for (char byte : out) {
    const auto code = static_cast<unsigned char>(byte);
    EXPECT_TRUE(code >= 0x20 || code == 0x1B || code == '\n') << int(code);
  }
  EXPECT_EQ(emulator_.Char(1, 1), U'\u263A');   // 1
  EXPECT_EQ(emulator_.Char(1, 27), U'\u2190');  // 27 is no escape here
  EXPECT_EQ(emulator_.Char(2, 47), U'\u2302');  // 127
  EXPECT_EQ(emulator_.Char(4, 15), U'\u00A0');  // 255

  shown_ = {};
  TermCaps ascii;
  ascii.utf8 = false;
  std::string plain;
  ClearScreen();
  PrintItem("\x01\xe9");
  RenderScreen(ConsoleScreen(), TakeScreenEvents(), ascii, shown_, plain);
  EXPECT_NE(plain.find("??"), std::string::npos);
}

TEST_F(RenderTest, SmallerTerminalGetsNothingOutsideIt) {
  ClearScreen();
  Locate(3, 70);
  PrintItem("0123456789");
  Locate(25, 1);
  PrintItem("row 25");
  TermCaps small;
  small.rows = 24;
  small.cols = 75;
  Render(small);
  // Written beyond the edge, the text would pile up in the last column.
  EXPECT_EQ(emulator_.Char(3, 75), U'5');
  EXPECT_EQ(emulator_.Char(25, 1), U' ');
}

TEST_F(RenderTest, GiveBackPutsCursorColoursAndScrollRegionBack) {
  SetColor(12, 5);
  ClearScreen();
  Locate(25, 1);
  PrintItem("row 25");
  Locate(24, 1);
  PrintLine("scrolls the window once");
  Locate(7, 80);
  PrintItem("x");  // cursor past the edge shows in column 80
  Render();
  std::string modes;
  RenderCursor(ConsoleScreen(), CursorMark::kBlock, {}, shown_, modes);
  RenderAltAsEscape(shown_, modes);
  emulator_.Feed(modes);
  std::string out;
  RenderGiveBack(ConsoleScreen(), {}, shown_, out);
  emulator_.Feed(out + "y");
  EXPECT_EQ(emulator_.Char(7, 80), U'y');
  EXPECT_EQ(Colour(emulator_.At(7, 80).fg, true), -1);
  EXPECT_EQ(Colour(emulator_.At(7, 80).bg, false), -1);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?7h"), std::string::npos);
  // With the whole screen as scroll region again, a line feed on row 25
  // scrolls row 25 up; inside rows 1-24 only, it would not move.
  emulator_.Feed("\x1b[25H\n");
  EXPECT_EQ(emulator_.Char(24, 1), U'r');
}

// What the terminal reported at start-up goes back; what it did not comes
// from terminfo (Se) or the usual defaults, never from a guess.
TEST_F(RenderTest, GiveBackPutsTheModesBackAsFoundOrAsTerminfoSays) {
  const FoundModes unknown;
  const FoundModes users{ModeFound::kSet, ModeFound::kReset, 6};
  const FoundModes defaults{ModeFound::kReset, ModeFound::kSet, 0};
  const std::string se = "\x1b[2 q";
  const struct Case {
    const char* name;
    FoundModes found;
    std::string shape_reset;
    bool linux_console;
    bool shape_changed;
    std::string expected;  // the modes' part
  } cases[] = {
      {"found changed by the user", users, se, false, true, "\x1b[6 q\x1b[?1036h\x1b[?7l"},
      {"found at their defaults", defaults, se, false, true, "\x1b[0 q\x1b[?1036l\x1b[?7h"},
      {"found a configured default reported as a blinking block",
       {ModeFound::kReset, ModeFound::kSet, 1},
       se,
       false,
       true,
       "\x1b[0 q\x1b[?1036l\x1b[?7h"},
      {"found a steady block",
       {ModeFound::kReset, ModeFound::kSet, 2},
       se,
       false,
       true,
       "\x1b[2 q\x1b[?1036l\x1b[?7h"},
      {"not said, terminfo has Se", unknown, se, false, true, "\x1b[2 q\x1b[?1036l\x1b[?7h"},
      {"not said, no Se", unknown, "", false, true, "\x1b[?1036l\x1b[?7h"},
      {"shape never changed", users, se, false, false, "\x1b[?1036h\x1b[?7l"},
      {"Linux console", unknown, "", true, true, "\x1b[?0c\x1b[?1036l\x1b[?7h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown_ = {};
    ClearScreen();
    Locate(10, 63);
    Render();
    TermCaps caps;
    caps.found = c.found;
    caps.shape_reset = c.shape_reset;
    caps.linux_console = c.linux_console;
    std::string modes;
    if (c.shape_changed) RenderCursor(ConsoleScreen(), CursorMark::kUnderline, caps, shown_, modes);
    RenderAltAsEscape(shown_, modes);
    std::string out;
    RenderGiveBack(ConsoleScreen(), caps, shown_, out);
    // Colours, then the cursor where the model has it, then the modes.
    std::string colours_and_cursor = "\x1b[m";
    if (!c.shape_changed) colours_and_cursor += "\x1b[10;63H";
    EXPECT_EQ(out, colours_and_cursor + c.expected + "\x1b[?25h");
  }
}

TEST_F(RenderTest, CursorMarkShowsOnlyWhileWaitingInTheShapeOfTheMode) {
  ClearScreen();
  Locate(10, 63);
  Render();
  std::string out;
  RenderCursor(ConsoleScreen(), CursorMark::kUnderline, {}, shown_, out);
  EXPECT_EQ(out, "\x1b[10;63H\x1b[3 q\x1b[?25h");
  out.clear();
  RenderCursor(ConsoleScreen(), CursorMark::kBlock, {}, shown_, out);
  EXPECT_EQ(out, "\x1b[1 q");
  out.clear();
  TermCaps linux_console;
  linux_console.linux_console = true;
  RenderCursor(ConsoleScreen(), CursorMark::kUnderline, linux_console, shown_, out);
  EXPECT_EQ(out, "\x1b[?2c");
  out.clear();
  RenderCursor(ConsoleScreen(), CursorMark::kHidden, {}, shown_, out);
  EXPECT_EQ(out, "\x1b[?25l");
  // Beeps asked for since the last drawing ring once.
  Beep();
  Beep();
  EXPECT_EQ(Render(), "\a");
  EXPECT_EQ(Render(), "");
}

// NO_COLOR, or a terminal without colours: the same text, in the terminal's
// own colours, with no colour or blink asked for.
TEST_F(RenderTest, WithoutColourEveryCellShowsInTheTerminalsOwnColours) {
  for (bool bce : {true, false}) {
    SCOPED_TRACE(bce);
    shown_ = {};
    Emulator fresh;
    fresh.Feed("\x1b[44mblue\x1b[m");  // a background the erase must not keep
    PaintColourfulScreen();
    TermCaps caps;
    caps.bce = bce;
    caps.colour = false;
    std::string out;
    RenderScreen(ConsoleScreen(), TakeScreenEvents(), caps, shown_, out);
    fresh.Feed(out);
    const std::regex sgr("\x1b\\[[0-9;]*m");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), sgr); it != std::sregex_iterator();
         ++it) {
      EXPECT_EQ(it->str(), "\x1b[m");  // a reset, never a colour or blink
    }
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) {
        const VTermScreenCell cell = fresh.At(row, col);
        const uint8_t ch = ConsoleScreen().cells[row - 1][col - 1].ch;
        ASSERT_EQ(fresh.Char(row, col), ch == ' ' ? U' ' : ch) << row << "," << col;
        ASSERT_EQ(Colour(cell.fg, true), -1) << row << "," << col;
        ASSERT_EQ(Colour(cell.bg, false), -1) << row << "," << col;
        ASSERT_FALSE(cell.attrs.blink) << row << "," << col;
      }
    }
    EXPECT_LT(std::count(out.begin(), out.end(), ' '), 200) << "blanks were painted";
  }
}

// The crash path's bytes, made from a state that is not known: a row blanked
// before the terminal is given back.
TEST_F(RenderTest, EraseRowBlanksItAndGiveBackPutsTheCursorBack) {
  ShowKeyLabels(true);
  SetColor(14, 1);
  Locate(10, 63);
  Render();
  EXPECT_EQ(emulator_.Char(25, 1), U'1');
  TerminalView unknown = shown_;
  unknown.sgr = -1;
  unknown.row = 0;
  std::string out;
  RenderEraseRow(kScreenRows, {}, unknown, out);
  RenderGiveBack(ConsoleScreen(), {}, unknown, out);
  emulator_.Feed(out);
  for (int col = 1; col <= kScreenCols; ++col) {
    ASSERT_EQ(emulator_.Char(25, col), U' ') << col;
    ASSERT_EQ(Colour(emulator_.At(25, col).bg, false), -1) << col;
  }
  EXPECT_EQ(emulator_.Cursor().row, 10);
  EXPECT_EQ(emulator_.Cursor().col, 63);

  // A terminal too short to show row 25 gets nothing for it.
  TermCaps short_terminal;
  short_terminal.rows = 24;
  std::string nothing;
  RenderEraseRow(kScreenRows, short_terminal, unknown, nothing);
  EXPECT_EQ(nothing, "");
}

// A terminal that cannot draw is given the typing as text; BS backs up over
// what changed, which is written again, and blanks cover what is left over.
TEST(RenderPlainEchoTest, BytesThatTurnTheShownTypingIntoTheLine) {
  const struct {
    std::string shown, line, bytes;
  } cases[] = {
      {"", "n", "n"},
      {"ye", "yes", "s"},
      {"yes", "yes", ""},  // the cursor moved within the line: nothing to show
      {"ny", "n", "\b \b"},
      {"yes", "", "\b\b\b   \b\b\b"},  // Esc erases the line
      {"abc", "aXbc", "\b\bXbc"},      // inserted
      {"abc", "aXc", "\b\bXc"},        // overwritten
      {"abcd", "acd", "\b\b\bcd \b"},  // deleted within
      {"a", "a\x01", "\xe2\x98\xba"},  // glyphs, never control bytes
  };
  for (const auto& c : cases) {
    std::string out;
    RenderPlainEcho(c.shown, c.line, true, out);
    EXPECT_EQ(out, c.bytes) << c.shown << " -> " << c.line;
  }
  std::string ascii;
  RenderPlainEcho("", "\x01\xe9", false, ascii);
  EXPECT_EQ(ascii, "??");
}

}  // namespace
}  // namespace morv::terminal
