// SPDX-License-Identifier: MIT
// The screen as a real terminal emulator (libvterm) shows what a program
// wrote: the text and colours of each cell, and the cursor.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct VTerm;

namespace term_test {

/// Colour value of a cell that uses the emulator's default colour.
inline constexpr int kDefaultColor = -1;
/// Colour value of a cell set by direct RGB (SGR 38;2 / 48;2), not a palette.
inline constexpr int kDirectColor = -2;

/// One cell of the emulated screen; palette indexes 0..15 are in ANSI order.
struct Cell {
  /// UTF-8 of the cell: " " when empty, "" for the right half of a wide char.
  std::string text;
  /// Foreground: kDefaultColor, palette index 0..255, or kDirectColor.
  int fg = kDefaultColor;
  /// Background: kDefaultColor, palette index 0..255, or kDirectColor.
  int bg = kDefaultColor;
  /// SGR 5.
  bool blink = false;
  /// SGR 1; the emulator does not brighten bold colours, so fg stays as set.
  bool bold = false;
  /// SGR 7; fg/bg are reported as set, not swapped.
  bool reverse = false;
};

/// The emulator's screen, fed with a program's output. What the emulator
/// answers to the program's queries goes to `answer`.
class EmulatorScreen {
 public:
  /// Throws std::invalid_argument for a size a terminal cannot have.
  EmulatorScreen(int rows, int cols, std::function<void(std::string_view)> answer);
  ~EmulatorScreen();
  // The emulator's callbacks hold its address.
  EmulatorScreen(const EmulatorScreen&) = delete;
  EmulatorScreen& operator=(const EmulatorScreen&) = delete;

  /// Takes bytes as the terminal's input.
  void Feed(std::string_view bytes);
  /// Changes the size of the screen.
  void Resize(int rows, int cols);

  /// Text of 1-based row across all columns, trailing blanks kept.
  std::string RowText(int row) const;
  /// Every row, trailing blanks trimmed, joined by '\n' (for diagnostics).
  std::string ScreenText() const;
  /// Cell at 1-based row and column.
  Cell CellAt(int row, int col) const;
  /// 1-based cursor row.
  int CursorRow() const;
  /// 1-based cursor column.
  int CursorCol() const;
  /// DECTCEM state as tracked by the emulator.
  bool CursorVisible() const { return cursor_visible_; }
  /// Throws std::out_of_range for a position off the screen.
  void CheckPosition(int row, int col) const;

 private:
  struct VTermDeleter {
    void operator()(VTerm* vt) const;
  };
  friend struct EmulatorCallbacks;

  int rows_;
  int cols_;
  std::function<void(std::string_view)> answer_;
  std::unique_ptr<VTerm, VTermDeleter> vt_;
  bool cursor_visible_ = true;
};

}  // namespace term_test
