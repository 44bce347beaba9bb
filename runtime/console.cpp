// SPDX-License-Identifier: MIT
#include "console.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "errors.h"

namespace morv {
namespace {

// All console state lives in one value, so StartConsole can reset every part of it with a single
// assignment.
struct ConsoleState {
  ColouredScreen screen;
  ScreenEvents events;
  ConsoleHooks hooks;
  bool cursor_known = false;  // the start position is read only when needed
  // Set by the operations that reach the screen or its cursor through TakeOverCursor, ClearScreen
  // or ShowKeyLabels; redirected output leaves it false.
  bool touched = false;
  bool printer_echo = false;
  // Counts the same scrolls as events.scrolls, but TakeScreenEvents never resets it.
  long scroll_count = 0;
  int out_col = 1;  // column of redirected output
};

ConsoleState g;

// Rows and columns are 1-based and unchecked; callers keep the cursor in range before writing.
Cell& CellAt(int row, int col) { return g.screen.cells[row - 1][col - 1]; }

void BlankRow(int row) {
  for (Cell& cell : g.screen.cells[row - 1]) cell = {' ', g.screen.attr, false};
}

// Copies rows 2 through kWindowRows up by one and blanks the window's last row in the current
// attribute; the row below the window stays as it was.
void ScrollWindow() {
  std::copy(&g.screen.cells[1][0], &g.screen.cells[kWindowRows][0], &g.screen.cells[0][0]);
  BlankRow(kWindowRows);
  ++g.events.scrolls;
  ++g.scroll_count;
}

void ToPrinter(std::string_view bytes) {
  if (g.printer_echo && g.hooks.write_printer) g.hooks.write_printer(bytes);
}

// Fills the last screen row with ten fields of eight cells, each the field number followed by
// blanks, so field 10 reads "10" and six blanks.
void DrawKeyLabels() {
  Cell* cell = g.screen.cells[kScreenRows - 1];
  for (int field = 1; field <= 10; ++field) {
    const std::string number = std::to_string(field);
    for (int i = 0; i < 8; ++i) {
      const char ch = i < static_cast<int>(number.size()) ? number[static_cast<size_t>(i)] : ' ';
      *cell++ = {static_cast<uint8_t>(ch), g.screen.attr, false};
    }
  }
}

// The cursor row and column as the display had them, taken over on first use.
// A cursor found on row 25 counts as row 24, with the window scrolled once.
void TakeOverCursor() {
  g.touched = true;
  if (g.cursor_known) return;
  g.cursor_known = true;
  Position start = g.hooks.start_cursor ? g.hooks.start_cursor() : Position{1, 1};
  g.screen.row = std::clamp(start.row, 1, kScreenRows);
  g.screen.col = std::clamp(start.col, 1, kScreenCols);
  if (g.screen.row == kScreenRows) {
    g.screen.row = kWindowRows;
    ScrollWindow();
  }
}

void LineEnd() {
  g.screen.col = 1;
  // The bottom row counts as the window's last, so a line end there scrolls the window instead of
  // leaving the row below it.
  if (g.screen.row == kScreenRows) g.screen.row = kWindowRows;
  if (g.screen.row < kWindowRows) {
    ++g.screen.row;
  } else {
    ScrollWindow();
  }
}

void PutChar(uint8_t ch) {
  // Wrapping is lazy: after the last column the cursor rests one past the edge, and the line end
  // comes only with the next character, so a text that exactly fills a row leaves no empty row.
  if (g.screen.col > kScreenCols) LineEnd();
  CellAt(g.screen.row, g.screen.col) = {ch, g.screen.attr, false};
  ++g.screen.col;
}

// The line end and characters of the print operations, which printer echo
// also sends.
void PrintLineEnd() {
  ToPrinter("\r\n");
  LineEnd();
}

void PrintChar(uint8_t ch) {
  // The wrap goes through PrintLineEnd so that printer echo also receives its carriage return and
  // line feed.
  if (g.screen.col > kScreenCols) PrintLineEnd();
  ToPrinter(std::string_view(reinterpret_cast<const char*>(&ch), 1));
  PutChar(ch);
}

bool HasControlCode(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 32; });
}

