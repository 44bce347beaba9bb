// SPDX-License-Identifier: MIT
// A recording fake of the system interface: an in-memory terminal that keeps
// every byte written to it and is fed keys at virtual times, a virtual clock
// that moves only when the code waits, an in-memory game folder with
// failures injected per call, and a command runner that records its command
// lines. A program run ends by throwing ProgramEnded instead of exiting.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/os/system.h"

namespace morv::fake {

/// Thrown where the process would have ended.
struct ProgramEnded {
  int status = 0;  ///< The exit status, when no signal ended it.
  int signal = 0;  ///< The signal the process died of, or 0.
};

/// Thrown when the code waits with nothing left that could end the wait:
/// the real program would hang there.
struct WaitsForever {};

/// Calls whose failures can be injected.
enum class Call {
  kOpen,
  kWrite,
  kTruncate,
  kSeek,
  kSync,
  kClose,
  kList,
  kDelete,
  kSyncFolder,
  kCwd,
  kCommand
};

/// One call that reached the disk's files or folder, in its turn.
struct Journaled {
  std::string call;  ///< "sync", "close", "delete", "sync folder"
  std::string name;  ///< The file's name, or the folder's path.
  size_t terminal;   ///< How many bytes the terminal had got by then.
  bool operator==(const Journaled&) const = default;
};

/// The PC clock's tick, in microseconds (65536 / 1193182 s).
inline constexpr double kTickMicroseconds = 65536.0 * 1000000.0 / 1193182.0;

class FakeSystem final : public os::System {
 public:
  /// Puts itself in place of the real system; the destructor puts it back.
  FakeSystem();
  ~FakeSystem() override;
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  // What the test sets up.
  std::map<std::string, std::string> environment{{"TERM", "xterm"}};
  bool has_terminal = true;
  bool stdin_is_terminal = true;
  bool stdout_is_terminal = true;
  bool foreground = true;  ///< The run is in the foreground of its terminal.
  /// Whether the run is in the foreground after a stop: what job control
  /// does for AwaitForeground.
  bool foreground_after_stop = true;
  bool answers_queries = true;  ///< The terminal answers the device attributes query.
  os::TerminalFacts facts{true, true, 256, "", "", "", {}};
  int rows = 25;
  int cols = 80;
  os::LocalTime local_time{2026, 12, 13, 9, 30, 15, 0};
  std::string stdin_bytes;  ///< Standard input when it is no terminal; then it ends.
  std::string cwd = "/game";
  std::vector<std::string> runnable{"/bin/sh"};
  /// Run for each command, as if the command did it.
  std::function<void(FakeSystem&, const std::string& command)> on_command;

  /// The game folder: file name -> content.
  std::map<std::string, std::string> files;
  /// Files that refuse writing (opened: EACCES), and device names.
  std::vector<std::string> read_only;
  std::vector<std::string> devices;

  /// The `nth` call of its kind (counted from 1; on `name` alone when it is
  /// not empty) fails with `error`; with `every`, so do all after it.
  void Fail(Call call, int error, int nth = 1, const std::string& name = "", bool every = false);

  // What arrives `after` microseconds from now (with 0: at once).
  /// Key bytes.
  void Type(const std::string& bytes, long long after = 0);
  /// A termination signal.
  void Terminate(int signal, long long after = 0);
  /// A request: a stop, a continue, a resize.
  void Ask(os::Request request, long long after = 0);
  /// The terminal hangs up.
  void HangUp(long long after = 0);

  // What the test reads back.
  long long now = kStartTime;  ///< The virtual monotonic clock, in microseconds.
  std::string terminal;        ///< Every byte written to the terminal.
  std::string stdout_bytes;
  std::string stderr_bytes;
  std::string printed;
  std::vector<std::string> commands;  ///< "interpreter|command" for each command run.
  std::vector<std::string> deleted;
  /// The syncs, closes and deletions, in their order.
  std::vector<Journaled> journal;
  /// Each open asked for, failed or not: the name and the time (as Elapsed()).
  std::vector<std::pair<std::string, long long>> opened;
  bool raw = false;              ///< The terminal is in raw mode.
  int stops = 0;                 ///< Times the process stopped (its own stop or for the terminal).
  std::string terminal_at_stop;  ///< The terminal's bytes when it last stopped.
  bool raw_at_stop = false;
  int termination = 0;

