// SPDX-License-Identifier: MIT
#include "console.h"

#include <functional>
#include <string>

#include "errors.h"
#include "testing/run_time_test.h"

namespace morv {
namespace {

// The hooks are plain function pointers, so what they receive is kept in globals that StartWith
// clears.
std::string g_stdout;
std::string g_printer;
Position g_start{1, 1};
int g_start_asked = 0;

// Counts its calls so tests can check that the start position is asked once, and only when needed.
Position FakeStart() {
  ++g_start_asked;
  return g_start;
}

void CaptureStdout(std::string_view bytes) { g_stdout += bytes; }
void CapturePrinter(std::string_view bytes) { g_printer += bytes; }

class ConsoleTest : public CatchRunTimeErrors {
 protected:
  void StartWith(bool stdout_is_console, Position start = {1, 1}) {
    g_stdout.clear();
    g_printer.clear();
    g_start = start;
    g_start_asked = 0;
    StartConsole({stdout_is_console, FakeStart, CaptureStdout, CapturePrinter, RaiseError});
  }
  // Each test begins on a cleared screen with the cursor at row 1, column 1, so the start position
  // is never asked there.
  void SetUp() override {
    CatchRunTimeErrors::SetUp();
    StartWith(true);
    ClearScreen();
  }
  static std::string RowText(int row, int from = 1, int to = kScreenCols) {
    std::string text;
    for (int col = from; col <= to; ++col) text += static_cast<char>(At(row, col).ch);
    return text;
  }
  static const Cell& At(int row, int col) { return ConsoleScreen().cells[row - 1][col - 1]; }
  static Position Cursor() { return {ConsoleScreen().row, ConsoleScreen().col}; }
};

#define EXPECT_CURSOR(r, c)            \
  do {                                 \
    EXPECT_EQ(ConsoleScreen().row, r); \
    EXPECT_EQ(ConsoleScreen().col, c); \
  } while (0)

TEST_F(ConsoleTest, FitRuleMovesOnlyTextsThatDoNotFit) {
  struct Case {
    int start_col;
    int length;
    int row_after, col_after;  // cursor after PrintItem
    int first_col;             // where the text begins
    int first_row;
  };
  // From 75, ten characters have room 6, so a line end comes first and the text fills row 6 to
  // column 10. From 71 they fit exactly and the cursor rests at 81. From column 1 a longer text
  // wraps instead of moving.
  const Case cases[] = {
      {75, 10, 6, 11, 1, 6},   // does not fit: line end first
      {71, 10, 5, 81, 71, 5},  // fits exactly: stays, cursor past the edge
      {1, 80, 5, 81, 1, 5},    // a full row
      {1, 100, 6, 21, 1, 5},   // from column 1 it wraps instead
      {81, 1, 6, 2, 1, 6},     // past the edge: room 0
  };
  for (const Case& c : cases) {
    ClearScreen();
    // Column 81 cannot be located, so it is reached by printing one character at column 80.
    Locate(5, c.start_col == 81 ? 80 : c.start_col);
    if (c.start_col == 81) PrintItem("x");
    PrintItem(std::string(static_cast<size_t>(c.length), 'a'));
    // One number names the failing case: start column times 1000 plus length.
    SCOPED_TRACE(c.start_col * 1000 + c.length);
    EXPECT_CURSOR(c.row_after, c.col_after);
    EXPECT_EQ(At(c.first_row, c.first_col).ch, 'a');
    // A blank before the first character shows the text did not start earlier.
    if (c.first_col > 1) {
      EXPECT_EQ(At(c.first_row, c.first_col - 1).ch, ' ');
    }
  }
}

TEST_F(ConsoleTest, HundredCharactersWrapWithoutLineEndBefore) {
  Locate(3, 1);
  PrintItem(std::string(80, 'a') + std::string(20, 'b'));
  EXPECT_EQ(RowText(3), std::string(80, 'a'));
  EXPECT_EQ(RowText(4, 1, 21), std::string(20, 'b') + " ");
  EXPECT_CURSOR(4, 21);
}

TEST_F(ConsoleTest, LineAfterFullRowLeavesNoEmptyRow) {
  PrintLine(std::string(80, 'x'));
  EXPECT_CURSOR(2, 1);
  PrintLine("next");
  EXPECT_EQ(RowText(2, 1, 4), "next");
}

TEST_F(ConsoleTest, EmptyTextChangesNothingEvenPastTheEdge) {
  Locate(7, 80);
  PrintItem("z");
  PrintItem("");
  EXPECT_CURSOR(7, 81);
  PrintLine("");
  EXPECT_CURSOR(8, 1);
}

TEST_F(ConsoleTest, PrintTabTargets) {
  struct Case {
    int start_col;
    int tab;
    int row_after, col_after;
    bool writes_blanks;
  };
  // Targets wrap at 80, so 90 gives 10 and 160 gives 80, and zero or less gives 1. From 5, tab 1
  // moves to a new line and writes nothing; from 30, tab 20 makes a line end and 19 blanks; from
  // 81, tab 80 makes a line end and 79 blanks.
  const Case cases[] = {
      {5, 0, 6, 1, false},   {5, 1, 6, 1, false},   {5, 81, 6, 1, false},
      {1, 90, 5, 10, true},  {1, -7, 5, 1, false},  {10, 10, 5, 10, false},
      {30, 20, 6, 20, true}, {81, 80, 6, 80, true}, {1, 160, 5, 80, true},
  };
  for (const Case& c : cases) {
    // Clearing in 7 on 1 and then writing in 11 on 0 tells written blanks, attribute 11, from
    // cleared cells, attribute 23.
    SetColor(7, 1);
    ClearScreen();
    SetColor(11, 0);
    Locate(5, c.start_col == 81 ? 80 : c.start_col);
    if (c.start_col == 81) PrintItem("x");
    PrintTab(c.tab);
    SCOPED_TRACE(c.start_col * 1000 + c.tab);
    EXPECT_CURSOR(c.row_after, c.col_after);
    // The blanks are written: they carry the colours in force.
    if (c.col_after > 1) {
      EXPECT_EQ(At(c.row_after, c.col_after - 1).attr, c.writes_blanks ? 11 : 7 | 1 << 4);
    }
    EXPECT_EQ(At(c.row_after, c.col_after).attr, 7 | 1 << 4);
  }
}

TEST_F(ConsoleTest, LineEndScrollsTheWindowAndKeepsRow25) {
  Locate(25, 1);
  PrintItem("bottom");
  Locate(1, 1);
  PrintItem("top");
  Locate(2, 1);
  PrintItem("second");
  SetColor(7, 4);
  Locate(24, 1);
  // The line end from row 24 scrolls rows 2 to 24 up: top drops off, second reaches row 1, last
  // reaches row 23, and row 25 keeps bottom.
  PrintLine("last");
  EXPECT_CURSOR(24, 1);
  EXPECT_EQ(RowText(1, 1, 6), "second");
  EXPECT_EQ(RowText(23, 1, 4), "last");
  EXPECT_EQ(RowText(24), std::string(80, ' '));
  EXPECT_EQ(At(24, 40).attr, 7 | 4 << 4);  // blanked in the current attribute
  EXPECT_EQ(RowText(25, 1, 6), "bottom");
  EXPECT_EQ(TakeScreenEvents().scrolls, 1);

  // A second line end, from row 25, scrolls again and moves last to row 22.
  Locate(25, 1);
  PrintLine("");  // row 25 counts as row 24
  EXPECT_CURSOR(24, 1);
  EXPECT_EQ(RowText(22, 1, 4), "last");
  EXPECT_EQ(RowText(25, 1, 6), "bottom");
}

TEST_F(ConsoleTest, ClearScreenUsesCurrentColoursAndSetColorChangesNoCell) {
  SetColor(14, 1);
  ClearScreen();
  for (int row : {1, 12, 25}) {
    for (int col : {1, 80}) EXPECT_EQ(At(row, col).attr, 14 | 1 << 4);
  }
  // 29 is at least 16, so bit 7 is set and the low bits hold 29 modulo 16, which is 13.
  SetColor(29);
  EXPECT_EQ(At(1, 1).attr, 14 | 1 << 4);
  EXPECT_EQ(ConsoleScreen().attr, 128 | 1 << 4 | 13);  // background kept
  SetColor(12, 9);
  EXPECT_EQ(ConsoleScreen().attr, 1 << 4 | 12);  // 9 shows as 1
  // 28 gives bit 7, which is 128, plus 12.
  SetColor(28, 0);
  EXPECT_EQ(ConsoleScreen().attr, 140);
}

TEST_F(ConsoleTest, OutOfRangeArgumentsRaiseFiveAndChangeNothing) {
  Locate(10, 18);
  SetColor(11, 2);
  const ColouredScreen before = ConsoleScreen();
  // Each call fails its range check before any state is touched, so the cursor and attribute still
  // match the snapshot.
  const std::function<void()> calls[] = {
      [] { Locate(0); },      [] { Locate(26); },       [] { Locate(10, 0); },
      [] { Locate(10, 81); }, [] { Locate(-1, 5); },    [] { Locate(256); },
      [] { SetColor(32); },   [] { SetColor(14, 16); }, [] { SetColor(-1); },
  };
  for (const auto& call : calls) EXPECT_EQ(ErrorRaisedBy(call), kIllegalFunctionCall);
  EXPECT_EQ(ConsoleScreen().row, before.row);
  EXPECT_EQ(ConsoleScreen().col, before.col);
  EXPECT_EQ(ConsoleScreen().attr, before.attr);
  // With no key labels shown, row 25 is allowed and raises nothing.
  EXPECT_EQ(ErrorRaisedBy([] { Locate(25, 1); }), 0);
}

TEST_F(ConsoleTest, LocateThenTabStartsTextThere) {
  // Locate(10) keeps column 1, and the tab writes 17 blanks to reach column 18.
  Locate(10);
  PrintTab(18);
  PrintItem("text");
  EXPECT_EQ(RowText(10, 18, 21), "text");
}

TEST_F(ConsoleTest, ControlCodesAreStoredNotObeyed) {
  // Bytes below 32 skip the block write but are still stored one per cell; the cursor moves by
  // their count and nothing else.
  PrintItem("a\r\nb");
  EXPECT_EQ(RowText(1, 1, 4), "a\r\nb");
  EXPECT_CURSOR(1, 5);
}

TEST_F(ConsoleTest, StartTakesOverTheScreenWhereTheCursorStood) {
  // Starting afresh asks nothing; the first print takes over the cursor at row 7, column 33.
  StartWith(true, {7, 33});
  EXPECT_EQ(g_start_asked, 0);  // asked only when needed
  PrintItem("hi");
  EXPECT_EQ(g_start_asked, 1);
  EXPECT_EQ(RowText(7, 33, 34), "hi");
  EXPECT_TRUE(At(7, 32).foreign);  // the rest is what the terminal showed
  EXPECT_FALSE(At(7, 33).foreign);

  StartWith(true, {25, 5});  // row 25 counts as 24, after one scroll
  // The x lands at column 5 of row 24, leaving the cursor at 6.
  PrintItem("x");
  EXPECT_CURSOR(24, 6);
  EXPECT_EQ(TakeScreenEvents().scrolls, 1);

  StartWith(true, {25, 5});  // a clear first needs no position at all
  ClearScreen();
  EXPECT_EQ(g_start_asked, 0);
  EXPECT_EQ(TakeScreenEvents().scrolls, 0);
}

TEST_F(ConsoleTest, RedirectedOutputCountsItsOwnColumns) {
  // Trace: tab 10 writes 9 blanks; abc reaches column 13; tab 5 is left of it, so CR LF and 4
  // blanks; 77 exceeds room 76, so CR LF, the text and its line end; 90 y's go out whole, leaving
  // column 91, where z no longer fits.
  StartWith(false);
  PrintTab(10);
  PrintItem("abc");
  PrintTab(5);                      // left of the output column: line end first
  PrintLine(std::string(77, 'x'));  // 77 > 81 - 5: line end first
  PrintItem(std::string(90, 'y'));  // from column 1: no limit of 80
  PrintItem("z");                   // column 91: does not fit
  EXPECT_EQ(g_stdout, std::string(9, ' ') + "abc\r\n    \r\n" + std::string(77, 'x') + "\r\n" +
                          std::string(90, 'y') + "\r\nz");
  EXPECT_FALSE(ConsoleTouched());  // nothing went to the screen
  // StartWith reset the state after SetUp's clear and no screen operation followed, so the cell is
  // still foreign.
  EXPECT_EQ(At(1, 1).foreign, true);
}

TEST_F(ConsoleTest, PrinterEchoGetsWhatThePrintOperationsWrite) {
  // Echo is still off, so this line is not printed.
  PrintLine("off");
  SetPrinterEcho(true);
  Locate(3, 1);
  // From column 1, tab 4 prints three blanks; ab leaves column 6, where 76 characters have only
  // room 75.
  PrintTab(4);
  PrintItem("ab");
  PrintLine(std::string(76, 'c'));  // does not fit: a line end first
  EchoChar('e');                    // line input's echo is not printed
  SetPrinterEcho(false);
  PrintLine("off again");
  EXPECT_EQ(g_printer, "   ab\r\n" + std::string(76, 'c') + "\r\n");
}

TEST_F(ConsoleTest, ReportLineEndMovesTheCursorWithoutScrollingTheModel) {
  // Without scrolling the model, rows 24 and 25 both end on row 24, and a row above moves down by
  // one.
  Locate(24, 5);
  ReportLineEnd(false);
  EXPECT_CURSOR(24, 1);
  EXPECT_EQ(TakeScreenEvents().scrolls, 0);
  Locate(25, 5);
  ReportLineEnd(false);
  EXPECT_CURSOR(24, 1);
  Locate(3, 5);
  ReportLineEnd(false);
  EXPECT_CURSOR(4, 1);
}

TEST_F(ConsoleTest, ReportOnScreenKeepsCellColours) {
  // Cells cleared in 7 on 2 keep those colours under the report rather than the current 14 on 0;
  // with scroll, the report line rises to row 23.
  SetColor(7, 2);
  ClearScreen();
  SetColor(14, 0);
  Locate(24, 1);
  ReportTextOnScreen("Disk full");
  EXPECT_EQ(RowText(24, 1, 9), "Disk full");
  EXPECT_EQ(At(24, 1).attr, 7 | 2 << 4);
  ReportLineEnd(true);  // on the screen the system's output scrolls
  EXPECT_EQ(RowText(23, 1, 9), "Disk full");
  EXPECT_CURSOR(24, 1);
}

}  // namespace
}  // namespace morv