void WriteOnScreen(std::string_view text) {
  int room = kScreenCols + 1 - g.screen.col;
  // The fit rule: a text longer than the room left starts on a new line, unless the cursor already
  // stands at column 1; from column 75, ten characters have room 6 and start on the next row.
  if (static_cast<int>(text.size()) > room && g.screen.col != 1) PrintLineEnd();
  room = kScreenCols + 1 - g.screen.col;
  // Texts that fit and hold no byte below 32 are written as one block; otherwise each byte goes
  // through PrintChar, which wraps at the edge, so 100 characters from column 1 fill a row and go
  // on in the next.
  if (static_cast<int>(text.size()) <= room && !HasControlCode(text)) {
    // Fits: one block into the row's cells.
    ToPrinter(text);
    Cell* cell = &CellAt(g.screen.row, g.screen.col);
    for (char c : text) *cell++ = {static_cast<uint8_t>(c), g.screen.attr, false};
    g.screen.col += static_cast<int>(text.size());
    return;
  }
  for (char c : text) PrintChar(static_cast<uint8_t>(c));
}

void WriteRedirected(std::string_view text) {
  if (g.hooks.write_stdout) g.hooks.write_stdout(text);
}

void WriteToStdout(std::string_view text) {
  // The same fit rule on the redirected column, but nothing wraps: 90 characters from column 1 are
  // written whole and leave out_col at 91.
  if (static_cast<int>(text.size()) > kScreenCols + 1 - g.out_col && g.out_col != 1) {
    RedirectedLineEnd();
  }
  WriteRedirected(text);
  g.out_col += static_cast<int>(text.size());
}

void PrintText(std::string_view text, bool line_end) {
  // Redirected output never takes over the cursor, so the screen and touched stay as they were.
  if (!g.hooks.stdout_is_console) {
    // An empty text writes nothing, so it cannot cause a line end even when the column is past the
    // edge.
    if (!text.empty()) WriteToStdout(text);
    if (line_end) RedirectedLineEnd();
    return;
  }
  TakeOverCursor();
  if (!text.empty()) WriteOnScreen(text);
  if (line_end) PrintLineEnd();
}

void CheckRange(int value, int low, int high) {
  if (value >= low && value <= high) return;
  // The hook does not return; abort ends the program when it is absent. Callers check before
  // changing anything, so a failing call leaves the state as it was.
  if (g.hooks.raise_error) g.hooks.raise_error(kIllegalFunctionCall);
  std::abort();  // an error report never comes back
}

// While key labels show, row 25 is theirs and cannot be located.
int LastLocatableRow() { return g.screen.key_labels ? kWindowRows : kScreenRows; }

void StoreColors(int fg, int bg) {
  g.screen.fg = fg;
  g.screen.bg = bg;
  // Bit 7 is set for foregrounds 16 to 31, bits 4 to 6 hold the background modulo 8, bits 0 to 3
  // the foreground modulo 16: fg 28 on 0 gives 128 | 12 = 140, and background 9 is stored as 1.
  g.screen.attr = static_cast<uint8_t>((fg >= 16 ? 128 : 0) | (bg % 8) << 4 | fg % 16);
}

}  // namespace

void StartConsole(const ConsoleHooks& hooks) {
  // Replaces all state, screen included, with its defaults before keeping the hooks.
  g = ConsoleState{};
  g.hooks = hooks;
}

void ClearScreen() {
  g.touched = true;
  g.cursor_known = true;  // no need to ask where the cursor stood
  for (int row = 1; row <= kScreenRows; ++row) BlankRow(row);
  if (g.screen.key_labels) DrawKeyLabels();
  // The bell count survives the clear; the other events are replaced by one clear in the current
  // attribute.
  g.events = {true, g.screen.attr, 0, g.events.bells};
  g.screen.row = 1;
  g.screen.col = 1;
}

void Locate(int row) {
  CheckRange(row, 1, LastLocatableRow());
  TakeOverCursor();
  g.screen.row = row;
}

void Locate(int row, int col) {
  CheckRange(row, 1, LastLocatableRow());
  CheckRange(col, 1, kScreenCols);
  TakeOverCursor();
  g.screen.row = row;
  g.screen.col = col;
}

void SetColor(int fg) {
  CheckRange(fg, 0, 31);
  StoreColors(fg, g.screen.bg);
}

void SetColor(int fg, int bg) {
  CheckRange(fg, 0, 31);
  CheckRange(bg, 0, 15);
  StoreColors(fg, bg);
}

