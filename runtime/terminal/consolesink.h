// SPDX-License-Identifier: MIT
// The Windows console as the terminal the run-time draws on: it reads the
// sequences the renderer writes (cursor position, erase, scroll region, SGR
// colours, cursor visibility and shape, the keyboard protocol's push and
// pop) into a 25x80 image of PC cells, and answers the questions the
// keyboard asks, as a terminal would. Pure logic: the console module puts
// the image on the screen buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen.h"

namespace morv::terminal {

/// A cell as the console's screen buffer holds it: a UTF-16 unit and the
/// PC attribute byte, which is the console's own attribute layout.
struct ConsoleCell {
  char16_t ch = u' ';
  uint16_t attr = 7;
  bool operator==(const ConsoleCell&) const = default;
};

/// The cursor's look: as the console had it, or the PC's two shapes.
enum class CursorShape : uint8_t { kAsFound, kUnderline, kBlock };

/// What gives the console its cursor shape as found (DECSCUSR 0): the
/// console's entry for terminfo's Se.
inline constexpr char kShapeAsFound[] = "\x1b[0 q";

class ConsoleSink {
 public:
  /// `found_attr`: the console's colours when the run began, which a
  /// colour reset gives back.
  explicit ConsoleSink(uint16_t found_attr = 7);

  /// Applies what the run-time wrote; a sequence may end in a later write.
  void Write(std::string_view bytes);
  /// Tells where the console's cursor is now (a command may have moved it).
  void SyncCursor(int row, int col);
  /// Puts a row of cells as the screen buffer holds them.
  void SetRow(int row, const std::vector<ConsoleCell>& cells);

  const ConsoleCell& At(int row, int col) const { return cells_[Index(row, col)]; }
  /// Rows changed since the last TakeChangedRows, top to bottom.
  std::vector<int> TakeChangedRows();
  /// The answers to questions asked since the last call, as a terminal sends them.
  std::string TakeAnswers();
  /// Bells rung since the last call.
  int TakeBells();

  int CursorRow() const { return row_; }  ///< 0-based
  int CursorCol() const { return col_; }  ///< 0-based
  bool CursorVisible() const { return cursor_visible_; }
  CursorShape Shape() const { return shape_; }
  /// Whether every key is to be reported (the keyboard protocol pushed).
  bool FullKeyReports() const { return !key_flags_.empty() && key_flags_.back() != 0; }
  /// The keyboard protocol's flags in force (0: legacy keys).
  int KeyFlags() const { return key_flags_.empty() ? 0 : key_flags_.back(); }

 private:
  enum class State : uint8_t { kText, kEscape, kCsi, kDcs, kDcsEscape };

  static size_t Index(int row, int col) {
    return static_cast<size_t>(row) * kScreenCols + static_cast<size_t>(col);
  }
  void Text(char c);
  void Put(char32_t code_point);
  void LineFeed();
  void Csi(char final);
  void Sgr(const std::vector<int>& numbers);
  void PrivateMode(int mode, bool set);
  void Dcs();
  void EraseRows(int first, int last);
  void Touch(int row);

  std::array<ConsoleCell, static_cast<size_t>(kScreenRows) * kScreenCols> cells_;
  std::array<bool, kScreenRows> changed_{};
  uint16_t found_attr_;
  uint16_t attr_;
  int row_ = 0;
  int col_ = 0;
  int top_ = 0;
  int bottom_ = kScreenRows - 1;
  bool cursor_visible_ = true;
  bool autowrap_ = true;
  bool wrap_pending_ = false;  // the last column written with autowrap on
  bool alt_escape_ = false;
  int shape_number_ = 0;
  CursorShape shape_ = CursorShape::kAsFound;
  std::vector<int> key_flags_;
  State state_ = State::kText;
  std::string sequence_;  // the parameters of a CSI or the body of a DCS
  std::string utf8_;      // a character's bytes so far
  std::string answers_;
  int bells_ = 0;
};

}  // namespace morv::terminal
