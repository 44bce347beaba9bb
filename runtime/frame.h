// SPDX-License-Identifier: MIT
// The run-time frame: start-up, the check before every statement, run-time
// errors and their report, and the one end sequence of every program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace morv {

/// What the frame needs to know about a tool.
struct ProgramInfo {
  const char* module_name;  ///< 8 upper-case characters, shown in error reports.
  uint16_t code_number;     ///< First half of a report's " at address XXXX:YYYY".
};

/// Starts the frame and the terminal session, then each of the run-time
/// `services` the program uses, runs the main program once and ends the
/// program. Never returns.
[[noreturn]] void RunProgram(const ProgramInfo& program, void (*main_program)(),
                             std::initializer_list<void (*)()> services = {});

/// Called before every statement of a tool. The statement's number is the
/// second half of the address in an error report. Costs one atomic exchange
/// and a test when no request is pending.
void StatementCheck(int statement);

/// Ends the program through the end sequence.
[[noreturn]] void EndProgram();

/// Reports run-time error `number` and ends the program; or, while an error
/// take-over hook is set, hands the number to the hook instead.
[[noreturn]] void RaiseError(int number);

/// A system call met a hardware fault: the fault hook runs, then RaiseError.
[[noreturn]] void RaiseFault(int number);

/// Registration for the run-time modules at start-up.
void AtProgramEnd(void (*routine)());
void SetFaultHook(void (*hook)());
/// The hook must not return: it takes over by unwinding (throwing).
void SetErrorTakeOver(void (*hook)(int number));
void ClearErrorTakeOver();

/// Handles pending requests as StatementCheck does, without a statement.
void ServiceRequests();
/// Line input is about to wait for a key: requests are seen to, standard
/// output written out, and the terminal made ready (see PrepareKeyWait).
void WaitingForKey(bool insert_mode);
/// The break (Ctrl-C in line input): "*Break*" at the cursor, then the end.
[[noreturn]] void BreakReport();

/// Writes as the system's own output does: through standard output, at the
/// cursor in the colours the cells have when that is the screen.
void WriteSystemText(std::string_view text);
/// A line end of the system's output; it moves the console cursor.
void WriteSystemLineEnd();
/// Brings the terminal up to date with the screen (before a pause).
void FlushConsole();

}  // namespace morv
