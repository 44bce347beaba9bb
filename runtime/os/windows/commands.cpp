// SPDX-License-Identifier: MIT
// Commands through the command interpreter named by COMSPEC, and the
// standard printer, PRN, on Windows.
#include "runtime/os/commands.h"

#include <windows.h>

#include "errors.h"
#include "files.h"
#include "signals.h"

namespace morv::os::windows {
namespace {

// A standard handle as an inheritable copy: the one this process was given
// need not be inheritable, and the command's copy of such a one is no handle.
HANDLE InheritableCopy(DWORD which) {
  const HANDLE self = GetCurrentProcess();
  HANDLE copy = nullptr;
  DuplicateHandle(self, GetStdHandle(which), self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

class WindowsCommands final : public Commands {
 public:
  bool IsRunnable(const std::string& path) override {
    DWORD kind = 0;
    return IsRegularFile(path) && GetBinaryTypeW(Wide(path).c_str(), &kind);
  }

  /// Runs on this console; a termination of the tool ends the command too.
  int RunCommand(const std::string& interpreter, const std::string& command) override;

  int WritePrinter(std::string_view bytes) override {
    if (printer_ < 0) {
      const OpenedFile printer = Real<Files>().OpenForOutput("PRN", false);
      if (printer.error != 0) return printer.error;
      printer_ = printer.fd;
    }
    return WriteAll(printer_, bytes);
  }

 private:
  int printer_ = -1;  // opened at the first print, kept to the end
};

}  // namespace

int WindowsCommands::RunCommand(const std::string& interpreter, const std::string& command) {
  const std::wstring program = Wide(interpreter);
  // The interpreter takes everything after /C as the command, quotes and all.
  std::wstring line = L"\"" + program + L"\"";
  if (!command.empty()) line += L" /C " + Wide(command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = InheritableCopy(STD_INPUT_HANDLE);
  startup.hStdOutput = InheritableCopy(STD_OUTPUT_HANDLE);
  startup.hStdError = InheritableCopy(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // Same console, same process group: the user's Ctrl-C reaches the command.
  const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  const int error = started ? 0 : LastErrno();
  for (const HANDLE copy : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (copy != nullptr) CloseHandle(copy);
  }
  if (!started) return error;
  CloseHandle(process.hThread);
  // A termination of the tool ends the command with it. The console's own
  // events reach the command anyway; Ctrl-C or Ctrl-Break sent to it would
  // need a process group of its own, where Ctrl-C is off, and the interpreter
  // can answer a break with a question no one is left to answer.
  const HANDLE waits[] = {process.hProcess, TerminationEvent()};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    TerminateProcess(process.hProcess, STATUS_CONTROL_C_EXIT);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  return 0;
}

namespace {

WindowsCommands g_real;

}  // namespace
}  // namespace morv::os::windows

namespace morv::os {

template <>
Commands& Real<Commands>() {
  return windows::g_real;
}

}  // namespace morv::os
