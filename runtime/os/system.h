// SPDX-License-Identifier: MIT
// The operating system as the run-time sees it: the one interface through
// which everything above reaches the terminal, the keys, the clocks, the
// standard streams, files, commands, the printer and signals. It reports
// system facts (errno values, what failed); what they mean to a program is
// decided above it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morv::os {

/// A local civil date and time, with hundredths of a second.
struct LocalTime {
  int year, month, day;
  int hour, minute, second, hundredths;
};

/// What the terminal description says, as far as drawing cares.
struct TerminalFacts {
  bool found = false;       ///< The terminal has a description.
  bool bce = false;         ///< Erases paint in the current background.
  int colours = -1;         ///< -1: not said.
  std::string shape_reset;  ///< The sequence that gives the terminal's own cursor shape back.
  std::string keypad_on;    ///< smkx: the keys send the strings below from then on.
  std::string keypad_off;   ///< rmkx: the keys' usual mode again.
  /// What the terminal's keys send, by terminfo's short name ("kdch1"):
  /// the key capabilities whose strings start with ESC.
  std::vector<std::pair<std::string, std::string>> key_strings;
};

/// How a wait ended.
enum class Woken {
  kInput,   ///< The terminal has input.
  kSignal,  ///< A signal asks for the main flow (a termination among them).
  kTimeUp,  ///< The deadline passed.
  kGone,    ///< The terminal hung up, or there is none to wait on.
};

/// A file opened for output, or the errno of the failure.
struct OpenedFile {
  int fd = -1;
  int error = 0;        ///< errno of a failure, else 0.
  bool device = false;  ///< A character device or a FIFO: nothing to cut.
};

/// What a read of standard input gave besides a byte.
inline constexpr int kStdinEnded = -1;
inline constexpr int kStdinInterrupted = -2;  ///< A signal asks for the main flow.

/// A request that a signal handler leaves for the main flow.
enum class Request { kStop, kContinued, kResized };

class System {
 public:
  virtual ~System() = default;

  // Start and end.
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

  // The environment.
  /// An environment variable, or nullptr.
  virtual const char* Environment(const char* name) = 0;
  virtual bool LocaleIsUtf8() = 0;

  // Clocks.
  virtual long long MonotonicMicroseconds() = 0;
  virtual LocalTime LocalTimeNow() = 0;
  /// Waits until the monotonic deadline, less when a termination signal comes.
  virtual void WaitUntil(long long deadline) = 0;

  // The terminal: standard input's when it is one, else the controlling one.
  /// 0, or the errno (without one the program is headless).
  virtual int OpenTerminal() = 0;
  virtual bool HasTerminal() = 0;
  /// Whether standard input (0) or output (1) is that terminal.
  virtual bool StreamIsTerminal(int stream) = 0;
  /// Always, on a terminal that is not the session's: job control is its session's.
  virtual bool InForeground() = 0;
  /// In the background, lets job control stop the process until it is in
  /// the foreground; whether it is now (never when the group is orphaned).
  virtual bool AwaitForeground() = 0;
  /// Raw mode: no echo, no line editing, no signal keys, no output
  /// processing. The mode found the first time is the one given back.
  virtual void EnterRawMode() = 0;
  /// Puts the found mode back; idempotent.
  virtual void RestoreTerminalMode() = 0;
  /// Writes every byte, waiting for room until a termination signal ends it.
  virtual void WriteTerminal(std::string_view bytes) = 0;
  /// The terminal's size, where it tells it.
  virtual bool TerminalSize(int& rows, int& cols) = 0;
  virtual TerminalFacts DescribeTerminal() = 0;

  // The key source: the terminal's input.
  /// Waits for input up to the monotonic deadline (-1: none). Not in the
  /// background: its input is the foreground job's.
  virtual Woken WaitForInput(long long deadline) = 0;
  /// Appends what the terminal has, without waiting; false when it is gone.
  virtual bool ReadInput(std::string& into) = 0;
  virtual void DiscardInput() = 0;
  /// Has `on_input` (async-signal-safe) called on each arrival of input.
  virtual void WatchInput(void (*on_input)()) = 0;
  virtual void UnwatchInput() = 0;

  // Standard input and output.
  /// Whether standard input has a byte or its end ready.
  virtual bool StdinHasInput() = 0;
  /// A byte, kStdinEnded or kStdinInterrupted.
  virtual int ReadStdinByte() = 0;
  /// Writes every byte; 0 or the errno (EINTR: given up for a termination).
  virtual int WriteStdout(std::string_view bytes) = 0;
  virtual int WriteStderr(std::string_view bytes) = 0;
  /// Whether standard output is the system journal, which takes lines ending in LF.
  virtual bool StdoutIsJournal() = 0;

  // Files.
  /// Opens for writing only; with `create` a missing file is made empty.
  /// Never waits for a peer; a link, the last name's or a folder's on the
  /// way, is followed only when it belongs to this user or to root. A file
  /// made by root belongs to the folder's owner.
  virtual OpenedFile OpenForOutput(const std::string& path, bool create) = 0;
  /// Writes every byte; 0 or the errno (a short write is ENOSPC).
  virtual int WriteFile(int fd, std::string_view bytes) = 0;
  virtual int TruncateFile(int fd) = 0;
  virtual int SeekToEnd(int fd) = 0;
  /// Puts what was written on the disk; 0 or the errno.
  virtual int SyncFile(int fd) = 0;
  virtual int CloseFile(int fd) = 0;
  virtual int CurrentDirectory(std::string& directory) = 0;
  virtual size_t PathLimit() = 0;
  /// Every name but "." and ".."; 0 or the errno.
  virtual int ListDirectory(const std::string& directory, std::vector<std::string>& names) = 0;
  /// Whether a name is a regular file or a link, whatever the link points
  /// to (a file, a folder, nothing): what a deletion takes.
  virtual bool IsFileOrLink(const std::string& name) = 0;
  /// Deletes a name (a link itself, never its target); 0 or the errno.
  virtual int DeleteFile(const std::string& name) = 0;
  /// Puts a folder's names (those made and deleted) on the disk; 0 or the errno.
  virtual int SyncFolder(const std::string& directory) = 0;

  // Commands and the printer.
  virtual bool IsRunnable(const std::string& path) = 0;
  /// Runs `interpreter` with "-c command" (alone for an empty command) and
  /// waits for its end; 0 once it ran, or the errno when it could not start.
  virtual int RunCommand(const std::string& interpreter, const std::string& command) = 0;
  /// Sends bytes to the printer; 0 or the errno.
  virtual int WritePrinter(std::string_view bytes) = 0;
};

/// The system in use: the real one unless a test put another in its place.
System& Os();
/// Puts `system` in place of the real one; nullptr puts the real one back.
void UseSystem(System* system);

}  // namespace morv::os
