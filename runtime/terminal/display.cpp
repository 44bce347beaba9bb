// SPDX-License-Identifier: MIT
#include "display.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cp437.h"
#include "keydecoder.h"
#include "render.h"
#include "runtime/os/process.h"
#include "runtime/os/terminal.h"

namespace morv::terminal {

using os::TerminalFacts;
using os::TheProcess;
using os::TheTerminal;

namespace {

// What a cleared PC screen holds: white on black.
constexpr uint8_t kDefaultAttr = 7;

struct DisplayState {
  bool caps_known = false;
  bool charset_known = false;  // caps.utf8 asked of the locale
  bool repaint = false;        // the whole model is to be drawn afresh
  TermCaps caps;
  KeyStrings keys;  // what terminfo says the terminal's keys send
  TerminalView shown;
  std::string out;
  FoundModes changed_when_asked;  // kSet: the run had changed it already
};

DisplayState g;

// The no-colour convention: NO_COLOR set and not empty.
bool NoColourAsked() {
  const char* no_colour = TheProcess().Environment("NO_COLOR");
  return no_colour != nullptr && *no_colour != '\0';
}

// The terminal's size, where it tells it.
void ReadSize(TermCaps& caps) {
  int rows = 0;
  int cols = 0;
  if (TheTerminal().TerminalSize(rows, cols)) {
    caps.rows = rows;
    caps.cols = cols;
  }
}

TermCaps ReadCaps() {
  TermCaps caps;
  const TerminalFacts info = TheTerminal().DescribeTerminal();
  caps.bce = info.bce;
  caps.shape_reset = info.shape_reset;
  caps.keypad_on = info.keypad_on;
  caps.keypad_off = info.keypad_off;
  g.keys = KeysOfTerminfo(info.key_strings);
  // A terminal terminfo does not know keeps its colours, as ever.
  caps.colour = !NoColourAsked() && (!info.found || info.colours >= 8);
  caps.linux_console = TerminalIsLinuxConsole();
  ReadSize(caps);
  return caps;
}

// Kept ready for a crash: what RenderGiveBack would send from here.
void PrepareEmergencyRestore(const Screen& screen) {
  TerminalView unknown = g.shown;
  unknown.sgr = -1;
  unknown.row = 0;
  unknown.scroll_region = true;  // it may be, so put the full screen back
  std::string bytes = "\x18";    // CAN ends any half-written sequence
  // The key-label line goes with the program on this way out too.
  if (screen.key_labels) RenderEraseRow(kScreenRows, g.caps, unknown, bytes);
  RenderGiveBack(screen, g.caps, unknown, bytes);
  TheProcess().SetEmergencyRestore(bytes);
}

void EnsureCaps() {
  if (g.caps_known) return;
  g.caps = ReadCaps();
  g.caps_known = true;
}

// The locale's character set matters only for a glyph beyond ASCII, and
// asking it costs more than drawing: asked when the first one is drawn.
bool TextDrawnAlike(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return DrawnAlike(static_cast<uint8_t>(c)); });
}

void KnowCharsetFor(const Screen& screen) {
  if (g.charset_known) return;
  for (const auto& row : screen.cells) {
    for (const Cell& cell : row) {
      if (!DrawnAlike(cell.ch)) {
        g.caps.utf8 = TheProcess().LocaleIsUtf8();
        g.charset_known = true;
        return;
      }
    }
  }
}

void Send() {
  TheTerminal().WriteTerminal(g.out);
  g.out.clear();
}

}  // namespace

bool TerminalCanDraw() {
  const char* term = TheProcess().Environment("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

bool TerminalIsLinuxConsole() {
  const char* term = TheProcess().Environment("TERM");
  return term != nullptr && std::strncmp(term, "linux", 5) == 0;
}

std::string PlainEcho(std::string_view shown, std::string_view line) {
  std::string bytes;
  RenderPlainEcho(shown, line, !TextDrawnAlike(line) && TheProcess().LocaleIsUtf8(), bytes);
  return bytes;
}

void DrawScreen(const Screen& screen, const ScreenEvents& events, CursorMark mark) {
  if (!TheTerminal().HasTerminal()) return;
  if (!TerminalCanDraw()) {
    if (events.bells > 0) TheTerminal().WriteTerminal("\a");  // one, as RenderScreen rings
    return;
  }
  EnsureCaps();
  KnowCharsetFor(screen);
  ScreenEvents changes = events;
  if (g.repaint) {
    // Cleared first: the terminal may have moved what it showed anywhere.
    changes.cleared = true;
    changes.clear_attr = kDefaultAttr;
    changes.scrolls = 0;
    g.repaint = false;
  }
  RenderScreen(screen, changes, g.caps, g.shown, g.out);
  RenderCursor(screen, mark, g.caps, g.shown, g.out);
  PrepareEmergencyRestore(screen);
  Send();
}

const KeyStrings& TerminalKeys() {
  if (TheTerminal().HasTerminal() && TerminalCanDraw()) EnsureCaps();
  return g.keys;
}

void ModesAskedNow() {
  const auto changed = [](bool yes) { return yes ? ModeFound::kSet : ModeFound::kUnknown; };
  g.changed_when_asked.alt_escape = changed(g.shown.alt_escape);
  g.changed_when_asked.autowrap = changed(g.shown.started);  // drawing turns it off
  g.changed_when_asked.cursor_style = g.shown.shape_changed ? 1 : -1;
}

void KeepFoundModes(const FoundModes& found) {
  if (!TheTerminal().HasTerminal() || !TerminalCanDraw()) return;
  EnsureCaps();
  g.caps.found = found;
  // The run's own modes are no answer: the defaults serve for those.
  const FoundModes& changed = g.changed_when_asked;
  if (changed.alt_escape == ModeFound::kSet) g.caps.found.alt_escape = ModeFound::kUnknown;
  if (changed.autowrap == ModeFound::kSet) g.caps.found.autowrap = ModeFound::kUnknown;
  if (changed.cursor_style >= 0) g.caps.found.cursor_style = -1;
}

void ForgetShownScreen() {
  // The keyboard modes set stay set: forgetting them would set them twice.
  // A shape the run set is still to be given back, whatever it is now.
  TerminalView fresh;
  fresh.alt_escape = g.shown.alt_escape;
  fresh.full_key_reports = g.shown.full_key_reports;
  fresh.shape_changed = g.shown.shape_changed;
  g.shown = fresh;
}

void TerminalResized() {
  if (!g.caps_known) return;  // the size is read when the first screen is drawn
  ReadSize(g.caps);
  ForgetShownScreen();
  g.repaint = true;
}

void UseFullKeyReports() {
  if (!TerminalCanDraw()) return;
  RenderFullKeyReports(g.shown, g.out);
  Send();
}

void UseAltAsEscape() {
  if (TerminalCanDraw()) RenderAltAsEscape(g.shown, g.out);
}

void GiveBackDisplay(const Screen& screen, const ScreenEvents& events) {
  if (!TheTerminal().HasTerminal() || !TerminalCanDraw()) return;
  EnsureCaps();
  KnowCharsetFor(screen);
  RenderScreen(screen, events, g.caps, g.shown, g.out);
  RenderGiveBack(screen, g.caps, g.shown, g.out);
  Send();
  TheProcess().SetEmergencyRestore("");
}

void ResetDisplay() { g = DisplayState{}; }

}  // namespace morv::terminal
