// SPDX-License-Identifier: MIT
#ifndef TESTING_TERMINAL_SESSION_H_
#define TESTING_TERMINAL_SESSION_H_

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher.h"

struct VTerm;

namespace term_test {

/// Colour value of a cell that uses the emulator's default colour.
inline constexpr int kDefaultColor = -1;
/// Colour value of a cell set by direct RGB (SGR 38;2 / 48;2), not a palette.
inline constexpr int kDirectColor = -2;

/// One cell of the emulated screen; palette indexes 0..15 are in ANSI order.
struct Cell {
  /// UTF-8 of the cell: " " when empty, "" for the right half of a wide char.
  std::string text;
  /// Foreground: kDefaultColor, palette index 0..255, or kDirectColor.
  int fg = kDefaultColor;
  /// Background: kDefaultColor, palette index 0..255, or kDirectColor.
  int bg = kDefaultColor;
  /// SGR 5.
  bool blink = false;
  /// SGR 1; the emulator does not brighten bold colours, so fg stays as set.
  bool bold = false;
  /// SGR 7; fg/bg are reported as set, not swapped.
  bool reverse = false;
};

/// How to start the program under test.
struct SessionOptions {
  /// Program and arguments; argv[0] is a path (no PATH search).
  std::vector<std::string> argv;
  /// Working directory of the child; empty keeps the test's own.
  std::string cwd;
  /// "NAME=value" entries added to or overriding the minimal environment.
  std::vector<std::string> env;
  /// Terminal height.
  int rows = 25;
  /// Terminal width.
  int cols = 80;
  /// Bytes fed to the emulator before the child starts (what the shell left).
  std::string preload;
  /// If set, the child's fd 1 is this file (created/truncated), not the pty.
  std::string stdout_path;
  /// If set, the child's fd 0 is this file, not the pty.
  std::string stdin_path;
  /// setrlimit(resource, {value, value}) in the child before exec.
  std::vector<std::pair<int, rlim_t>> rlimits;
  /// Play a terminal with the kitty keyboard protocol: answer its query
  /// ("CSI ? u") and keep its stack of flags (push "CSI > f u", pop "CSI < u").
  bool kitty_keyboard = false;
  /// Play a terminal that answers no query at all (no DA1, no cursor report).
  bool silent = false;
  /// Play a terminal whose modes a user has changed: xterm's Alt-as-ESC mode
  /// 1036 set, autowrap off, a steady bar cursor ("CSI 6 SP q"). It answers
  /// DECRQM for 1036 and 7 and DECRQSS for the cursor style from the states
  /// the program has set since.
  bool changed_modes = false;
};

/// The modes a program borrows from its terminal, as they stand.
struct BorrowedModes {
  /// xterm's Alt-as-ESC mode 1036 ("CSI ? 1036 h"/"l").
  bool alt_escape = false;
  /// DECAWM ("CSI ? 7 h"/"l").
  bool autowrap = true;
  /// DECSCUSR's parameter ("CSI Ps SP q"); libvterm starts with 1.
  int cursor_style = 1;
  bool operator==(const BorrowedModes&) const = default;
};

/// "alt_escape=1 autowrap=0 cursor_style=6", for failure messages.
std::string Describe(const BorrowedModes& modes);

/// Owns a file descriptor and closes it on destruction.
class UniqueFd {
 public:
  /// Takes ownership of fd (-1 for none).
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  /// Closes the descriptor.
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  /// Transfers ownership.
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  /// Transfers ownership, closing the current descriptor.
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  /// The descriptor, or -1.
  int Get() const { return fd_; }
  /// Gives up ownership without closing.
  int Release();
  /// Closes the current descriptor and takes fd.
  void Reset(int fd = -1);

 private:
  int fd_;
};

/// A program running on a pseudo-terminal whose output drives an emulator.
class TerminalSession {
 public:
  /// Starts the program as session leader with the pty as controlling tty.
  explicit TerminalSession(const SessionOptions& options);
  /// Kills (SIGKILL) the child's process group if unreaped, reaps, closes.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Pumps pty output until condition() holds; false once the deadline passes.
  /// The condition is checked on output and at least every kRecheck, since
  /// a process's state (stopped, blocked in a call) changes without any.
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline);
  /// Waits until 1-based row contains text.
  bool WaitForText(int row, const std::string& text, std::chrono::milliseconds deadline);
  /// Types bytes into the terminal (dropped after hang-up); keeps pumping.
  void Send(std::string_view bytes);
  /// Waits for exit and drained output; raw wait status, nullopt on timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds deadline);
  /// Sends sig to the child unless it has been reaped.
  void Signal(int sig);
  /// Hangs the terminal up, as a closed window or a dropped line does: the
  /// master side is closed, after what it had to read was read. The screen
  /// stays as it was; nothing can be sent any more.
  void HangUp();
  /// Changes the terminal's size as a user resizing the window does (the
  /// child gets SIGWINCH). The emulator first moves its screen down by
  /// `shift` rows, as a terminal that pulls lines back from its scrollback.
  void Resize(int rows, int cols, int shift = 0);
  /// Whether the terminal's mode (termios) is the one it had when the
  /// child started.
  bool ModeIsAsAtStart() const;
  /// Stops the terminal's output, as a terminal that stopped reading would
  /// (the child's writes then wait), or lets it go on again.
  void StopOutput(bool stopped);
  /// Bytes typed that have reached the terminal's input and that no process
  /// has read yet.
  int InputWaiting() const;

