// SPDX-License-Identifier: MIT
// Turns changes of the screen model into the escape sequences that show them
// on a terminal. Pure: builds a string, does no I/O.
#pragma once

#include <string>
#include <string_view>

#include "screen.h"

namespace morv::terminal {

/// A borrowed mode as the terminal reported it before the run.
enum class ModeFound { kUnknown, kSet, kReset };

/// The modes the run changes, as the terminal had them at start-up, where
/// it said (DECRQM, DECRQSS).
struct FoundModes {
  ModeFound alt_escape = ModeFound::kUnknown;  ///< xterm's Alt as an ESC prefix (mode 1036).
  ModeFound autowrap = ModeFound::kUnknown;    ///< DECAWM.
  int cursor_style = -1;                       ///< DECSCUSR's parameter; -1 = not said.
};

/// What the terminal can do, as far as drawing cares, and what it had.
struct TermCaps {
  bool bce = true;             ///< Erase paints in the current background.
  bool linux_console = false;  ///< The Linux virtual console (cursor shapes differ).
  bool utf8 = true;            ///< The locale's character set is UTF-8.
  bool colour = true;          ///< Colours and blink may be sent.
  int rows = kScreenRows;      ///< Terminal size; cells beyond it are not shown.
  int cols = kScreenCols;
  std::string shape_reset;  ///< terminfo's Se (the terminal's own cursor shape); "" = none.
  std::string keypad_on;    ///< terminfo's smkx, sent when the run takes the terminal.
  std::string keypad_off;   ///< terminfo's rmkx, sent at every give-back.
  FoundModes found;         ///< What the give-back puts back.
};

/// How the terminal's cursor is to be seen after drawing.
enum class CursorMark {
  kHidden,     ///< Hidden, wherever it is.
  kPlaced,     ///< Hidden, at the model's cursor.
  kUnderline,  ///< Shown at the model's cursor as an underline (overwrite).
  kBlock,      ///< Shown at the model's cursor as a block (insert).
};

/// What the terminal shows, as far as the program knows.
struct TerminalView {
  bool started = false;        ///< Modes for the run have been set.
  bool scroll_region = false;  ///< Rows 1-24 are the terminal's scroll region.
  bool cursor_visible = true;
  CursorMark shape = CursorMark::kHidden;  ///< kHidden: not set by the run, or not known.
  bool shape_changed = false;              ///< The run may have changed the terminal's shape.
  bool alt_escape = false;                 ///< xterm asked to send Alt as an ESC prefix.
  bool full_key_reports = false;           ///< The kitty keyboard protocol's flags pushed.
  Cell cells[kScreenRows][kScreenCols];    ///< foreign = not known
  int row = 0;                             ///< Terminal cursor; 0 = not known.
  int col = 0;
  int sgr = -1;  ///< Attribute the terminal writes in; -1 = not known.
};

/// Appends to `out` what brings the terminal from `shown` to `screen`.
void RenderScreen(const Screen& screen, const ScreenEvents& events, const TermCaps& caps,
                  TerminalView& shown, std::string& out);

/// Appends what shows (or hides) the cursor as `mark` says.
void RenderCursor(const Screen& screen, CursorMark mark, const TermCaps& caps, TerminalView& shown,
                  std::string& out);

/// Appends the request that xterm send Alt as an ESC prefix (given back later).
void RenderAltAsEscape(TerminalView& shown, std::string& out);
/// Appends the push of the kitty keyboard protocol's flags for reports of
/// every key, press, repeat and release, with their text (popped later).
void RenderFullKeyReports(TerminalView& shown, std::string& out);

/// Appends what blanks a whole row in the terminal's own colours.
void RenderEraseRow(int row, const TermCaps& caps, TerminalView& shown, std::string& out);

/// Appends what gives the terminal back after a run: default colours, full
/// scroll region, a visible cursor at the model's cursor, and the modes the
/// run changed as `caps.found` says (terminfo's or the usual defaults where
/// the terminal did not say).
void RenderGiveBack(const Screen& screen, const TermCaps& caps, TerminalView& shown,
                    std::string& out);

/// For a terminal that cannot draw: appends the plain bytes that turn the
/// typing it shows, `shown`, into `line`, with its cursor behind the line.
void RenderPlainEcho(std::string_view shown, std::string_view line, bool utf8, std::string& out);

}  // namespace morv::terminal
