// SPDX-License-Identifier: MIT
// The process on Windows: the console's control events in place of
// signals, the environment, and the standard streams (pipes, files or the
// console). There is no job control, so a run is never stopped.
#include "runtime/os/process.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "errors.h"
#include "files.h"
#include "signals.h"

namespace morv::os::windows {
namespace {

// Windows names no terminal type: without one the console is a terminal
// that draws, as the sink makes it.
constexpr const char* kConsoleTerminal = "windows-console";
constexpr int kBrokenPipe = 13;  // SIGPIPE's number, for the end a POSIX shell shows

bool ReaderWentAway(DWORD error) { return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE; }

int WriteHandle(DWORD which, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      const DWORD error = GetLastError();
      return ReaderWentAway(error) ? EPIPE : ErrnoForWindowsError(error);
    }
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(written);
  }
  return 0;
}

class WindowsProcess final : public Process {
 public:
  int OpenClosedStandardHandles() override { return windows::OpenClosedStandardHandles(); }

  int InstallSignalHandlers(void (*on_request)()) override {
    GiveBackConsoleOnCrash();
    OnConsoleResize(on_request);
    return InstallControlHandler(on_request);
  }

  int TerminationSignal() override { return windows::TerminationSignal(); }

  void EndForBrokenPipe() override {
    const int signal = windows::TerminationSignal();
    DieOfSignal(signal != 0 ? signal : kBrokenPipe);
  }

  bool TakeRequest(Request request) override {
    return request == Request::kResized && TakeResize();
  }

  void StopProcess() override {}

  [[noreturn]] void Exit(int status) override {
    RunEnded();
    std::exit(status);
  }

  [[noreturn]] void DieOfSignal(int signal) override {
    GiveBackConsole();
    RunEnded();
    std::_Exit(128 + signal);
  }

  // The give-back bytes are for a terminal that outlives the process; the
  // console's modes are put back by the crash filter instead.
  void SetEmergencyRestore(std::string_view) override {}

  const char* Environment(const char* name) override {
    const char* value = std::getenv(name);
    if (value == nullptr && std::strcmp(name, "TERM") == 0 && HasConsole()) {
      return kConsoleTerminal;
    }
    return value;
  }

  bool LocaleIsUtf8() override { return true; }  // the sink reads UTF-8

  bool StdinHasInput() override;
  int ReadStdinByte() override;
  /// 0 or the errno (EPIPE: the reader went away).
  int WriteStdout(std::string_view bytes) override { return WriteHandle(STD_OUTPUT_HANDLE, bytes); }
  int WriteStderr(std::string_view bytes) override { return WriteHandle(STD_ERROR_HANDLE, bytes); }
  bool StdoutIsJournal() override { return false; }
};

}  // namespace

bool WindowsProcess::StdinHasInput() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return true;  // ended
  switch (GetFileType(in)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      // A pipe whose writer went away has its end ready.
      return !PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available > 0;
    }
    case FILE_TYPE_CHAR: {
      DWORD events = 0;
      // NUL has its end ready; a console, the records it holds.
      return !GetNumberOfConsoleInputEvents(in, &events) || events > 0;
    }
    default:
      return true;  // a file
  }
}

int WindowsProcess::ReadStdinByte() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return kStdinEnded;
  if (windows::TerminationSignal() != 0) return kStdinInterrupted;
  unsigned char byte = 0;
  DWORD read = 0;
  if (!::ReadFile(in, &byte, 1, &read, nullptr)) {
    // The control handler cancels the read when a termination comes.
    if (GetLastError() == ERROR_OPERATION_ABORTED || windows::TerminationSignal() != 0) {
      return kStdinInterrupted;
    }
    return kStdinEnded;
  }
  return read == 0 ? kStdinEnded : byte;
}

namespace {

WindowsProcess g_real;

}  // namespace
}  // namespace morv::os::windows

namespace morv::os {

template <>
Process& Real<Process>() {
  return windows::g_real;
}

}  // namespace morv::os
