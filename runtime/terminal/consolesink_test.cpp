// SPDX-License-Identifier: MIT
#include "consolesink.h"

#include <gtest/gtest.h>

#include <string>

#include "cp437.h"
#include "render.h"

namespace morv::terminal {
namespace {

// Every character and attribute somewhere on the screen.
Screen Patterned(int seed) {
  Screen screen;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      // Each cell's n grows by one along the screen, so the characters run through all 256 codes;
      // the attribute mixes in the row so attributes vary too.
      const int n = row * kScreenCols + col + seed;
      screen.cells[row][col] =
          Cell{static_cast<uint8_t>(n % 256), static_cast<uint8_t>((n * 7 + row) % 256), false};
    }
  }
  // The cursor position is 1-based: 12, 40 arrives as 11, 39.
  screen.row = 12;
  screen.col = 40;
  return screen;
}

void ExpectSame(const ConsoleSink& sink, const Screen& screen) {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      const Cell& cell = screen.cells[row][col];
      const ConsoleCell& shown = sink.At(row, col);
      // A blank shows only its background, so only that need arrive.
      const bool blank = cell.ch == ' ' || cell.ch == 0;
      // A blank shows only its background bits (0x70); other cells must match the whole byte,
      // blink and bright included.
      const int shows = blank ? 0x70 : 0xFF;
      ASSERT_EQ(shown.attr & shows, cell.attr & shows) << "row " << row + 1 << " col " << col + 1;
      if (!blank) {
        // The console's UTF-16 unit is mapped back to the PC code it draws.
        ASSERT_EQ(PcCodeForGlyph(shown.ch), cell.ch) << "row " << row + 1 << " col " << col + 1;
      }
    }
  }
}

// What the renderer sends for a frame, as it would reach the console.
class SinkTest : public ::testing::Test {
 protected:
  std::string Frame(const Screen& screen, const ScreenEvents& events, CursorMark mark) {
    std::string out;
    // caps_ and shown_ persist across calls, so each frame is rendered against the view the
    // previous one left.
    RenderScreen(screen, events, caps_, shown_, out);
    RenderCursor(screen, mark, caps_, shown_, out);
    return out;
  }
  TermCaps caps_;
  TerminalView shown_;
  ConsoleSink sink_;
};

TEST_F(SinkTest, RenderedFramesArriveCellForCellWhateverTheWritesSplit) {
  const Screen first = Patterned(0);
  ScreenEvents cleared;
  cleared.cleared = true;
  sink_.Write(Frame(first, cleared, CursorMark::kUnderline));
  ExpectSame(sink_, first);
  EXPECT_EQ(sink_.CursorRow(), 11);
  EXPECT_EQ(sink_.CursorCol(), 39);
  EXPECT_TRUE(sink_.CursorVisible());
  EXPECT_EQ(sink_.Shape(), CursorShape::kUnderline);

  // The text window scrolled three rows, then some cells changed; the bytes
  // arrive one write each.
  Screen second = first;
  // Window rows move up three; the three rows freed at the bottom become blanks in 0x1E.
  for (int row = 0; row < kWindowRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      second.cells[row][col] =
          row + 3 < kWindowRows ? first.cells[row + 3][col] : Cell{' ', 0x1E, false};
    }
  }
  // One change at a window row's last column and one on the bottom row below the window.
  second.cells[4][79] = Cell{0xDB, 0x8C, false};
  second.cells[24][0] = Cell{'K', 0x70, false};
  // The bottom-right corner, 25, 80, arrives as 24, 79.
  second.row = 25;
  second.col = 80;
  ScreenEvents scrolled;
  scrolled.scrolls = 3;
  // One byte per write splits every sequence and character at each possible point.
  for (char c : Frame(second, scrolled, CursorMark::kBlock)) sink_.Write(std::string(1, c));
  ExpectSame(sink_, second);
  EXPECT_EQ(sink_.CursorRow(), 24);
  EXPECT_EQ(sink_.CursorCol(), 79);
  EXPECT_EQ(sink_.Shape(), CursorShape::kBlock);

  sink_.Write(Frame(second, {}, CursorMark::kHidden));
  EXPECT_FALSE(sink_.CursorVisible());
}