  /// Text of 1-based row across all columns, trailing blanks kept.
  std::string RowText(int row) const;
  /// Every row, trailing blanks trimmed, joined by '\n' (for diagnostics).
  std::string ScreenText() const;
  /// Cell at 1-based row and column.
  Cell CellAt(int row, int col) const;
  /// 1-based cursor row.
  int CursorRow() const;
  /// 1-based cursor column.
  int CursorCol() const;
  /// DECTCEM state as tracked by the emulator.
  bool CursorVisible() const;
  /// Every byte the child wrote to the tty, in order (not the preload).
  const std::string& Output() const { return output_; }
  /// The borrowed modes as the start and the program's output left them.
  const BorrowedModes& Modes() const { return modes_; }
  /// The kitty keyboard flags in force (0 when none were pushed).
  int KittyFlags() const { return kitty_stack_.empty() ? 0 : kitty_stack_.back(); }
  /// Process id of the child.
  pid_t Pid() const { return pid_; }

 private:
  struct VTermDeleter {
    void operator()(VTerm* vt) const;
  };
  friend struct EmulatorCallbacks;

  void Feed(std::string_view bytes);
  void PlayKittyKeyboard(std::string_view bytes);
  void TrackModes();
  void TakeCsi(std::string_view body, char final);
  void TakeDcs(std::string_view body);
  void Pump(std::chrono::milliseconds timeout);
  void ReadAvailable();
  void FlushPending();
  void ReapIfExited();
  void CheckPosition(int row, int col) const;

  int rows_;
  int cols_;
  std::unique_ptr<VTerm, VTermDeleter> vt_;
  UniqueFd master_;
  UniqueFd pidfd_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool master_eof_ = false;
  bool cursor_visible_ = true;
  std::string output_;
  std::string pending_input_;
  bool kitty_keyboard_ = false;
  bool silent_ = false;
  bool changed_modes_ = false;
  BorrowedModes modes_;
  size_t modes_tracked_to_ = 0;  // in output_; a sequence cut by a read waits there
  std::vector<int> kitty_stack_;
  std::string slave_name_;
  termios start_mode_{};
};

/// What a program run without a terminal produced.
struct HeadlessResult {
  /// Raw wait status.
  int status = 0;
  /// Everything written to fd 1.
  std::string stdout_bytes;
  /// Everything written to fd 2.
  std::string stderr_bytes;
  /// True if the deadline came first; an unreaped child's group is killed.
  bool timed_out = false;
};

/// Runs argv as cron would: no controlling tty, stdin /dev/null, piped output.
/// With `stdout_reader_gone`, nobody reads standard output's pipe.
HeadlessResult RunHeadless(const std::vector<std::string>& argv, const std::string& cwd,
                           const std::vector<std::string>& env, std::chrono::milliseconds deadline,
                           bool stdout_reader_gone = false);

/// Runs `action` in a child process that is the user `uid` (its group the
/// same number), as that user's own doing; whether it returned true. Only
/// root can switch users.
bool RunAsUser(uid_t uid, const std::function<bool()>& action);

/// The exit code in a wait status; -1 for none, or for a death by signal.
int ExitCode(std::optional<int> status);

/// Presses `key` every quarter second until the program ends, as an operator
/// answers "Hit any key" (a key typed before that question does not count);
/// the wait status, nullopt after ten seconds.
std::optional<int> PressUntilExit(TerminalSession& session, const std::string& key = "k");

/// How often WaitUntil checks its condition when no output comes.
inline constexpr std::chrono::milliseconds kRecheck{10};

/// What a process is blocked in, as /proc shows it.
enum class Blocked {
  /// Running, gone, or in a call that is none of the below.
  kOther,
  /// Waiting for room to write to one descriptor, as the tools do when the
  /// terminal or a pipe does not take their output: a ppoll of one
  /// descriptor without a time limit.
  kRoomToWrite,
  /// Waiting for keys without a time limit: a ppoll of the terminal and the
  /// signal pipe.
  kKeys,
  /// Any poll, select or sleep with a time limit (a pause, the wait for a
  /// terminal's answers).
  kTimeLimit,
};
Blocked BlockedIn(pid_t pid);
/// Whether the process waits for room to write (Blocked::kRoomToWrite).
bool WaitsForRoomToWrite(pid_t pid);
/// The time limit that the process is blocked with, as it passed it to the
/// call (the time left then); nullopt when it waits without one or not at all.
std::optional<std::chrono::microseconds> TimeLimitOfWait(pid_t pid);

/// The path a test starts a program of this build by. Natively the program
/// itself; under a launcher, a script that runs the launcher with the
/// program and the script's arguments. Either way it is one word, so that
/// the program goes through the launcher however a test starts it: directly,
/// as `sh -c '... "$0"'`, or typed into a shell.
std::string Launched(const std::string& program);

/// Why a test that watches a program's system calls (BlockedIn and the
/// like) cannot run under a launcher.
inline constexpr const char* kCallsHiddenByTheLauncher =
    "under MORV_TOOL_LAUNCHER /proc/PID/syscall shows the emulator's own system calls, "
    "numbered for the build machine, not the program's";

/// The first child of a process (as a job-control shell's job), or -1.
pid_t FirstChildOf(pid_t parent);
/// A process's state letter as /proc shows it ('T': stopped), '?' when gone.
char ProcessState(pid_t pid);
/// The wait status of a process that has ended but is not reaped yet (a
/// zombie); nullopt for any other, or one that is gone.
std::optional<int> ExitStatusOfZombie(pid_t pid);

/// The parameters of every SGR sequence ("CSI ... m") in what a program
/// wrote, in order; an empty one counts as 0.
std::vector<int> SgrParameters(std::string_view out);
/// Whether an SGR parameter sets a colour or blinking.
bool IsColourOrBlink(int sgr);

/// The whole content of a file, empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace term_test

#endif  // TESTING_TERMINAL_SESSION_H_
