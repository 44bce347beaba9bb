// SPDX-License-Identifier: MIT
// The system interface on Windows: the console API, Win32 files and
// processes. The console is the terminal; there is no job control, so a
// run is always in the foreground and never stopped.
#include "runtime/os/system.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "clock.h"
#include "console.h"
#include "files.h"
#include "printer.h"
#include "process.h"
#include "signals.h"
#include "stdio.h"

namespace morv::os {
namespace {

// Windows names no terminal type: without one the console is a terminal
// that draws, as the sink makes it.
constexpr const char* kConsoleTerminal = "windows-console";
constexpr int kBrokenPipe = 13;  // SIGPIPE's number, for the end a POSIX shell shows
// The console draws in its own 16 colours and erases in the background set.
constexpr int kConsoleColours = 16;

class WindowsSystem final : public System {
 public:
  int OpenClosedStandardHandles() override { return windows::OpenClosedStandardHandles(); }
  int InstallSignalHandlers(void (*on_request)()) override {
    windows::GiveBackConsoleOnCrash();
    windows::OnConsoleResize(on_request);
    return windows::InstallControlHandler(on_request);
  }
  int TerminationSignal() override { return windows::TerminationSignal(); }
  void EndForBrokenPipe() override {
    const int signal = windows::TerminationSignal();
    DieOfSignal(signal != 0 ? signal : kBrokenPipe);
  }
  bool TakeRequest(Request request) override {
    return request == Request::kResized && windows::TakeResize();
  }
  void StopProcess() override {}
  [[noreturn]] void Exit(int status) override {
    windows::RunEnded();
    std::exit(status);
  }
  [[noreturn]] void DieOfSignal(int signal) override {
    windows::GiveBackConsole();
    windows::RunEnded();
    std::_Exit(128 + signal);
  }
  // The give-back bytes are for a terminal that outlives the process; the
  // console's modes are put back by the crash filter instead.
  void SetEmergencyRestore(std::string_view) override {}

  const char* Environment(const char* name) override {
    const char* value = std::getenv(name);
    if (value == nullptr && std::strcmp(name, "TERM") == 0 && windows::HasConsole()) {
      return kConsoleTerminal;
    }
    return value;
  }
  bool LocaleIsUtf8() override { return true; }  // the sink reads UTF-8

  long long MonotonicMicroseconds() override { return windows::MonotonicMicroseconds(); }
  LocalTime LocalTimeNow() override { return windows::LocalTimeNow(); }
  void WaitUntil(long long deadline) override { windows::WaitUntil(deadline); }

  int OpenTerminal() override { return windows::OpenConsole(); }
  bool HasTerminal() override { return windows::HasConsole(); }
  bool StreamIsTerminal(int stream) override { return windows::StandardHandleIsConsole(stream); }
  bool InForeground() override { return true; }
  bool AwaitForeground() override { return true; }
  void EnterRawMode() override { windows::TakeConsole(); }
  void RestoreTerminalMode() override { windows::GiveBackConsole(); }
  void WriteTerminal(std::string_view bytes) override { windows::WriteConsoleBytes(bytes); }
  bool TerminalSize(int& rows, int& cols) override { return windows::ConsoleSize(rows, cols); }
  TerminalFacts DescribeTerminal() override {
    return TerminalFacts{true, true, kConsoleColours, "\x1b[0 q", "", "", {}};
  }

  Woken WaitForInput(long long deadline) override { return windows::WaitForConsoleInput(deadline); }
  bool ReadInput(std::string& into) override { return windows::ReadConsoleKeys(into); }
  void DiscardInput() override { windows::DiscardConsoleInput(); }
  void WatchInput(void (*on_input)()) override { windows::WatchConsoleInput(on_input); }
  void UnwatchInput() override { windows::UnwatchConsoleInput(); }

  bool StdinHasInput() override { return windows::StdinHasInput(); }
  int ReadStdinByte() override { return windows::ReadStdinByte(); }
  int WriteStdout(std::string_view bytes) override { return windows::WriteStdout(bytes); }
  int WriteStderr(std::string_view bytes) override { return windows::WriteStderr(bytes); }
  bool StdoutIsJournal() override { return false; }

  OpenedFile OpenForOutput(const std::string& path, bool create) override {
    return windows::OpenForOutput(path, create);
  }
  int WriteFile(int fd, std::string_view bytes) override { return windows::WriteAll(fd, bytes); }
  int TruncateFile(int fd) override { return windows::TruncateFile(fd); }
  int SeekToEnd(int fd) override { return windows::SeekToEnd(fd); }
  int SyncFile(int fd) override { return windows::SyncFile(fd); }
  int CloseFile(int fd) override { return windows::CloseFile(fd); }
  int CurrentDirectory(std::string& directory) override {
    return windows::CurrentDirectory(directory);
  }
  size_t PathLimit() override { return windows::PathLimit(); }
  int ListDirectory(const std::string& directory, std::vector<std::string>& names) override {
    return windows::ListDirectory(directory, names);
  }
  bool IsFileOrLink(const std::string& name) override { return windows::IsFileOrLink(name); }
  int DeleteFile(const std::string& name) override { return windows::DeleteFile(name); }
  int SyncFolder(const std::string& directory) override { return windows::SyncFolder(directory); }

  bool IsRunnable(const std::string& path) override { return windows::IsRunnable(path); }
  int RunCommand(const std::string& interpreter, const std::string& command) override {
    return windows::RunInterpreter(interpreter, command);
  }
  int WritePrinter(std::string_view bytes) override { return windows::WritePrinter(bytes); }
};

WindowsSystem g_windows;
System* g_system = &g_windows;

}  // namespace

System& Os() { return *g_system; }

void UseSystem(System* system) { g_system = system != nullptr ? system : &g_windows; }

}  // namespace morv::os