TEST_F(SinkTest, TheGiveBackLeavesTheConsolesOwnColoursAndCursor) {
  ConsoleSink sink(0x1F);  // the user's console: white on blue
  const Screen screen = Patterned(5);
  ScreenEvents cleared;
  cleared.cleared = true;
  std::string out = Frame(screen, cleared, CursorMark::kBlock);
  // Set before the give-back so that it restores the console's own cursor shape.
  caps_.shape_reset = "\x1b[0 q";
  RenderGiveBack(screen, caps_, shown_, out);
  sink.Write(out);
  ExpectSame(sink, screen);
  EXPECT_TRUE(sink.CursorVisible());
  EXPECT_EQ(sink.Shape(), CursorShape::kAsFound);
  sink.Write("\x1b[2K");  // what comes next is in the console's colours
  // A line erase after the give-back fills with 0x1F, the colours the console was found with.
  EXPECT_EQ(sink.At(sink.CursorRow(), 0), (ConsoleCell{u' ', 0x1F}));
}

TEST(ConsoleSinkTest, AnswersTheKeyboardsQuestionsAsATerminal) {
  struct Case {
    const char* before;
    const char* question;
    const char* answer;
  };
  const Case cases[] = {
      {"", "\x1b[?u", "\x1b[?0u"},
      {"\x1b[>27u", "\x1b[?u", "\x1b[?27u"},
      {"\x1b[>27u\x1b[<u", "\x1b[?u", "\x1b[?0u"},
      {"", "\x1b[c", "\x1b[?62;22c"},
      {"", "\x1b[?7$p", "\x1b[?7;1$y"},
      {"\x1b[?7l", "\x1b[?7$p", "\x1b[?7;2$y"},
      {"", "\x1b[?1036$p", "\x1b[?1036;2$y"},
      {"\x1b[?1036h", "\x1b[?1036$p", "\x1b[?1036;1$y"},
      {"", "\x1b[?2004$p", "\x1b[?2004;0$y"},
      {"", "\x1bP$q q\x1b\\", "\x1bP1$r0 q\x1b\\"},
      {"\x1b[3 q", "\x1bP$q q\x1b\\", "\x1bP1$r3 q\x1b\\"},
      {"", "\x1bP$qm\x1b\\", "\x1bP0$r\x1b\\"},
      {"\x1b[5;9H", "\x1b[6n", "\x1b[5;9R"},
      {"\x1b[99;99H", "\x1b[6n", "\x1b[25;80R"},
  };
  for (const Case& c : cases) {
    ConsoleSink sink;
    sink.Write(c.before);
    // The setup alone must produce no answer.
    EXPECT_EQ(sink.TakeAnswers(), "") << c.before;
    sink.Write(c.question);
    EXPECT_EQ(sink.TakeAnswers(), c.answer) << c.before << " then " << c.question;
  }
}

TEST(ConsoleSinkTest, TextControlsAndBrokenSequences) {
  ConsoleSink sink;
  // "ab" is written, CR returns, "c" overwrites 'a', the bell is counted; then X lands in column
  // 79 and Z overwrites Y in column 80.
  sink.Write("\x1b[?7lab\rc\a\x1b[1;79HXYZ");  // autowrap off: the last column is overwritten
  EXPECT_EQ(sink.At(0, 0).ch, u'c');
  EXPECT_EQ(sink.At(0, 1).ch, u'b');
  EXPECT_EQ(sink.At(0, 78).ch, u'X');
  EXPECT_EQ(sink.At(0, 79).ch, u'Z');
  EXPECT_EQ(sink.TakeBells(), 1);
  // Q fills the last column and leaves a wrap pending, so R starts row 2.
  sink.Write("\x1b[?7h\x1b[1;80HQR");  // autowrap on: R goes to the next row
  EXPECT_EQ(sink.At(0, 79).ch, u'Q');
  EXPECT_EQ(sink.At(1, 0).ch, u'R');
  // CAN abandons "\x1b[31", so 'd' keeps attribute 7; C3 A9 is é, and FF, which cannot start a
  // character, becomes U+FFFD.
  sink.Write(
      "\x1b[3;1H\x1b[31\x18"
      "d\xc3\xa9\xff");  // CAN ends a sequence; a bad byte shows as U+FFFD
  EXPECT_EQ(sink.At(2, 0), (ConsoleCell{u'd', 7}));
  EXPECT_EQ(sink.At(2, 1).ch, u'\u00e9');
  EXPECT_EQ(sink.At(2, 2).ch, u'\ufffd');
  // Rows 1-3 were written; the second call finds nothing because the first cleared the marks.
  EXPECT_EQ(sink.TakeChangedRows(), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(sink.TakeChangedRows().empty());
}

}  // namespace
}  // namespace morv::terminal