  static constexpr long long kStartTime = 1000000000;

  /// Microseconds since the start.
  long long Elapsed() const { return now - kStartTime; }

  // The interface.
  int OpenClosedStandardHandles() override { return 0; }
  int InstallSignalHandlers(void (*on_request)()) override;
  int TerminationSignal() override { return termination; }
  void EndForBrokenPipe() override;
  bool TakeRequest(os::Request request) override;
  void StopProcess() override;
  [[noreturn]] void Exit(int status) override;
  [[noreturn]] void DieOfSignal(int signal) override;
  void SetEmergencyRestore(std::string_view bytes) override { emergency_.assign(bytes); }
  const char* Environment(const char* name) override;
  bool LocaleIsUtf8() override { return true; }
  long long MonotonicMicroseconds() override { return now; }
  os::LocalTime LocalTimeNow() override { return local_time; }
  void WaitUntil(long long deadline) override;
  int OpenTerminal() override { return has_terminal ? 0 : ENXIO; }
  bool HasTerminal() override { return has_terminal; }
  bool StreamIsTerminal(int stream) override;
  bool InForeground() override { return has_terminal && foreground; }
  bool AwaitForeground() override;
  void EnterRawMode() override;
  void RestoreTerminalMode() override { raw = false; }
  void WriteTerminal(std::string_view bytes) override;
  bool TerminalSize(int& rows_out, int& cols_out) override;
  os::TerminalFacts DescribeTerminal() override { return facts; }
  os::Woken WaitForInput(long long deadline) override;
  bool ReadInput(std::string& into) override;
  void DiscardInput() override { input_.clear(); }
  void WatchInput(void (*on_input)()) override { on_input_ = on_input; }
  void UnwatchInput() override { on_input_ = nullptr; }
  bool StdinHasInput() override { return true; }
  int ReadStdinByte() override;
  int WriteStdout(std::string_view bytes) override;
  int WriteStderr(std::string_view bytes) override;
  bool StdoutIsJournal() override { return false; }
  os::OpenedFile OpenForOutput(const std::string& path, bool create) override;
  int WriteFile(int fd, std::string_view bytes) override;
  int TruncateFile(int fd) override;
  int SeekToEnd(int fd) override;
  int SyncFile(int fd) override;
  int CloseFile(int fd) override;
  int CurrentDirectory(std::string& directory) override;
  size_t PathLimit() override { return 4096; }
  int ListDirectory(const std::string& directory, std::vector<std::string>& names) override;
  bool IsFileOrLink(const std::string& name) override;
  int DeleteFile(const std::string& name) override;
  int SyncFolder(const std::string& directory) override;
  bool IsRunnable(const std::string& path) override;
  int RunCommand(const std::string& interpreter, const std::string& command) override;
  int WritePrinter(std::string_view bytes) override;

  /// Whether a file is open now.
  bool IsOpen(const std::string& name) const;
  /// Sets the error the next stdout writes fail with (0: none).
  int stdout_error = 0;
  /// The error the printer's next writes fail with (0: none); with
  /// printer_fails_once only the next one, and the printer works after it.
  int printer_error = 0;
  bool printer_fails_once = false;

 private:
  struct Event {
    long long at;
    enum Kind { kInput, kTermination, kRequest, kHangUp } kind;
    std::string bytes;
    int signal = 0;
    os::Request request = os::Request::kStop;
  };
  struct Failure {
    Call call;
    int error;
    int nth;
    std::string name;
    bool every;
    int seen = 0;
  };
  struct OpenFile {
    std::string name;
    size_t position = 0;
  };

  void Schedule(Event event);
  // Moves the clock to the next event not after `deadline` (-1: none) and
  // applies it; false when the deadline came first.
  bool NextEvent(long long deadline);
  void Apply(const Event& event);
  int Injected(Call call, const std::string& name);
  std::string NameOf(const std::string& path) const;
  bool Listed(const std::vector<std::string>& names, const std::string& name) const;

  std::vector<Event> events_;
  std::vector<Failure> failures_;
  std::map<int, OpenFile> open_;
  int next_fd_ = 10;
  std::string input_;
  bool hung_up_ = false;
  size_t stdin_at_ = 0;
  bool requests_[3] = {false, false, false};
  void (*on_request_)() = nullptr;
  void (*on_input_)() = nullptr;
  std::string emergency_;
};

}  // namespace morv::fake
