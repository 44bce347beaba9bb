// SPDX-License-Identifier: MIT
#include "frame.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "errors.h"
#include "runtime/os/commands.h"
#include "runtime/os/process.h"
#include "runtime/terminal/keyboard.h"
#include "session.h"
#include "stdout_buffer.h"

namespace morv {
namespace {

using os::TheCommands;
using os::TheProcess;
using terminal::CursorMark;

// The current error of the break report: no run-time error has it.
constexpr int kBreakCode = 0x10000;

struct FrameState {
  ProgramInfo program{"        ", 0};
  int statement = 0;
  int current_error = 0;
  bool stdout_failure_seen = false;
  bool error_reported = false;  // the current error's report is out
  std::vector<void (*)()> end_routines;
  void (*fault_hook)() = nullptr;
  void (*take_over)(int) = nullptr;
};

FrameState g;

[[noreturn]] void RunEndSequence();

// Writes out standard output. A failed write ends the run: a reader that
// went away quietly, as a broken pipe would end it; anything else as the
// run-time error it maps to. A write given up for a termination signal is
// that end. Once an error's report is out, the run ends with that error: a
// terminal that hangs up at "Hit any key" does not replace it.
void FlushStdout() {
  FlushStdoutBuffer();
  const int failure = StdoutFailure();
  if (failure == 0 || g.stdout_failure_seen || g.error_reported ||
      TheProcess().TerminationSignal() != 0) {
    return;
  }
  g.stdout_failure_seen = true;
  if (failure == EPIPE) {
    TheProcess().EndForBrokenPipe();
    RunEndSequence();
  }
  RaiseError(ErrorForSystemError(failure));
}

void WriteToPrinter(std::string_view bytes) {
  if (TheCommands().WritePrinter(bytes) == 0) return;
  SetPrinterEcho(false);  // the report must not go the same way
  RaiseError(kDeviceIoError);
}

void RaiseRangeError(int number) { RaiseError(number); }

bool ReportOnScreen() { return StdoutIsConsole() && ConsoleTouched(); }

std::string Hex4(unsigned value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

void WriteErrorReport(int number) {
  FlushStdout();
  DrawScreen(CursorMark::kPlaced);
  WriteSystemLineEnd();
  WriteSystemText(std::string(ErrorMessage(number)) + " in module " + g.program.module_name +
                  " at address " + Hex4(g.program.code_number) + ":" +
                  Hex4(static_cast<unsigned>(g.statement)));
  WriteSystemLineEnd();
}

void AskForKey() {
  WriteSystemLineEnd();
  WriteSystemText("Hit any key to return to system");
  WaitForAnyKey();
  WriteSystemLineEnd();
}

int ExitStatus() {
  if (g.current_error == 0 || g.current_error == kBreakCode) return 0;
  return g.current_error >= 1 && g.current_error <= 255 ? g.current_error : 255;
}

[[noreturn]] void RunEndSequence() {
  // A routine that raises an error reports it and starts this sequence
  // again; the channel that failed has been dropped, so it always finishes.
  for (size_t i = 0; i < g.end_routines.size(); ++i) g.end_routines[i]();
  if (g.current_error != 0 && TheProcess().TerminationSignal() == 0 && StdinIsConsole() &&
      StdoutIsConsole()) {
    AskForKey();
  }
  FlushStdout();
  GiveBackTerminal();
  if (TheProcess().TerminationSignal() != 0)
    TheProcess().DieOfSignal(TheProcess().TerminationSignal());
  TheProcess().Exit(ExitStatus());
  std::abort();  // the compiler cannot see that a virtual Exit never returns
}

void HandleRequests() {
  if (TheProcess().TerminationSignal() != 0) RunEndSequence();
  HandleSessionRequests();
  if (TheProcess().TerminationSignal() != 0) RunEndSequence();
}

}  // namespace

void RunProgram(const ProgramInfo& program, void (*main_program)(),
                std::initializer_list<void (*)()> services) {
  // Before anything of the program's own can take their numbers.
  const int handles_error = TheProcess().OpenClosedStandardHandles();
  g = FrameState{};
  g.program = program;
  const SessionStart session = StartSession();
  StartConsole({StdoutIsConsole(), ConsoleCanDraw() ? CursorOnTerminal : nullptr, BufferStdout,
                WriteToPrinter, RaiseRangeError});
  for (void (*start)() : services) start();
  // Without its own handles the run could neither read a key nor see a
  // signal; no terminal at all is merely headless.
  for (int error : {handles_error, session.signals_error, session.terminal_error}) {
    if (ErrorForSystemError(error) == kTooManyFiles) RaiseError(kTooManyFiles);
  }
  TakeTerminal();  // break checking off: Ctrl-C is an ordinary key
  main_program();
  EndProgram();
}

void StatementCheck(int statement) {
  g.statement = statement;
  if (TakeRequests()) HandleRequests();
}

void EndProgram() { RunEndSequence(); }

void RaiseError(int number) {
  if (g.take_over != nullptr) {
    g.take_over(number);
    std::abort();  // a take-over hook never comes back
  }
  g.current_error = number;
  g.error_reported = false;
  WriteErrorReport(number);
  g.error_reported = true;
  RunEndSequence();
}

void RaiseFault(int number) {
  if (g.fault_hook != nullptr) g.fault_hook();
  RaiseError(number);
}

void AtProgramEnd(void (*routine)()) { g.end_routines.push_back(routine); }

void SetFaultHook(void (*hook)()) { g.fault_hook = hook; }

void SetErrorTakeOver(void (*hook)(int number)) { g.take_over = hook; }

void ClearErrorTakeOver() { g.take_over = nullptr; }

void ServiceRequests() {
  if (TakeRequests()) HandleRequests();
}

void WaitingForKey(bool insert_mode) {
  ServiceRequests();
  FlushStdout();  // a reader of redirected output sees the question before the wait
  PrepareKeyWait(insert_mode);
}

void WriteSystemText(std::string_view text) {
  if (ReportOnScreen()) {
    ReportTextOnScreen(text);
    DrawScreen(CursorMark::kHidden);
  } else {
    BufferStdout(text);
    FlushStdout();
  }
}

void WriteSystemLineEnd() {
  if (ReportOnScreen()) {
    ReportLineEnd(true);
    DrawScreen(CursorMark::kPlaced);
  } else {
    ReportLineEnd(false);
    BufferStdout("\r\n");
    FlushStdout();
  }
}

void FlushConsole() {
  FlushStdout();
  DrawScreen(CursorMark::kHidden);
}

void BreakReport() {
  terminal::DiscardTypeAhead();
  g.current_error = kBreakCode;
  FlushStdout();
  DrawScreen(CursorMark::kPlaced);
  WriteSystemText("*Break*");
  RunEndSequence();
}

}  // namespace morv
