// SPDX-License-Identifier: MIT
#include "lineedit.h"

#include <algorithm>
#include <optional>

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

// What a key does to the line.
enum class EditAction : uint8_t {
  kNothing,
  kType,  // enters the key's character at the edit position
  kAccept,
  kBreak,
  kBackspace,
  kTab,
  kToggleInsert,
  kToggleKeyLabels,
  kEndInsert,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kWordLeft,
  kWordRight,
  kDeleteToEnd,
  kEraseLine,
  kDeleteUnderCursor,
  kBeep,
};

// The editing table. Character keys are bound by their code, named keys by
// their name with Ctrl or without: Shift changes none of them. A character
// key the table does not bind is typed; a named key it does not bind is
// ignored.
struct KeyBinding {
  Key key;
  EditAction action;
};
constexpr KeyBinding kKeyBindings[] = {
    {Key::Char(kEnter), EditAction::kAccept},
    {Key::Char(kCtrlC), EditAction::kBreak},
    {Key::Char(kBackspace), EditAction::kBackspace},
    {Key::Char(kTab), EditAction::kTab},  // blanks to the next multiple of 8
    {Key::Char(kCtrlR), EditAction::kToggleInsert},
    {Key::Char(kCtrlT), EditAction::kToggleKeyLabels},
    {Key::Char(kCtrlJ), EditAction::kEndInsert},
    {Key::Char(kCtrlRightBracket), EditAction::kLeft},
    {Key::Char(kCtrlBackslash), EditAction::kRight},
    {Key::Char(kCtrlK), EditAction::kHome},
    {Key::Char(kCtrlN), EditAction::kEnd},
    {Key::Char(kCtrlB), EditAction::kWordLeft},
    {Key::Char(kCtrlF), EditAction::kWordRight},
    {Key::Char(kCtrlE), EditAction::kDeleteToEnd},
    {Key::Char(kEsc), EditAction::kEraseLine},
    {Key::Char(kCtrlU), EditAction::kEraseLine},
    {Key::Char(kCtrlAt), EditAction::kBeep},
    {Key::Char(kCtrlG), EditAction::kBeep},
    {Key::Char(kCtrlL), EditAction::kBeep},
    {Key::Char(kCtrlCaret), EditAction::kBeep},
    {Key::Char(kCtrlUnderscore), EditAction::kBeep},
    {Key::Named(KeyName::kLeft), EditAction::kLeft},
    {Key::Named(KeyName::kLeft, kCtrl), EditAction::kWordLeft},
    {Key::Named(KeyName::kRight), EditAction::kRight},  // at the end, adds a blank
    {Key::Named(KeyName::kRight, kCtrl), EditAction::kWordRight},
    {Key::Named(KeyName::kHome), EditAction::kHome},
    {Key::Named(KeyName::kHome, kCtrl), EditAction::kBeep},
    {Key::Named(KeyName::kEnd), EditAction::kEnd},
    {Key::Named(KeyName::kEnd, kCtrl), EditAction::kDeleteToEnd},
    {Key::Named(KeyName::kUp), EditAction::kBeep},
    {Key::Named(KeyName::kDown), EditAction::kBeep},
    {Key::Named(KeyName::kPageUp), EditAction::kBeep},
    {Key::Named(KeyName::kPageUp, kCtrl), EditAction::kBeep},
    {Key::Named(KeyName::kPageDown), EditAction::kBeep},
    {Key::Named(KeyName::kPageDown, kCtrl), EditAction::kBeep},
    {Key::Named(KeyName::kShiftTab), EditAction::kBeep},
    {Key::Named(KeyName::kShiftTab, kCtrl), EditAction::kBeep},
    {Key::Named(KeyName::kPrintScreen, kCtrl), EditAction::kBeep},
    {Key::Named(KeyName::kInsert), EditAction::kToggleInsert},
    {Key::Named(KeyName::kDelete), EditAction::kDeleteUnderCursor},
};

std::optional<EditAction> BoundAction(const Key& key) {
  for (const KeyBinding& binding : kKeyBindings) {
    if (binding.key == key) return binding.action;
  }
  return std::nullopt;
}

bool IsFunctionKey(KeyName name) { return name >= KeyName::kF1 && name <= KeyName::kF12; }

bool IsBeepingAltChar(uint8_t code) {
  return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
         (code >= '0' && code <= '9') || code == '-' || code == '=';
}

EditAction ActionOf(const Key& key) {
  if (key.name == KeyName::kNone) {
    return BoundAction(Key::Char(key.code)).value_or(EditAction::kType);
  }
  if (key.name == KeyName::kAltChar) {
    return IsBeepingAltChar(key.code) ? EditAction::kBeep : EditAction::kNothing;
  }
  if (IsFunctionKey(key.name)) {
    return key.modifiers != 0 ? EditAction::kBeep : EditAction::kNothing;
  }
  // Alt turns the editing keys into keys the table does not name.
  if (key.modifiers & kAlt) return EditAction::kNothing;
  return BoundAction(Key::Named(key.name, key.modifiers & kCtrl)).value_or(EditAction::kNothing);
}

// Moves and whole-line edits end insert mode; typing, deleting one
// character and beeping keep it.
bool EndsInsertMode(EditAction action) {
  switch (action) {
    case EditAction::kAccept:
    case EditAction::kEndInsert:
    case EditAction::kLeft:
    case EditAction::kRight:
    case EditAction::kHome:
    case EditAction::kEnd:
    case EditAction::kWordLeft:
    case EditAction::kWordRight:
    case EditAction::kDeleteToEnd:
    case EditAction::kEraseLine:
      return true;
    default:
      return false;
  }
}

EditOutcome Perform(EditAction action, uint8_t code) {
  if (EndsInsertMode(action)) g.insert = false;
  switch (action) {
    case EditAction::kNothing:
    case EditAction::kEndInsert:
      break;
    case EditAction::kType:
      Enter(code, 1);
      break;
    case EditAction::kAccept:
      return EditOutcome::kAccept;
    case EditAction::kBreak:
      return EditOutcome::kBreak;
    case EditAction::kBackspace:
      Backspace();
      break;
    case EditAction::kTab:
      Tab();
      break;
    case EditAction::kToggleInsert:
      g.insert = !g.insert;
      break;
    case EditAction::kToggleKeyLabels:
      ShowKeyLabels(!ConsoleScreen().key_labels);
      break;
    case EditAction::kLeft:
      Left();
      break;
    case EditAction::kRight:
      Right();
      break;
    case EditAction::kHome:
      MoveTo(0);
      break;
    case EditAction::kEnd:
      MoveTo(g.line.size());
      break;
    case EditAction::kWordLeft:
      WordLeft();
      break;
    case EditAction::kWordRight:
      WordRight();
      break;
    case EditAction::kDeleteToEnd:
      DeleteToEnd();
      break;
    case EditAction::kEraseLine:
      EraseLine();
      break;
    case EditAction::kDeleteUnderCursor:
      DeleteUnderCursor();
      break;
    case EditAction::kBeep:
      Beep();
      break;
  }
  return EditOutcome::kGoOn;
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

EditOutcome EditKey(const Key& key) { return Perform(ActionOf(key), key.code); }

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
