// SPDX-License-Identifier: MIT
#include "session.h"

#include <atomic>

#include "runtime/os/process.h"
#include "runtime/os/terminal.h"
#include "runtime/terminal/display.h"
#include "runtime/terminal/keyboard.h"
#include "runtime/terminal/keys.h"
#include "stdout_buffer.h"

namespace morv {
namespace {

using os::Request;
using os::TheProcess;
using os::TheTerminal;
using terminal::CursorMark;

// The pause before "Hit any key" is answered, so that a key still held from
// the work before cannot answer it.
constexpr int kKeyQuietTimeMs = 200;

struct SessionState {
  bool stdin_console = false;
  bool stdout_console = false;
  bool keyboard_watch = false;
  bool terminal_taken = false;    // raw mode and the keyboard's modes are the run's
  bool full_key_reports = false;  // the terminal reports every key
  // Keyboard requests, set by the watch and taken by HandleSessionRequests.
  bool pause_request = false;
  bool printer_request = false;
  bool paused = false;
  bool gave_up = false;  // the last wait for the foreground ended without it
};

SessionState g;
std::atomic<bool> g_pending{false};

void OnRequest() { g_pending.store(true); }

bool IsKey(const KeyEvent& event, uint32_t left, uint32_t right) {
  return event.code == left || event.code == right;
}

// The keyboard watch's reserved combinations, on terminals that report
// every key: Ctrl with NumLock pauses; Ctrl with PrtSc (or the keypad's
// asterisk) flips printer echo and goes on. While paused, Ctrl and Shift go
// on, Alt, Ins and the lock keys do nothing, and any other key releases the
// pause without going on.
bool WatchKey(const KeyEvent& event) {
  if (!g.full_key_reports) return true;
  const bool ctrl = (event.held & kCtrl) != 0;
  if (g.paused) {
    if (IsKey(event, kLeftControlKey, kRightControlKey) ||
        IsKey(event, kLeftShiftKey, kRightShiftKey)) {
      return true;
    }
    const bool swallowed = IsKey(event, kLeftAltKey, kRightAltKey) || event.code == kCapsLockKey ||
                           event.code == kNumLockKey || event.code == kScrollLockKey ||
                           event.key.name == KeyName::kInsert;
    if (!swallowed && event.action == KeyAction::kPress) g.paused = false;
    return false;
  }
  if (event.action != KeyAction::kPress) return true;
  if (ctrl && event.code == kNumLockKey) {
    // Paused from here: keys that follow in the same burst are judged so.
    g.paused = true;
    g.pause_request = true;
    g_pending.store(true);
    return false;
  }
  if (ctrl && (event.code == kPrintScreenKey || event.code == kKeypadMultiplyKey)) {
    g.printer_request = true;
    g_pending.store(true);
  }
  return true;
}

// The terminal is the foreground job's: in the background the run lets job
// control stop it until `fg`, then takes the terminal. Whether the run has
// it: one that gave up waiting (a termination came, or its group is
// orphaned) leaves it to the foreground job.
bool NeedTerminal() {
  if (TheTerminal().HasTerminal() && !TheTerminal().InForeground()) {
    if (!TheTerminal().AwaitForeground()) {
      g.gave_up = true;
      return false;
    }
    TheProcess().TakeRequest(Request::kContinued);  // this take is the one that continue asks for
  }
  g.gave_up = false;
  TakeTerminal();
  return true;
}

// Neither drawn nor asked nor read from the background once the run gave
// up waiting for the foreground.
bool LeftToTheForegroundJob() { return g.gave_up && !TheTerminal().InForeground(); }

// After a continue, with or without the run's own stop before it: in the
// foreground the terminal is taken once and the screen drawn once from the
// model (a stop the run never saw may have changed both); in the
// background it is left alone until the run needs it.
void ContinueRun() {
  if (!TheTerminal().InForeground()) return;
  if (g.terminal_taken) {
    TheTerminal().EnterRawMode();
    terminal::ForgetShownScreen();
  } else {
    TakeTerminal();
  }
  DrawScreen(CursorMark::kHidden);
}

// Held, the screen unchanged, until the watch sees the releasing key.
void HoldPaused() {
  DrawScreen(CursorMark::kHidden);
  while (g.paused && TheProcess().TerminationSignal() == 0) {
    if (!terminal::WaitForKeyEvent()) g.paused = false;  // no keyboard to end it
  }
}

}  // namespace

SessionStart StartSession() {
  g = SessionState{};
  g_pending.store(false);
  terminal::ResetKeyboard();
  terminal::ResetDisplay();
  ResetStdoutBuffer();
  SessionStart start;
  start.signals_error = TheProcess().InstallSignalHandlers(OnRequest);
  start.terminal_error = TheTerminal().OpenTerminal();
  g.stdin_console = TheTerminal().StreamIsTerminal(0);
  // A terminal that cannot draw takes the printed lines as plain text, as a
  // file would, and is asked nothing, not even where its cursor is.
  g.stdout_console = TheTerminal().StreamIsTerminal(1) && terminal::TerminalCanDraw();
  return start;
}

bool StdinIsConsole() { return g.stdin_console; }

bool StdoutIsConsole() { return g.stdout_console; }

bool ConsoleCanDraw() { return terminal::TerminalCanDraw(); }

void SetConsoleFlagsForTesting(bool stdin_console, bool stdout_console) {
  g.stdin_console = stdin_console;
  g.stdout_console = stdout_console;
}

// Raw mode and, once keys are watched, the keyboard's modes; what the
// terminal shows is then unknown, so the next drawing paints the whole model.
void TakeTerminal() {
  if (g.terminal_taken || !TheTerminal().InForeground()) return;
  TheTerminal().EnterRawMode();
  if (g.keyboard_watch) {
    terminal::StartKeyboardWatch(OnRequest, WatchKey);
    if (g.full_key_reports) terminal::UseFullKeyReports();
    terminal::UseAltAsEscape();
  }
  terminal::ForgetShownScreen();
  g.terminal_taken = true;
}

// Asked only in the foreground, and never of a terminal that cannot draw.
Position CursorOnTerminal() {
  const bool answers =
      NeedTerminal() && TheTerminal().InForeground() && terminal::TerminalCanDraw();
  return answers ? terminal::ReadCursorPosition() : Position{1, 1};
}

void DrawScreen(CursorMark mark) {
  if (LeftToTheForegroundJob()) return;
  if (ConsoleTouched()) terminal::DrawScreen(ConsoleScreen(), TakeScreenEvents(), mark);
}

bool TakeRequests() { return g_pending.exchange(false); }

void HandleSessionRequests() {
  // What the terminal has comes in first, whether or not its arrival was
  // told: answers that came late tell what a stop gives back, and must not
  // be left for the shell to read as typing.
  terminal::CollectTypeAhead();
  terminal::FoundModes late;
  if (terminal::TakeLateModes(late)) terminal::KeepFoundModes(late);
  if (TheProcess().TakeRequest(Request::kStop)) {
    FlushStdoutBuffer();
    LendTerminal();
    TheProcess().StopProcess();
    TheProcess().TakeRequest(Request::kContinued);  // the continue that ended this stop
    ContinueRun();
  } else if (TheProcess().TakeRequest(Request::kContinued)) {
    ContinueRun();
  }
  if (TheProcess().TakeRequest(Request::kResized)) {
    terminal::TerminalResized();
    DrawScreen(CursorMark::kHidden);
  }
  if (g.printer_request) {
    g.printer_request = false;
    SetPrinterEcho(!PrinterEchoOn());
  }
  if (g.pause_request) {
    g.pause_request = false;
    HoldPaused();
  }
}

void PrepareKeyWait(bool insert_mode) {
  if (!NeedTerminal()) return;
  const auto mark = insert_mode ? CursorMark::kBlock : CursorMark::kUnderline;
  // Asked as the screen goes up, before it changes the modes asked about.
  const bool first_wait = !g.keyboard_watch;
  // Keys read together (typed ahead, a paste) are taken one after the
  // other, and the screen drawn once they are: its bells ring once.
  if (!first_wait && terminal::KeyWaiting()) return;
  if (first_wait && terminal::TerminalCanDraw()) terminal::AskTerminal();
  DrawScreen(mark);
  if (!first_wait) return;
  // Started at the first wait, so that a run that reads no key never
  // watches the keyboard or asks the terminal anything.
  g.keyboard_watch = true;
  terminal::StartKeyboardWatch(OnRequest, WatchKey);
  const terminal::TerminalAnswers answers = terminal::TakeTerminalAnswers();
  g.full_key_reports = answers.full_key_reports;
  terminal::KeepFoundModes(answers.modes);
  if (g.full_key_reports) terminal::UseFullKeyReports();
  terminal::UseAltAsEscape();
  DrawScreen(mark);
}

void WaitForAnyKey() {
  if (!NeedTerminal()) return;
  DrawScreen(CursorMark::kPlaced);
  terminal::WaitBriefly(kKeyQuietTimeMs);
  terminal::DiscardTypeAhead();
  // A stop, a continue or a resize is seen to, and the wait goes on.
  while (!terminal::TakeNextKeyPress() && TheProcess().TerminationSignal() == 0) {
    if (TakeRequests()) HandleSessionRequests();
  }
}

void LendTerminal() {
  if (ConsoleTouched() && !LeftToTheForegroundJob())
    terminal::GiveBackDisplay(ConsoleScreen(), TakeScreenEvents());
  terminal::StopKeyboardWatch();
  TheTerminal().RestoreTerminalMode();
  g.terminal_taken = false;
}

void TakeTerminalBack() { ScreenWrittenByCommand(CursorOnTerminal()); }

void GiveBackTerminal() {
  if (ConsoleScreen().key_labels) ShowKeyLabels(false);  // the labels go with the program
  if (ConsoleTouched() && !LeftToTheForegroundJob())
    terminal::GiveBackDisplay(ConsoleScreen(), TakeScreenEvents());
  TheTerminal().RestoreTerminalMode();
  g.terminal_taken = false;
}

}  // namespace morv
