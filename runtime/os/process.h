// SPDX-License-Identifier: MIT
// The process: its start and end, the signals that ask for the main flow,
// its environment and locale, and its standard streams.
#pragma once

#include <string_view>

#include "role.h"

namespace morv::os {

/// What a read of standard input gave besides a byte.
inline constexpr int kStdinEnded = -1;
inline constexpr int kStdinInterrupted = -2;  ///< A signal asks for the main flow.

/// A request that a signal handler leaves for the main flow.
enum class Request { kStop, kContinued, kResized };

/// This process as the system runs it.
class Process {
 public:
  virtual ~Process() = default;

  /// Opens standard input, output and error where they are closed, before
  /// anything else can take their numbers; 0 or the errno.
  virtual int OpenClosedStandardHandles() = 0;
  /// Installs the signal handlers; `on_request` (async-signal-safe) runs
  /// when a signal or the terminal's input asks for the main flow.
  /// A signal ignored at start stays ignored. 0, or the errno.
  virtual int InstallSignalHandlers(void (*on_request)()) = 0;
  /// The termination signal that arrived (or the broken pipe), or 0.
  virtual int TerminationSignal() = 0;
  /// The run is to end as a reader of standard output that went away ends it.
  virtual void EndForBrokenPipe() = 0;
  /// Takes a request a signal left; true once per signal.
  virtual bool TakeRequest(Request request) = 0;
  /// Stops the process as its stop signal would; returns once continued.
  virtual void StopProcess() = 0;
  /// Ends the process with a status; the give-back has been done.
  [[noreturn]] virtual void Exit(int status) = 0;
  /// Ends the process as `signal` would.
  [[noreturn]] virtual void DieOfSignal(int signal) = 0;
  /// What to write on the terminal when the process dies unexpectedly.
  virtual void SetEmergencyRestore(std::string_view bytes) = 0;

  /// An environment variable, or nullptr.
  virtual const char* Environment(const char* name) = 0;
  /// Whether the locale's character set is UTF-8.
  virtual bool LocaleIsUtf8() = 0;

  /// Whether standard input has a byte or its end ready.
  virtual bool StdinHasInput() = 0;
  /// A byte, kStdinEnded or kStdinInterrupted.
  virtual int ReadStdinByte() = 0;
  /// Writes every byte; 0 or the errno (EINTR: given up for a termination).
  virtual int WriteStdout(std::string_view bytes) = 0;
  /// As WriteStdout, to standard error.
  virtual int WriteStderr(std::string_view bytes) = 0;
  /// Whether standard output is the system journal, which takes lines ending in LF.
  virtual bool StdoutIsJournal() = 0;
};

template <>
Process& Real<Process>();
/// The process in use.
inline Process& TheProcess() { return InUse<Process>(); }

}  // namespace morv::os