void PrintTab(int col) {
  // Columns past the edge wrap: 81 gives 1, 90 gives 10, 160 gives 80; zero or less gives 1.
  const int target = col <= 0 ? 1 : (col - 1) % kScreenCols + 1;
  if (!g.hooks.stdout_is_console) {
    // When the output column is past the target a line end comes first; then target minus out_col
    // blanks follow, none when they are equal.
    if (g.out_col > target) RedirectedLineEnd();
    WriteRedirected(std::string(static_cast<size_t>(target - g.out_col), ' '));
    g.out_col = target;
    return;
  }
  TakeOverCursor();
  // The blanks go through PrintChar, so they carry the current colours and reach the printer under
  // echo; a cursor already on the target writes nothing.
  if (g.screen.col > target) PrintLineEnd();
  while (g.screen.col < target) PrintChar(' ');
}

void PrintItem(std::string_view text) { PrintText(text, false); }

void PrintLine(std::string_view text) { PrintText(text, true); }

void SetPrinterEcho(bool on) { g.printer_echo = on; }

bool PrinterEchoOn() { return g.printer_echo; }

void EchoChar(uint8_t ch) {
  TakeOverCursor();
  // PutChar rather than PrintChar: line input's echo never reaches the printer.
  PutChar(ch);
}

void EchoCharToPrinter(uint8_t ch) {
  TakeOverCursor();
  PrintChar(ch);
}

void ConsoleLineEnd() {
  TakeOverCursor();
  PrintLineEnd();
}

void PlaceCursor(int row, int col) {
  // Unlike Locate, this neither takes over the cursor nor sets touched.
  g.screen.row = row;
  g.screen.col = col;
}

long WindowScrollCount() { return g.scroll_count; }

void Beep() { ++g.events.bells; }

void ShowKeyLabels(bool shown) {
  g.touched = true;
  g.screen.key_labels = shown;
  if (shown) {
    DrawKeyLabels();
  } else {
    BlankRow(kScreenRows);
  }
}

void WriteRedirectedText(std::string_view text) {
  WriteRedirected(text);
  // No fit rule here: the text is written whole wherever the column stands.
  g.out_col += static_cast<int>(text.size());
}

void RedirectedLineEnd() {
  WriteRedirected("\r\n");
  g.out_col = 1;
}

void WriteRedirectedEcho(std::string_view bytes, int columns) {
  WriteRedirected(bytes);
  g.out_col += columns;
}

// Every cell becomes foreign, and start_cursor is never asked afterward. A cursor below the window
// gives a line end, so row 25 ends at row 24, column 1, after a scroll.
void ScreenWrittenByCommand(Position cursor) {
  for (auto& row : g.screen.cells) {
    for (Cell& cell : row) cell.foreign = true;
  }
  g.cursor_known = true;
  g.screen.row = std::clamp(cursor.row, 1, kScreenRows);
  g.screen.col = std::clamp(cursor.col, 1, kScreenCols);
  if (g.screen.row > kWindowRows) LineEnd();
}

void ReportTextOnScreen(std::string_view text) {
  TakeOverCursor();
  for (char c : text) {
    if (g.screen.col > kScreenCols) ReportLineEnd(true);
    Cell& cell = CellAt(g.screen.row, g.screen.col);
    // A foreign cell's colours are unknown, so it gets attribute 7; other cells keep theirs,
    // whatever the current colours.
    if (cell.foreign) cell.attr = 7;
    cell.ch = static_cast<uint8_t>(c);
    cell.foreign = false;
    ++g.screen.col;
  }
}

void ReportLineEnd(bool scroll) {
  if (!g.cursor_known) return;  // nothing was drawn; the cursor matters to no one
  g.screen.col = 1;
  if (g.screen.row < kWindowRows) {
    ++g.screen.row;
    return;
  }
  g.screen.row = kWindowRows;
  if (scroll) ScrollWindow();
}

const ColouredScreen& ConsoleScreen() { return g.screen; }

bool ConsoleTouched() { return g.touched; }

ScreenEvents TakeScreenEvents() {
  ScreenEvents events = g.events;
  // Resets every event, bells included; scroll_count is untouched.
  g.events = {};
  return events;
}

}  // namespace morv
