// SPDX-License-Identifier: MIT
#include "display.h"

#include <dlfcn.h>
#include <string.h>
#include <sys/ioctl.h>

#include <cstdlib>
#include <string>

#include "render.h"
#include "terminal.h"

namespace morv::platform {
namespace {

// What a cleared PC screen holds: white on black.
constexpr uint8_t kDefaultAttr = 7;

struct DisplayState {
  bool caps_known = false;
  bool repaint = false;  // the whole model is to be drawn afresh
  TermCaps caps;
  Shown shown;
  std::string out;
  FoundModes changed_when_asked;  // kSet: the run had changed it already
};

DisplayState g;

// What terminfo says about the terminal, as far as drawing cares.
struct Terminfo {
  bool found = false;
  bool bce = false;  // erases in the current background
  int colours = -1;  // -1: no "colors" entry
  std::string shape_reset;  // Se: the terminal's own cursor shape back
};

// The terminfo library is loaded only here, when there is a screen to draw:
// a run without one never pays for it.
Terminfo ReadTerminfo() {
  Terminfo info;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return info;
  void* library = dlopen("libtinfo.so.6", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return info;
  using Setupterm = int (*)(const char*, int, int*);
  using Tigetflag = int (*)(const char*);
  using Tigetnum = int (*)(const char*);
  using Tigetstr = char* (*)(const char*);
  using SetCurterm = void* (*)(void*);
  using DelCurterm = int (*)(void*);
  auto setupterm = reinterpret_cast<Setupterm>(dlsym(library, "setupterm"));
  auto tigetflag = reinterpret_cast<Tigetflag>(dlsym(library, "tigetflag"));
  auto tigetnum = reinterpret_cast<Tigetnum>(dlsym(library, "tigetnum"));
  auto tigetstr = reinterpret_cast<Tigetstr>(dlsym(library, "tigetstr"));
  auto set_curterm = reinterpret_cast<SetCurterm>(dlsym(library, "set_curterm"));
  auto del_curterm = reinterpret_cast<DelCurterm>(dlsym(library, "del_curterm"));
  int status = 0;
  if (setupterm && tigetflag && tigetnum && tigetstr && set_curterm && del_curterm &&
      setupterm(term, TerminalFd(), &status) == 0) {
    info.found = true;
    info.bce = tigetflag("bce") > 0;
    info.colours = tigetnum("colors");
    // Null when the entry lacks it, (char*)-1 when it is no string.
    const char* shape_reset = tigetstr("Se");
    if (shape_reset != nullptr && shape_reset != reinterpret_cast<char*>(-1)) {
      info.shape_reset = shape_reset;
    }
    del_curterm(set_curterm(nullptr));
  }
  // The library stays loaded: it keeps tables of its own from setupterm.
  return info;
}

// The no-colour convention: NO_COLOR set and not empty.
bool NoColourAsked() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour != nullptr && *no_colour != '\0';
}

// The terminal's size, where it tells it.
void ReadSize(TermCaps& caps) {
  winsize size{};
  if (ioctl(TerminalFd(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    caps.rows = size.ws_row;
    caps.cols = size.ws_col;
  }
}

TermCaps ReadCaps() {
  TermCaps caps;
  const Terminfo info = ReadTerminfo();
  caps.bce = info.bce;
  caps.shape_reset = info.shape_reset;
  // A terminal terminfo does not know keeps its colours, as ever.
  caps.colour = !NoColourAsked() && (!info.found || info.colours >= 8);
  caps.linux_console = TerminalIsLinuxConsole();
  caps.utf8 = LocaleIsUtf8();
  ReadSize(caps);
  return caps;
}

// Kept ready for a crash: what RenderGiveBack would send from here.
void PrepareEmergencyRestore(const Screen& screen) {
  Shown unknown = g.shown;
  unknown.sgr = -1;
  unknown.row = 0;
  unknown.scroll_region = true;  // it may be, so put the full screen back
  std::string bytes = "\x18";    // CAN ends any half-written sequence
  // The key-label line goes with the program on this way out too.
  if (screen.key_labels) RenderEraseRow(kScreenRows, g.caps, unknown, bytes);
  RenderGiveBack(screen, g.caps, unknown, bytes);
  SetEmergencyRestore(bytes);
}

void EnsureCaps() {
  if (g.caps_known) return;
  g.caps = ReadCaps();
  g.caps_known = true;
}

void Send() {
  WriteTerminal(g.out);
  g.out.clear();
}

}  // namespace

bool TerminalCanDraw() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && strcmp(term, "dumb") != 0;
}

bool TerminalIsLinuxConsole() {
  const char* term = std::getenv("TERM");
  return term != nullptr && strncmp(term, "linux", 5) == 0;
}

std::string PlainEcho(std::string_view shown, std::string_view line) {
  std::string bytes;
  RenderPlainEcho(shown, line, LocaleIsUtf8(), bytes);
  return bytes;
}

void DrawScreen(const Screen& screen, const ScreenEvents& events, CursorMark mark) {
  if (TerminalFd() < 0) return;
  if (!TerminalCanDraw()) {
    if (events.bells > 0) WriteTerminal(std::string(static_cast<size_t>(events.bells), '\a'));
    return;
  }
  EnsureCaps();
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

void ModesAskedNow() {
  const auto changed = [](bool yes) { return yes ? ModeFound::kSet : ModeFound::kUnknown; };
  g.changed_when_asked.alt_escape = changed(g.shown.alt_escape);
  g.changed_when_asked.autowrap = changed(g.shown.started);  // drawing turns it off
  g.changed_when_asked.cursor_style = g.shown.shape != CursorMark::kHidden ? 1 : -1;
}

void KeepFoundModes(const FoundModes& found) {
  if (TerminalFd() < 0 || !TerminalCanDraw()) return;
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
  Shown fresh;
  fresh.alt_escape = g.shown.alt_escape;
  fresh.full_key_reports = g.shown.full_key_reports;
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
  if (TerminalFd() < 0 || !TerminalCanDraw()) return;
  EnsureCaps();
  RenderScreen(screen, events, g.caps, g.shown, g.out);
  RenderGiveBack(screen, g.caps, g.shown, g.out);
  Send();
  SetEmergencyRestore("");
}

}  // namespace morv::platform
