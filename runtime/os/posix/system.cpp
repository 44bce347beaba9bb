// SPDX-License-Identifier: MIT
// The system interface on Linux and other POSIX systems.
#include "runtime/os/system.h"

#include <signal.h>

#include <cstdlib>

#include "clock.h"
#include "files.h"
#include "input.h"
#include "printer.h"
#include "process.h"
#include "signals.h"
#include "stdio.h"
#include "terminal.h"
#include "terminfo.h"

namespace morv::os {
namespace {

// Registered with atexit, so it also runs when the program ends through Exit. The give-back bytes
// go out first. EmergencyRestore puts the saved mode back without clearing the raw flag, so
// RestoreTerminalMode then clears that flag too.
void RestoreAtExit() {
  posix::EmergencyRestore();
  posix::RestoreTerminalMode();
}

// Forwards each System call to the posix function of the same role and keeps no state of its own.
// The little state there is lives in the posix files, such as the terminal's descriptor, its saved
// mode and the signals that arrived.
class PosixSystem final : public System {
 public:
  int OpenClosedStandardHandles() override { return posix::OpenClosedStandardHandles(); }
  int InstallSignalHandlers(void (*on_request)()) override {
    // A function-local static is initialised only once, so RestoreAtExit is registered at most
    // once however often handlers are installed. A failed registration is not reported.
    static const bool at_exit = std::atexit(RestoreAtExit) == 0;
    (void)at_exit;
    return posix::InstallSignalHandlers(on_request);
  }
  int TerminationSignal() override { return posix::TerminationSignal(); }
  void EndForBrokenPipe() override { posix::TerminateForBrokenPipe(); }
  // Each Take call consumes the request, so a second call for the same signal gives false.
  bool TakeRequest(Request request) override {
    switch (request) {
      case Request::kStop:
        return posix::TakeStopRequest();
      case Request::kContinued:
        return posix::TakeContinued();
      case Request::kResized:
        return posix::TakeResize();
    }
    // Reached only for a value outside the three enumerators, which then counts as no request.
    return false;
  }
  void StopProcess() override { posix::StopProcess(); }
  // std::exit runs the atexit handlers, RestoreAtExit among them, so the terminal is given back on
  // this way out.
  [[noreturn]] void Exit(int status) override { std::exit(status); }
  [[noreturn]] void DieOfSignal(int signal) override { posix::DieOfSignal(signal); }
  void SetEmergencyRestore(std::string_view bytes) override { posix::SetEmergencyRestore(bytes); }

  const char* Environment(const char* name) override { return std::getenv(name); }
  bool LocaleIsUtf8() override { return posix::LocaleIsUtf8(); }

  long long MonotonicMicroseconds() override { return posix::MonotonicMicroseconds(); }
  LocalTime LocalTimeNow() override { return posix::LocalTimeNow(); }
  void WaitUntil(long long deadline) override { posix::WaitUntil(deadline); }

  int OpenTerminal() override { return posix::OpenTerminal(); }
  // False until OpenTerminal has succeeded, since the descriptor stays -1 until then.
  bool HasTerminal() override { return posix::TerminalFd() >= 0; }
  bool StreamIsTerminal(int stream) override { return posix::IsTerminal(stream); }
  bool InForeground() override { return posix::InForeground(); }
  bool AwaitForeground() override { return posix::AwaitForeground(); }
  void EnterRawMode() override { posix::EnterRawMode(); }
  void RestoreTerminalMode() override { posix::RestoreTerminalMode(); }
  void WriteTerminal(std::string_view bytes) override { posix::WriteTerminal(bytes); }
  bool TerminalSize(int& rows, int& cols) override { return posix::TerminalSize(rows, cols); }
  // TERM is read on each call; when it is unset or empty the facts come back with found false.
  TerminalFacts DescribeTerminal() override { return posix::DescribeTerminal(std::getenv("TERM")); }

  Woken WaitForInput(long long deadline) override { return posix::WaitForInput(deadline); }
  bool ReadInput(std::string& into) override { return posix::ReadInput(into); }
  void DiscardInput() override { posix::DiscardInput(); }
  void WatchInput(void (*on_input)()) override { posix::WatchInput(on_input); }
  void UnwatchInput() override { posix::UnwatchInput(); }

  bool StdinHasInput() override { return posix::StdinHasInput(); }
  int ReadStdinByte() override { return posix::ReadStdinByte(); }
  // When standard output is the terminal, the write goes through the terminal's own descriptor,
  // which was opened non-blocking.
  int WriteStdout(std::string_view bytes) override { return posix::WriteStdout(bytes); }
  int WriteStderr(std::string_view bytes) override { return posix::WriteStderr(bytes); }
  bool StdoutIsJournal() override { return posix::StdoutIsJournal(); }

  OpenedFile OpenForOutput(const std::string& path, bool create) override {
    return posix::OpenForOutput(path, create);
  }
  int WriteFile(int fd, std::string_view bytes) override {
    return posix::WriteAll(fd, bytes.data(), bytes.size());
  }
  int TruncateFile(int fd) override { return posix::TruncateFile(fd); }
  int SeekToEnd(int fd) override { return posix::SeekToEnd(fd); }
  int SyncFile(int fd) override { return posix::SyncFile(fd); }
  int CloseFile(int fd) override { return posix::CloseFile(fd); }
  int CurrentDirectory(std::string& directory) override {
    return posix::CurrentDirectory(directory);
  }
  size_t PathLimit() override { return posix::PathLimit(); }
  int ListDirectory(const std::string& directory, std::vector<std::string>& names) override {
    return posix::ListDirectory(directory, names);
  }
  bool IsFileOrLink(const std::string& name) override { return posix::IsFileOrLink(name); }
  int DeleteFile(const std::string& name) override { return posix::DeleteFile(name); }
  int SyncFolder(const std::string& directory) override { return posix::SyncFolder(directory); }

  bool IsRunnable(const std::string& path) override { return posix::IsRunnable(path); }
  int RunCommand(const std::string& interpreter, const std::string& command) override {
    return posix::RunInterpreter(interpreter, command);
  }
  int WritePrinter(std::string_view bytes) override { return posix::WritePrinter(bytes); }
};

// The default system. Os() returns it until UseSystem swaps in another.
PosixSystem g_posix;
System* g_system = &g_posix;

}  // namespace

// Returns whichever system UseSystem set last, or the POSIX one if none was set.
System& Os() { return *g_system; }

// Passing nullptr puts the POSIX system back. For example, after UseSystem(&fake) a call to
// UseSystem(nullptr) makes Os() return g_posix again.
void UseSystem(System* system) { g_system = system != nullptr ? system : &g_posix; }

}  // namespace morv::os
