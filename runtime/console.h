// SPDX-License-Identifier: MIT
// The text console: a 25x80 screen model with colours and a cursor, and the
// six output operations. Pure logic: drawing on a terminal is the terminal layer's.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/terminal/screen.h"

namespace morv {

using terminal::Cell;
using terminal::kScreenCols;
using terminal::kScreenRows;
using terminal::kWindowRows;
using terminal::Position;
using terminal::ScreenEvents;

/// The console state: the image the display shows, and the colours.
struct ColouredScreen : terminal::Screen {
  int fg = 7;
  int bg = 0;
  uint8_t attr = 7;
};

/// What the console needs from outside; every member may be left empty.
struct ConsoleHooks {
  bool stdout_is_console = true;
  /// Where the display's cursor stood at start-up; asked once, only when needed.
  Position (*start_cursor)() = nullptr;
  /// Receives the bytes of redirected output.
  void (*write_stdout)(std::string_view bytes) = nullptr;
  /// Receives what printer echo sends to the printer.
  void (*write_printer)(std::string_view bytes) = nullptr;
  /// Reports a run-time error (a value out of range) and never returns.
  void (*raise_error)(int number) = nullptr;
};

/// Starts the console afresh: foreign screen, colours 7 on 0, cursor unknown.
void StartConsole(const ConsoleHooks& hooks);

/// Blanks the screen in the current attribute; cursor to row 1, column 1.
void ClearScreen();
/// Moves the cursor to a row, keeping its column. Error 5 when out of range.
void Locate(int row);
/// Moves the cursor to a row and column. Error 5 when out of range.
void Locate(int row, int col);
/// Sets the foreground, keeping the background. Error 5 when out of range.
void SetColor(int fg);
/// Sets foreground and background. Error 5 when out of range.
void SetColor(int fg, int bg);
/// Writes blanks up to a column, on a new line when the cursor is past it.
void PrintTab(int col);
/// Writes a text, first making a line end when it does not fit on the row.
void PrintItem(std::string_view text);
/// PrintItem, then a line end.
void PrintLine(std::string_view text);

/// Printer echo: while on, what the print operations write on the screen
/// also goes to the printer, with a line feed after each carriage return.
void SetPrinterEcho(bool on);
bool PrinterEchoOn();

// For line input, which echoes through the same rules as output.

/// Writes one character at the cursor (a line end first when past the edge).
void EchoChar(uint8_t ch);
/// Writes one character and sends it to the printer when echo is on.
void EchoCharToPrinter(uint8_t ch);
/// Makes a line end, which printer echo also sends.
void ConsoleLineEnd();
/// Puts the cursor on a cell without checks.
void PlaceCursor(int row, int col);
/// How often the text window has scrolled since start-up.
long WindowScrollCount();
/// Asks for the beep.
void Beep();
/// Shows or removes the key-label line on row 25; the cursor stays.
void ShowKeyLabels(bool shown);
/// Writes redirected output as it is, counting its output column.
void WriteRedirectedText(std::string_view text);
/// A line end on redirected output.
void RedirectedLineEnd();
/// Writes the plain echo of typing to redirected output, which backs up
/// over its own text: the output column moves by `columns`, less than 0 too.
void WriteRedirectedEcho(std::string_view bytes, int columns);

/// A command has written on the terminal: the screen is no longer known,
/// and its cursor, as read back, becomes the print position; a cursor below
/// the text window makes a line end there first.
void ScreenWrittenByCommand(Position cursor);

/// The frame's report writes on the screen like the system's own output:
/// characters at the cursor in the colours the cells have, wrapping at the edge.
void ReportTextOnScreen(std::string_view text);
/// A report's line end: next row, column 1; rows 24 and 25 give row 24, and
/// the text window scrolls when `scroll` says the report is on the screen.
void ReportLineEnd(bool scroll);

/// The console state, for drawing and for tests.
const ColouredScreen& ConsoleScreen();
/// True once an operation changed the screen or its cursor.
bool ConsoleTouched();
/// Returns the events since the last call and forgets them.
ScreenEvents TakeScreenEvents();

}  // namespace morv
