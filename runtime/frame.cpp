// SPDX-License-Identifier: MIT
#include "frame.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "channels.h"
#include "console.h"
#include "errors.h"
#include "keys.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/output.h"
#include "platform/printer.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace morv {
namespace {

// The pause before "Hit any key" is answered, so that a key still held from
// the work before cannot answer it.
constexpr int kKeyQuietTimeMs = 200;
// The current error of the break report: no run-time error has it.
constexpr int kBreakCode = 0x10000;

struct FrameState {
  ProgramInfo program{"        ", 0};
  int statement = 0;
  int current_error = 0;
  bool stdin_console = false;
  bool stdout_console = false;
  bool keyboard_watch = false;
  bool terminal_taken = false;    // raw mode and the keyboard's modes are the tool's
  bool full_key_reports = false;  // the terminal reports every key
  // Keyboard requests, set by the watch and taken by the statement check.
  bool pause_request = false;
  bool printer_request = false;
  bool paused = false;
  bool stdout_failure_seen = false;
  std::vector<void (*)()> end_routines;
  void (*fault_hook)() = nullptr;
  void (*take_over)(int) = nullptr;
};

FrameState g;
std::atomic<bool> g_pending{false};
std::atomic<bool> g_input_arrived{false};

[[noreturn]] void RunEndSequence();
void NeedTerminal();

// Writes out standard output. A failed write ends the run: a reader that
// went away quietly, as SIGPIPE would end it; anything else as the run-time
// error it maps to. A write given up for a termination signal is that end.
void FlushStdout() {
  platform::FlushStdout();
  const int error = platform::StdoutError();
  if (error == 0 || g.stdout_failure_seen || platform::TerminationSignal() != 0) return;
  g.stdout_failure_seen = true;
  if (platform::StdoutReaderGone()) {
    platform::TerminateForBrokenPipe();
    RunEndSequence();
  }
  RaiseError(error);
}

void WriteToPrinter(std::string_view bytes) {
  if (platform::WritePrinter(bytes)) return;
  SetPrinterEcho(false);  // the report must not go the same way
  RaiseError(kDeviceIoError);
}

bool ReportOnScreen() { return g.stdout_console && ConsoleTouched(); }

// Brings the terminal up to date; nothing is sent before the first screen
// operation, so a report from the first statement lands where the shell left it.
void DrawConsole(platform::CursorMark mark) {
  if (ConsoleTouched()) platform::DrawScreen(ConsoleScreen(), TakeScreenEvents(), mark);
}

std::string Hex4(unsigned value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

void WriteErrorReport(int number) {
  FlushStdout();
  DrawConsole(platform::CursorMark::kPlaced);
  WriteSystemLineEnd();
  WriteSystemText(std::string(ErrorMessage(number)) + " in module " + g.program.module_name +
                  " at address " + Hex4(g.program.code_number) + ":" +
                  Hex4(static_cast<unsigned>(g.statement)));
  WriteSystemLineEnd();
}

void AskForKey() {
  WriteSystemLineEnd();
  WriteSystemText("Hit any key to return to system");
  NeedTerminal();
  DrawConsole(platform::CursorMark::kPlaced);
  platform::WaitBriefly(kKeyQuietTimeMs);
  platform::DiscardTypeAhead();
  // A stop, a continue or a resize is seen to, and the wait goes on.
  while (!platform::WaitForAnyKey() && platform::TerminationSignal() == 0) ServiceRequests();
  WriteSystemLineEnd();
}

int ExitStatus() {
  if (g.current_error == 0 || g.current_error == kBreakCode) return 0;
  return g.current_error >= 1 && g.current_error <= 255 ? g.current_error : 255;
}

void GiveBackConsole() {
  FlushStdout();
  if (ConsoleScreen().key_labels) ShowKeyLabels(false);  // the labels go with the program
  if (ConsoleTouched()) platform::GiveBackDisplay(ConsoleScreen(), TakeScreenEvents());
  platform::RestoreTerminalMode();
  g.terminal_taken = false;
}

[[noreturn]] void RunEndSequence() {
  // A routine that raises an error reports it and starts this sequence
  // again; the channel that failed has been dropped, so it always finishes.
  for (size_t i = 0; i < g.end_routines.size(); ++i) g.end_routines[i]();
  const int signal = platform::TerminationSignal();
  if (g.current_error != 0 && signal == 0 && g.stdin_console && g.stdout_console) AskForKey();
  GiveBackConsole();
  if (platform::TerminationSignal() != 0) platform::DieOfSignal(platform::TerminationSignal());
  std::exit(ExitStatus());
}

bool WatchKey(const KeyEvent& event);
void OnKeyboardInput();

// Takes the terminal for the run: raw mode and, once keys are watched, the
// keyboard's modes; what it shows is then unknown, so the next drawing
// paints the whole model. Only in the foreground, and once until lent.
void TakeTerminal() {
  if (g.terminal_taken || !platform::InForeground()) return;
  platform::EnterRawMode();
  if (g.keyboard_watch) {
    platform::StartKeyboardWatch(OnKeyboardInput, WatchKey);
    if (g.full_key_reports) platform::UseFullKeyReports();
    platform::UseAltAsEscape();
  }
  platform::ForgetShownScreen();
  g.terminal_taken = true;
}

// The terminal is the foreground job's: in the background the tool lets job
// control stop it until `fg`, then takes the terminal.
void NeedTerminal() {
  if (!platform::InForeground() && platform::AwaitForeground()) {
    platform::TakeContinued();  // this take is the one that continue asks for
  }
  TakeTerminal();
}

// Where the terminal's cursor stands; asked only in the foreground, and
// never of a terminal that cannot draw.
Position CursorOnTerminal() {
  NeedTerminal();
  const bool answers = platform::InForeground() && platform::TerminalCanDraw();
  return answers ? platform::ReadCursorPosition() : Position{1, 1};
}

// After a continue, with or without the tool's own stop before it: in the
// foreground the terminal is taken once and the screen drawn once from the
// model (a stop the tool never saw may have changed both); in the
// background it is left alone until the tool needs it.
void ContinueRun() {
  if (!platform::InForeground()) return;
  if (g.terminal_taken) {
    platform::EnterRawMode();
    platform::ForgetShownScreen();
  } else {
    TakeTerminal();
  }
  DrawConsole(platform::CursorMark::kHidden);
}

void HandleRequests() {
  if (platform::TerminationSignal() != 0) RunEndSequence();
  // What came in first: answers that came late tell what a stop gives back.
  if (g_input_arrived.exchange(false)) platform::CollectTypeAhead();
  platform::FoundModes late;
  if (platform::TakeLateModes(late)) platform::KeepFoundModes(late);
  if (platform::TakeStopRequest()) {
    LendConsole();
    platform::StopProcess();
    platform::TakeContinued();  // the continue that ended this stop
    ContinueRun();
  } else if (platform::TakeContinued()) {
    ContinueRun();
  }
  if (platform::TakeResize()) {
    platform::TerminalResized();
    DrawConsole(platform::CursorMark::kHidden);
  }
  if (g.printer_request) {
    g.printer_request = false;
    SetPrinterEcho(!PrinterEchoOn());
  }
  if (g.pause_request) {
    g.pause_request = false;
    DrawConsole(platform::CursorMark::kHidden);
    // Held, the screen unchanged, until the watch sees the releasing key.
    while (g.paused) {
      if (!platform::WaitForKeyEvent()) g.paused = false;  // no keyboard to end it
      if (platform::TerminationSignal() != 0) RunEndSequence();
    }
  }
}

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

void OnSignalRequest() { g_pending.store(true); }

void OnKeyboardInput() {
  g_input_arrived.store(true);
  g_pending.store(true);
}

void RestoreAtExit() {
  platform::EmergencyRestore();
  platform::RestoreTerminalMode();
}

}  // namespace

void RunProgram(const ProgramInfo& program, void (*main_program)()) {
  // Before anything of the program's own can take their numbers.
  const int handles_error = platform::OpenClosedStandardHandles();
  g.program = program;
  StartChannels();
  const int signals_error = platform::InstallSignalHandlers(OnSignalRequest);
  std::atexit(RestoreAtExit);
  const int terminal_error = platform::OpenTerminal();
  g.stdin_console = platform::IsTerminal(0);
  // A terminal that cannot draw takes the printed lines as plain text, as a
  // file would, and is asked nothing, not even where its cursor is.
  const bool draws = platform::TerminalCanDraw();
  g.stdout_console = platform::IsTerminal(1) && draws;
  StartConsole({g.stdout_console, draws ? CursorOnTerminal : nullptr, platform::WriteStdout,
                WriteToPrinter});
  // Without its own handles the tool could neither read a key nor see a
  // signal; no terminal at all is merely headless.
  for (int error : {handles_error, signals_error, terminal_error}) {
    if (platform::ErrorForErrno(error) == kTooManyFiles) RaiseError(kTooManyFiles);
  }
  TakeTerminal();  // break checking off: Ctrl-C is an ordinary key
  main_program();
  EndProgram();
}

void StatementCheck(int statement) {
  g.statement = statement;
  if (!g_pending.exchange(false)) return;
  HandleRequests();
}

void EndProgram() { RunEndSequence(); }

void RaiseError(int number) {
  if (g.take_over != nullptr) {
    g.take_over(number);
    std::abort();  // a take-over hook never comes back
  }
  g.current_error = number;
  WriteErrorReport(number);
  RunEndSequence();
}

void RaiseFault(int number) {
  if (g.fault_hook != nullptr) g.fault_hook();
  RaiseError(number);
}

bool StdinIsConsole() { return g.stdin_console; }

bool StdoutIsConsole() { return g.stdout_console; }

void SetConsoleFlagsForTesting(bool stdin_console, bool stdout_console) {
  g.stdin_console = stdin_console;
  g.stdout_console = stdout_console;
}

void AtProgramEnd(void (*routine)()) { g.end_routines.push_back(routine); }

void SetFaultHook(void (*hook)()) { g.fault_hook = hook; }

void SetErrorTakeOver(void (*hook)(int number)) { g.take_over = hook; }

void ClearErrorTakeOver() { g.take_over = nullptr; }

void ServiceRequests() {
  if (g_pending.exchange(false)) HandleRequests();
}

void WaitingForKey(bool insert_mode) {
  ServiceRequests();
  NeedTerminal();
  FlushStdout();  // a reader of redirected output sees the question before the wait
  const auto mark = insert_mode ? platform::CursorMark::kBlock : platform::CursorMark::kUnderline;
  // Asked as the screen goes up, before it changes the modes asked about.
  const bool first_wait = !g.keyboard_watch;
  if (first_wait && platform::TerminalCanDraw()) platform::AskTerminal();
  DrawConsole(mark);
  if (first_wait) {
    // Started at the first wait, so that a run that reads no key never
    // watches the keyboard or asks the terminal anything.
    g.keyboard_watch = true;
    platform::StartKeyboardWatch(OnKeyboardInput, WatchKey);
    const platform::TerminalAnswers answers = platform::TakeTerminalAnswers();
    g.full_key_reports = answers.full_key_reports;
    platform::KeepFoundModes(answers.modes);
    if (g.full_key_reports) platform::UseFullKeyReports();
    platform::UseAltAsEscape();
    DrawConsole(mark);
  }
}

void WriteSystemText(std::string_view text) {
  if (ReportOnScreen()) {
    ReportTextOnScreen(text);
    DrawConsole(platform::CursorMark::kHidden);
  } else {
    platform::WriteStdout(text);
    FlushStdout();
  }
}

void WriteSystemLineEnd() {
  if (ReportOnScreen()) {
    ReportLineEnd(true);
    DrawConsole(platform::CursorMark::kPlaced);
  } else {
    ReportLineEnd(false);
    platform::WriteStdout("\r\n");
    FlushStdout();
  }
}

void FlushConsole() {
  FlushStdout();
  DrawConsole(platform::CursorMark::kHidden);
}

void LendConsole() {
  FlushStdout();
  if (ConsoleTouched()) platform::GiveBackDisplay(ConsoleScreen(), TakeScreenEvents());
  platform::StopKeyboardWatch();
  platform::RestoreTerminalMode();
  g.terminal_taken = false;
}

void TakeConsoleBack() { ScreenWrittenByCommand(CursorOnTerminal()); }

void BreakReport() {
  platform::DiscardTypeAhead();
  g.current_error = kBreakCode;
  FlushStdout();
  DrawConsole(platform::CursorMark::kPlaced);
  WriteSystemText("*Break*");
  RunEndSequence();
}

}  // namespace morv
