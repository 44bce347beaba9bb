// SPDX-License-Identifier: MIT
// A recording fake of the process: signals that arrive at virtual times on
// the fake clock, an environment, standard streams in memory, and an end
// that throws ProgramEnded instead of exiting. With a fake terminal,
// standard output that is the terminal shows there, and a stop records what
// the terminal had.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "fake_clock.h"
#include "runtime/os/process.h"

namespace morv::fake {

class FakeTerminal;

/// Thrown where the process would have ended.
struct ProgramEnded {
  int status = 0;  ///< The exit status, when no signal ended it.
  int signal = 0;  ///< The signal the process died of, or 0.
};

class FakeProcess : public os::Process {
 public:
  /// Puts itself in place of the real process; the destructor puts it back.
  explicit FakeProcess(FakeClock& clock, FakeTerminal* terminal = nullptr);
  ~FakeProcess() override;
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;

  // What the test sets up.
  std::map<std::string, std::string> environment{{"TERM", "xterm"}};
  std::string stdin_bytes;  ///< Standard input when it is no terminal; then it ends.
  /// Sets the error the next stdout writes fail with (0: none).
  int stdout_error = 0;

  // What arrives `after` microseconds from now (with 0: at once).
  /// A termination signal.
  void Terminate(int signal, long long after = 0);
  /// A request: a stop, a continue, a resize.
  void Ask(os::Request request, long long after = 0);

  // What the test reads back.
  std::string stdout_bytes;
  std::string stderr_bytes;
  int stops = 0;                 ///< Times the process stopped (its own stop or for the terminal).
  std::string terminal_at_stop;  ///< The terminal's bytes when it last stopped.
  bool raw_at_stop = false;
  int termination = 0;

  /// Whether a termination or a request waits for the main flow.
  bool SignalPending() const;
  /// The process was stopped; with `continued`, it runs on.
  void Stopped(bool continued);

  int OpenClosedStandardHandles() override { return 0; }
  int InstallSignalHandlers(void (*on_request)()) override;
  int TerminationSignal() override { return termination; }
  void EndForBrokenPipe() override;
  bool TakeRequest(os::Request request) override;
  void StopProcess() override { Stopped(true); }
  [[noreturn]] void Exit(int status) override;
  [[noreturn]] void DieOfSignal(int signal) override;
  void SetEmergencyRestore(std::string_view bytes) override { emergency_.assign(bytes); }
  const char* Environment(const char* name) override;
  bool LocaleIsUtf8() override { return true; }
  bool StdinHasInput() override { return true; }
  int ReadStdinByte() override;
  int WriteStdout(std::string_view bytes) override;
  int WriteStderr(std::string_view bytes) override;
  bool StdoutIsJournal() override { return false; }

 private:
  FakeClock& clock_;
  FakeTerminal* terminal_;
  size_t stdin_at_ = 0;
  bool requests_[3] = {false, false, false};
  void (*on_request_)() = nullptr;
  std::string emergency_;
};

}  // namespace morv::fake
