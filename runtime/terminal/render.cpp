// SPDX-License-Identifier: MIT
#include "render.h"

#include <algorithm>
#include <cstdio>

#include "cp437.h"

namespace morv::terminal {
namespace {

// The sequences this module sends (ECMA-48 / DEC private modes).
constexpr const char* kCursorHide = "\x1b[?25l";  // DECTCEM off
constexpr const char* kCursorShow = "\x1b[?25h";  // DECTCEM on
constexpr const char* kAutowrapOff = "\x1b[?7l";  // DECAWM off: the model wraps, not the terminal
constexpr const char* kAutowrapOn = "\x1b[?7h";   // DECAWM on
constexpr const char* kScrollRegionReset = "\x1b[r";  // DECSTBM full screen; homes the cursor
constexpr const char* kEraseDisplay = "\x1b[2J";  // ED 2, in the current background where bce holds
constexpr const char* kEraseLine = "\x1b[2K";     // EL 2, the same for the cursor's row
// BS: one column left, the only move asked of a terminal that cannot draw.
constexpr char kBackspace = '\b';
constexpr const char* kAltEscapeOn = "\x1b[?1036h";  // xterm metaSendsEscape
constexpr const char* kAltEscapeOff = "\x1b[?1036l";
// kitty keyboard protocol: disambiguate (1), event types (2), all keys as
// escape codes (8), associated text (16); pushed and popped on its stack.
constexpr const char* kFullKeyReportsPush = "\x1b[>27u";
constexpr const char* kFullKeyReportsPop = "\x1b[<u";
// DECSCUSR shapes; the Linux console has its own (CSI ? n c).
constexpr const char* kShapeUnderline = "\x1b[3 q";  // blinking underline
constexpr const char* kShapeBlock = "\x1b[1 q";      // blinking block
constexpr const char* kShapeByNumber = "\x1b[%d q";  // as DECRQSS reported it
constexpr const char* kLinuxShapeUnderline = "\x1b[?2c";
constexpr const char* kLinuxShapeBlock = "\x1b[?4c";  // lower half, like the PC's
constexpr const char* kLinuxShapeDefault = "\x1b[?0c";

// A gap of this many unchanged cells is cheaper to rewrite than to jump over.
constexpr int kMaxRewrittenGap = 4;

// The state after SGR 0: the terminal's own colours, which are none of the
// PC's (a PC white on black is sent as such).
constexpr int kTerminalColours = 256;

int AnsiColor(int pc) { return (pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2; }

int Foreground(int attr) { return attr & 15; }
int Background(int attr) { return attr >> 4 & 7; }
bool Blinking(int attr) { return (attr & 128) != 0; }

int ForegroundSgr(int attr) {
  const int pc = Foreground(attr);
  return (pc >= 8 ? 90 : 30) + AnsiColor(pc & 7);
}

int BackgroundSgr(int attr) { return 40 + AnsiColor(Background(attr)); }

bool IsPcAttr(int sgr) { return sgr >= 0 && sgr < kTerminalColours; }

void AppendParam(std::string& out, int value, bool& first) {
  if (!first) out += ';';
  out += std::to_string(value);
  first = false;
}

// SGR: the parts that differ from what the terminal has, or a reset and
// all the parts, whichever is shorter.
void SetAttr(int attr, TerminalView& shown, std::string& out) {
  if (shown.sgr == attr) return;
  const int before = shown.sgr;
  shown.sgr = attr;
  if (attr == kTerminalColours) {
    out += "\x1b[m";
    return;
  }
  auto parts = [attr](int from, std::string& text) {
    bool first = text.empty();
    if (!IsPcAttr(from) || Blinking(attr) != Blinking(from)) {
      if (Blinking(attr) || IsPcAttr(from)) AppendParam(text, Blinking(attr) ? 5 : 25, first);
    }
    if (!IsPcAttr(from) || Foreground(attr) != Foreground(from)) {
      AppendParam(text, ForegroundSgr(attr), first);
    }
    if (!IsPcAttr(from) || Background(attr) != Background(from)) {
      AppendParam(text, BackgroundSgr(attr), first);
    }
  };
  std::string reset = before == kTerminalColours ? "" : "0";
  parts(kTerminalColours, reset);
  std::string change;
  if (IsPcAttr(before)) parts(before, change);
  out += "\x1b[" + (IsPcAttr(before) && change.size() < reset.size() ? change : reset) + "m";
}

void MoveTo(int row, int col, TerminalView& shown, std::string& out) {
  if (shown.row == row && shown.col == col) return;
  out += "\x1b[";
  if (row != 1 || col != 1) out += std::to_string(row);
  if (col != 1) out += ';' + std::to_string(col);
  out += 'H';
  shown.row = row;
  shown.col = col;
}

bool IsBlank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0; }

// A blank shows only its background; without colour, only its character.
bool LooksSame(const Cell& a, const Cell& b, const TermCaps& caps) {
  if (a.foreign || b.foreign) return false;
  if (!caps.colour) return a.ch == b.ch || (IsBlank(a) && IsBlank(b));
  if (IsBlank(a) && IsBlank(b)) return Background(a.attr) == Background(b.attr);
  return a.ch == b.ch && a.attr == b.attr;
}

bool NeedsDrawing(const Cell& model, const Cell& shown, const TermCaps& caps) {
  return !model.foreign && !LooksSame(model, shown, caps);
}

// The keys' application mode (smkx) too: the strings terminfo lists for
// the keys are the ones sent in it, and some terminals (st) send no usual
// sequence for Delete, Insert or Ctrl-End without it.
void Start(const TermCaps& caps, TerminalView& shown, std::string& out) {
  out += kCursorHide;
  out += kAutowrapOff;
  out += caps.keypad_on;
  shown.started = true;
  shown.cursor_visible = false;
}

void SetShape(CursorMark shape, const TermCaps& caps, TerminalView& shown, std::string& out) {
  if (shown.shape == shape) return;
  switch (shape) {
    case CursorMark::kUnderline:
      out += caps.linux_console ? kLinuxShapeUnderline : kShapeUnderline;
      break;
    case CursorMark::kBlock:
      out += caps.linux_console ? kLinuxShapeBlock : kShapeBlock;
      break;
    default:
      break;  // only the give-back puts the terminal's own shape back
  }
  shown.shape = shape;
  shown.shape_changed = true;
}

// The shape the terminal reported; where it did not, terminfo's reset,
// and nothing at all without one: a guess could turn a steady cursor
// blinking. A report of 1 (blinking block) is what some terminals say of
// their configured default, which 0 keeps and 1 would replace.
void GiveBackShape(const TermCaps& caps, TerminalView& shown, std::string& out) {
  if (!shown.shape_changed) return;
  shown.shape = CursorMark::kHidden;
  shown.shape_changed = false;
  if (caps.linux_console) {
    out += kLinuxShapeDefault;
  } else if (caps.found.cursor_style >= 0) {
    char text[16];
    std::snprintf(text, sizeof text, kShapeByNumber,
                  caps.found.cursor_style == 1 ? 0 : caps.found.cursor_style);
    out += text;
  } else {
    out += caps.shape_reset;
  }
}

// The scroll region is set when the first scroll needs it, so that a run
// that never scrolls never sends it.
void SetScrollRegion(const TermCaps& caps, TerminalView& shown, std::string& out) {
  if (shown.scroll_region) return;
  out += "\x1b[1;" + std::to_string(std::min(caps.rows, kWindowRows)) + 'r';
  shown.scroll_region = true;
  shown.row = 1;  // DECSTBM homes the cursor
  shown.col = 1;
}

// The attribute a cell is written in: without colour, the terminal's own.
int WrittenAttr(int attr, const TermCaps& caps) { return caps.colour ? attr : kTerminalColours; }

void Clear(uint8_t attr, const TermCaps& caps, TerminalView& shown, std::string& out) {
  // Without bce an erase gives the terminal's own colours, none of the PC's:
  // the blanks are then painted afterwards, unless no colour is shown.
  const bool painted_after = caps.colour && !caps.bce;
  SetAttr(painted_after ? kTerminalColours : WrittenAttr(attr, caps), shown, out);
  out += kEraseDisplay;
  const Cell erased{' ', attr, painted_after};
  for (auto& row : shown.cells) {
    for (Cell& cell : row) cell = erased;
  }
}

void Scroll(int count, const TermCaps& caps, TerminalView& shown, std::string& out) {
  count = std::min(count, kWindowRows);
  const int bottom = std::min(caps.rows, kWindowRows);
  SetScrollRegion(caps, shown, out);
  MoveTo(bottom, 1, shown, out);
  out.append(static_cast<size_t>(count), '\n');  // LF at the region's bottom scrolls it
  auto& cells = shown.cells;
  std::copy(&cells[count][0], &cells[kWindowRows][0], &cells[0][0]);
  // The new rows are blank in the current background where bce holds.
  Cell blank{' ', 0, true};
  if (caps.bce && IsPcAttr(shown.sgr)) blank = {' ', static_cast<uint8_t>(shown.sgr), false};
  if (!caps.colour) blank.foreign = false;
  for (int row = kWindowRows - count; row < kWindowRows; ++row) {
    std::fill(std::begin(cells[row]), std::end(cells[row]), blank);
  }
}

void DrawCell(const Cell& cell, const TermCaps& caps, TerminalView& shown, std::string& out) {
  // A blank needs only the right background; any foreground will do.
  const bool blank = IsBlank(cell);
  if (!blank || !IsPcAttr(shown.sgr) || Background(shown.sgr) != Background(cell.attr) ||
      Blinking(shown.sgr) != Blinking(cell.attr)) {
    SetAttr(WrittenAttr(cell.attr, caps), shown, out);
  }
  const size_t before = out.size();
  AppendGlyph(cell.ch, caps.utf8, out);
  // With autowrap off the cursor sticks at the last column, and a glyph that
  // some terminal draws double wide may have moved it anywhere: ask again.
  const bool plain = out.size() == before + 1;
  if (plain && shown.col < caps.cols) {
    ++shown.col;
  } else {
    shown.row = 0;
  }
}

void DrawRow(const Screen& screen, int row, const TermCaps& caps, TerminalView& shown,
             std::string& out) {
  const Cell* model = screen.cells[row - 1];
  Cell* seen = shown.cells[row - 1];
  const int cols = std::min(caps.cols, kScreenCols);
  int col = 0;
  while (col < cols) {
    if (!NeedsDrawing(model[col], seen[col], caps)) {
      ++col;
      continue;
    }
    MoveTo(row, col + 1, shown, out);
    int end = col;
    while (end < cols) {
      if (NeedsDrawing(model[end], seen[end], caps)) {
        DrawCell(model[end], caps, shown, out);
        seen[end] = model[end];
        ++end;
        continue;
      }
      // Rewrite a short run of unchanged known cells rather than jump over it.
      int gap = end;
      while (gap < cols && gap - end < kMaxRewrittenGap && !model[gap].foreign &&
             !NeedsDrawing(model[gap], seen[gap], caps)) {
        ++gap;
      }
      if (gap >= cols || model[gap].foreign || !NeedsDrawing(model[gap], seen[gap], caps)) break;
      for (; end < gap; ++end) DrawCell(model[end], caps, shown, out);
    }
    col = end;
  }
}

}  // namespace

void RenderScreen(const Screen& screen, const ScreenEvents& events, const TermCaps& caps,
                  TerminalView& shown, std::string& out) {
  if (!shown.started) Start(caps, shown, out);
  if (events.cleared) Clear(events.clear_attr, caps, shown, out);
  if (events.scrolls > 0) Scroll(events.scrolls, caps, shown, out);
  const int rows = std::min(caps.rows, kScreenRows);
  for (int row = 1; row <= rows; ++row) DrawRow(screen, row, caps, shown, out);
  // However many beeps were asked for since the last drawing (a paste's
  // refused characters), one rings: a terminal would ring every BEL in turn.
  if (events.bells > 0) out += '\a';
}

void RenderCursor(const Screen& screen, CursorMark mark, const TermCaps& caps, TerminalView& shown,
                  std::string& out) {
  const bool visible = mark == CursorMark::kUnderline || mark == CursorMark::kBlock;
  if (!visible && shown.cursor_visible) {
    out += kCursorHide;
    shown.cursor_visible = false;
  }
  if (mark != CursorMark::kHidden) {
    MoveTo(screen.row, std::min(screen.col, kScreenCols), shown, out);
  }
  if (visible) {
    SetShape(mark, caps, shown, out);
    if (!shown.cursor_visible) out += kCursorShow;
    shown.cursor_visible = true;
  }
}

void RenderAltAsEscape(TerminalView& shown, std::string& out) {
  if (shown.alt_escape) return;
  out += kAltEscapeOn;
  shown.alt_escape = true;
}

void RenderFullKeyReports(TerminalView& shown, std::string& out) {
  if (shown.full_key_reports) return;
  out += kFullKeyReportsPush;
  shown.full_key_reports = true;
}

void RenderEraseRow(int row, const TermCaps& caps, TerminalView& shown, std::string& out) {
  if (row > caps.rows) return;
  SetAttr(kTerminalColours, shown, out);
  MoveTo(row, 1, shown, out);
  out += kEraseLine;
  for (Cell& cell : shown.cells[row - 1]) cell = Cell{};  // blank, but not in a PC colour
}

void RenderGiveBack(const Screen& screen, const TermCaps& caps, TerminalView& shown,
                    std::string& out) {
  SetAttr(kTerminalColours, shown, out);
  if (shown.scroll_region) {
    out += kScrollRegionReset;
    shown.row = 1;
    shown.col = 1;
  }
  shown.scroll_region = false;
  MoveTo(screen.row, std::min(screen.col, kScreenCols), shown, out);
  GiveBackShape(caps, shown, out);
  // Alt as it was; where that is not known, off, as xterm starts.
  if (shown.alt_escape) {
    out += caps.found.alt_escape == ModeFound::kSet ? kAltEscapeOn : kAltEscapeOff;
  }
  shown.alt_escape = false;
  if (shown.full_key_reports) out += kFullKeyReportsPop;
  shown.full_key_reports = false;
  out += caps.found.autowrap == ModeFound::kReset ? kAutowrapOff : kAutowrapOn;
  if (shown.started) out += caps.keypad_off;
  out += kCursorShow;
  shown.cursor_visible = true;
  shown.started = false;
}

void RenderPlainEcho(std::string_view shown, std::string_view line, bool utf8, std::string& out) {
  size_t same = 0;
  while (same < shown.size() && same < line.size() && shown[same] == line[same]) ++same;
  out.append(shown.size() - same, kBackspace);
  for (size_t pos = same; pos < line.size(); ++pos) {
    AppendGlyph(static_cast<uint8_t>(line[pos]), utf8, out);
  }
  // What a longer line left behind is blanked, and the cursor comes back.
  const size_t left_over = shown.size() > line.size() ? shown.size() - line.size() : 0;
  out.append(left_over, ' ');
  out.append(left_over, kBackspace);
}

}  // namespace morv::terminal
