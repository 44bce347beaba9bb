// SPDX-License-Identifier: MIT
#include "lineedit.h"

#include <algorithm>

#include "console.h"

namespace morv {
namespace {

struct EditState {
  std::string line;
  size_t pos = 0;
  bool insert = false;
  bool echo = true;
  // The field's first cell, and the row where its second row of cells
  // starts. The field keeps no fixed place: it follows the text window when
  // it scrolls, counted from the window's scroll count. Row 25 does not
  // scroll, so a field begun there keeps its first row and goes on in the
  // window.
  int first_row = 1;
  int start_col = 1;
  int next_row = 2;
  long scrolls_seen = 0;
  size_t shown_length = 0;  // cells of the field that show the echo
};

EditState g;

bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void FollowScrolls() {
  const int scrolled = static_cast<int>(WindowScrollCount() - g.scrolls_seen);
  g.scrolls_seen = WindowScrollCount();
  if (g.first_row <= kWindowRows) g.first_row -= scrolled;
  g.next_row -= scrolled;
}

// Which of the field's rows holds `pos`, counted from 0.
size_t FieldRowOf(size_t pos) { return (static_cast<size_t>(g.start_col - 1) + pos) / kScreenCols; }

Position CellOf(size_t pos) {
  const size_t field_row = FieldRowOf(pos);
  const int row = field_row == 0 ? g.first_row : g.next_row + static_cast<int>(field_row) - 1;
  const size_t col = (static_cast<size_t>(g.start_col - 1) + pos) % kScreenCols + 1;
  return {row, static_cast<int>(col)};
}

uint8_t CharAt(size_t pos) { return pos < g.line.size() ? static_cast<uint8_t>(g.line[pos]) : ' '; }

// Writes the character of `pos` (a blank behind the line) on its cell. A
// row of the field below the window is made by a line end, which scrolls.
void ShowAt(size_t pos) {
  const Position cell = CellOf(pos);
  if (FieldRowOf(pos) > 0 && cell.row > kWindowRows) {
    PlaceCursor(kWindowRows, kScreenCols + 1);
    EchoChar(CharAt(pos));
    FollowScrolls();
    return;
  }
  PlaceCursor(cell.row, cell.col);
  EchoChar(CharAt(pos));
}

// The cursor goes on the cell of the edit position. It never rests past
// the right edge: when the edit position starts a row, the character there
// (a blank at the end of the line) is written first, scrolling if need be.
void PlaceCursorAtEditPosition() {
  if (g.pos > 0 && CellOf(g.pos).col == 1) ShowAt(g.pos);
  const Position cell = CellOf(g.pos);
  PlaceCursor(cell.row, cell.col);
}

// Shows the line from `from` on, blanks what an earlier, longer line left,
// and puts the cursor back on the edit position.
void Redraw(size_t from) {
  if (!g.echo) return;
  const size_t end = std::max(g.line.size(), g.shown_length);
  for (size_t pos = from; pos < end; ++pos) ShowAt(pos);
  g.shown_length = g.line.size();
  PlaceCursorAtEditPosition();
}

// Enters `count` copies of `ch` at the edit position, all or none.
void Enter(uint8_t ch, size_t count) {
  const size_t after = g.insert ? g.line.size() + count : std::max(g.line.size(), g.pos + count);
  if (after > kMaxLineLength) {
    Beep();
    return;
  }
  const size_t from = g.pos;
  if (g.insert) {
    g.line.insert(g.pos, count, static_cast<char>(ch));
  } else {
    g.line.replace(g.pos, std::min(count, g.line.size() - g.pos), count, static_cast<char>(ch));
  }
  g.pos += count;
  Redraw(from);
}

void MoveTo(size_t pos) {
  g.pos = pos;
  if (g.echo) PlaceCursorAtEditPosition();
}

void Erase(size_t pos) {
  g.line.erase(pos, 1);
  Redraw(pos);
}

void Backspace() {
  if (g.pos > 0) {
    --g.pos;
    Erase(g.pos);
  } else if (!g.line.empty()) {
    Erase(0);
  }
}

void Right() {
  if (g.pos < g.line.size()) {
    MoveTo(g.pos + 1);
  } else {
    Enter(' ', 1);
  }
}

void WordRight() {
  size_t pos = g.pos;
  while (pos < g.line.size() && IsWordChar(g.line[pos])) ++pos;
  while (pos < g.line.size() && !IsWordChar(g.line[pos])) ++pos;
  MoveTo(pos);
}

void WordLeft() {
  size_t pos = g.pos;
  while (pos > 0 && !IsWordChar(g.line[pos - 1])) --pos;
  while (pos > 0 && IsWordChar(g.line[pos - 1])) --pos;
  MoveTo(pos);
}

void DeleteToEnd() {
  g.line.resize(g.pos);
  Redraw(g.pos);
}

void EraseLine() {
  g.line.clear();
  g.pos = 0;
  Redraw(0);
}

void Tab() { Enter(' ', 8 - g.pos % 8); }

void Left() {
  if (g.pos > 0) MoveTo(g.pos - 1);
}

void DeleteUnderCursor() {
  if (g.pos < g.line.size()) Erase(g.pos);
}

void Home() { MoveTo(0); }
void End() { MoveTo(g.line.size()); }
void ToggleInsert() { g.insert = !g.insert; }
void ToggleKeyLabels() { ShowKeyLabels(!ConsoleScreen().key_labels); }
void Nothing() {}

// What a key does to the line, as one step of the editor.
using EditStep = EditOutcome (*)(uint8_t code);

template <void (*Edit)()>
EditOutcome Do(uint8_t /*code*/) {
  Edit();
  return EditOutcome::kGoOn;
}
EditOutcome Type(uint8_t code) {
  Enter(code, 1);
  return EditOutcome::kGoOn;
}
EditOutcome Accept(uint8_t /*code*/) { return EditOutcome::kAccept; }
EditOutcome Break(uint8_t /*code*/) { return EditOutcome::kBreak; }

// A key's whole meaning: what it does, and whether it ends insert mode
// first (moves and whole-line edits do; typing, deleting one character and
// beeping keep it).
struct KeyMeaning {
  Key key;
  EditStep step;
  bool ends_insert = false;
};

// The editing table. Character keys are bound by their code, named keys by
// their name with Ctrl or without: Shift changes none of them. A character
// key the table does not bind is typed; a named key it does not bind is
// ignored.
constexpr KeyMeaning kEditKeys[] = {
    {Key::Char(kEnter), Accept, true},
    {Key::Char(kCtrlC), Break},
    {Key::Char(kBackspace), Do<Backspace>},
    {Key::Char(kTab), Do<Tab>},  // blanks to the next multiple of 8
    {Key::Char(kCtrlR), Do<ToggleInsert>},
    {Key::Char(kCtrlT), Do<ToggleKeyLabels>},
    {Key::Char(kCtrlJ), Do<Nothing>, true},
    {Key::Char(kCtrlRightBracket), Do<Left>, true},
    {Key::Char(kCtrlBackslash), Do<Right>, true},
    {Key::Char(kCtrlK), Do<Home>, true},
    {Key::Char(kCtrlN), Do<End>, true},
    {Key::Char(kCtrlB), Do<WordLeft>, true},
    {Key::Char(kCtrlF), Do<WordRight>, true},
    {Key::Char(kCtrlE), Do<DeleteToEnd>, true},
    {Key::Char(kEsc), Do<EraseLine>, true},
    {Key::Char(kCtrlU), Do<EraseLine>, true},
    {Key::Char(kCtrlAt), Do<Beep>},
    {Key::Char(kCtrlG), Do<Beep>},
    {Key::Char(kCtrlL), Do<Beep>},
    {Key::Char(kCtrlCaret), Do<Beep>},
    {Key::Char(kCtrlUnderscore), Do<Beep>},
    {Key::Named(KeyName::kLeft), Do<Left>, true},
    {Key::Named(KeyName::kLeft, kCtrl), Do<WordLeft>, true},
    {Key::Named(KeyName::kRight), Do<Right>, true},  // at the end, adds a blank
    {Key::Named(KeyName::kRight, kCtrl), Do<WordRight>, true},
    {Key::Named(KeyName::kHome), Do<Home>, true},
    {Key::Named(KeyName::kHome, kCtrl), Do<Beep>},
    {Key::Named(KeyName::kEnd), Do<End>, true},
    {Key::Named(KeyName::kEnd, kCtrl), Do<DeleteToEnd>, true},
    {Key::Named(KeyName::kUp), Do<Beep>},
    {Key::Named(KeyName::kDown), Do<Beep>},
    {Key::Named(KeyName::kPageUp), Do<Beep>},
    {Key::Named(KeyName::kPageUp, kCtrl), Do<Beep>},
    {Key::Named(KeyName::kPageDown), Do<Beep>},
    {Key::Named(KeyName::kPageDown, kCtrl), Do<Beep>},
    {Key::Named(KeyName::kShiftTab), Do<Beep>},
    {Key::Named(KeyName::kShiftTab, kCtrl), Do<Beep>},
    {Key::Named(KeyName::kPrintScreen, kCtrl), Do<Beep>},
    {Key::Named(KeyName::kInsert), Do<ToggleInsert>},
    {Key::Named(KeyName::kDelete), Do<DeleteUnderCursor>},
};

// Keys outside the table.
constexpr KeyMeaning kTyped{{}, Type};
constexpr KeyMeaning kIgnored{{}, Do<Nothing>};
constexpr KeyMeaning kBeeping{{}, Do<Beep>};

const KeyMeaning* BoundKey(const Key& key) {
  for (const KeyMeaning& entry : kEditKeys) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

bool IsFunctionKey(KeyName name) { return name >= KeyName::kF1 && name <= KeyName::kF12; }

bool IsBeepingAltChar(uint8_t code) {
  return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
         (code >= '0' && code <= '9') || code == '-' || code == '=';
}

const KeyMeaning& MeaningOf(const Key& key) {
  if (key.name == KeyName::kNone) {
    const KeyMeaning* bound = BoundKey(Key::Char(key.code));
    return bound != nullptr ? *bound : kTyped;
  }
  if (key.name == KeyName::kAltChar) return IsBeepingAltChar(key.code) ? kBeeping : kIgnored;
  if (IsFunctionKey(key.name)) return key.modifiers != 0 ? kBeeping : kIgnored;
  // Alt turns the editing keys into keys the table does not name.
  if (key.modifiers & kAlt) return kIgnored;
  const KeyMeaning* bound = BoundKey(Key::Named(key.name, key.modifiers & kCtrl));
  return bound != nullptr ? *bound : kIgnored;
}

}  // namespace

void BeginEdit(bool echo) {
  g = EditState{};
  g.echo = echo;
  if (!echo) return;
  if (ConsoleScreen().col > kScreenCols) {
    // The prompt ended at the right edge: the field starts on the next row.
    ConsoleLineEnd();
    EchoChar(' ');
    PlaceCursor(ConsoleScreen().row, 1);
  }
  g.first_row = ConsoleScreen().row;
  g.start_col = ConsoleScreen().col;
  // Where a line end from the first row goes before the window scrolls:
  // row 25 counts as row 24.
  g.next_row = std::min(g.first_row, kWindowRows) + 1;
  g.scrolls_seen = WindowScrollCount();
}

EditOutcome EditKey(const Key& key) {
  const KeyMeaning& meaning = MeaningOf(key);
  if (meaning.ends_insert) g.insert = false;
  return meaning.step(key.code);
}

const std::string& EditedLine() { return g.line; }

size_t EditPosition() { return g.pos; }

bool InsertMode() { return g.insert; }

void MoveBehindLine() {
  g.pos = g.line.size();
  if (!g.echo) return;
  const Position cell = CellOf(g.pos);
  // Behind a line that fills its last row, the cursor is past the edge.
  if (cell.col == 1 && g.pos > 0) {
    PlaceCursor(CellOf(g.pos - 1).row, kScreenCols + 1);
  } else {
    PlaceCursor(cell.row, cell.col);
  }
}

void RewriteLineToPrinter() {
  if (!g.echo) return;
  for (size_t pos = 0; pos < g.line.size(); ++pos) {
    const Position cell = CellOf(pos);
    if (pos == 0) {
      PlaceCursor(cell.row, cell.col);
    } else if (cell.col == 1) {
      // Each further row is reached by a wrap from the right edge of the
      // row above it, which gives the printer its line end: the field's
      // rows need not lie below one another (a field begun on row 25).
      PlaceCursor(cell.row - 1, kScreenCols + 1);
    }
    EchoCharToPrinter(CharAt(pos));
  }
}

}  // namespace morv
