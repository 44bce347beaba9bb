// SPDX-License-Identifier: MIT
// What a screen shows, as the drawing side takes it: 25x80 cells with their
// PC attribute bytes, the cursor, and what changed since the last look.
#pragma once

#include <cstdint>

namespace morv::terminal {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
inline constexpr int kWindowRows = 24;  ///< Rows 1-24 scroll; row 25 never does.

/// One character cell. A foreign cell still shows whatever the terminal
/// showed before the program started; the program never wrote it.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool foreign = true;
};

/// A screen position, both counted from 1.
struct Position {
  int row;
  int col;
};

/// The cells and the cursor (column 81 = past the right edge).
struct Screen {
  Cell cells[kScreenRows][kScreenCols];
  int row = 1;
  int col = 1;
  bool key_labels = false;  ///< Row 25 holds the key labels.
};

/// What changed since the drawing side last looked, so that it can clear and
/// scroll the terminal instead of repainting cell by cell.
struct ScreenEvents {
  bool cleared = false;  ///< The screen was cleared; scrolls below count from then.
  uint8_t clear_attr = 7;
  int scrolls = 0;  ///< Text-window scrolls, in order, after any clear.
  int bells = 0;    ///< Beeps asked for.
};

}  // namespace morv::terminal
