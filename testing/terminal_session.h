// SPDX-License-Identifier: MIT
// A program on a pseudo-terminal as a person at a real terminal meets it:
// its output drives an emulator whose screen the test reads, a terminal
// persona answers its queries, and the test types keys. With it come the
// helpers that the tests of a session use: runs without a terminal, the
// /proc probe, the launcher, and the SGR parameters of what was written.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "child_process.h"
#include "emulator_screen.h"
#include "launcher.h"
#include "proc_probe.h"
#include "pty_child.h"
#include "session_options.h"
#include "sgr_parameters.h"
#include "terminal_persona.h"

namespace term_test {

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
  void Send(std::string_view bytes) { child_->Send(bytes); }
  /// Waits for exit and drained output; raw wait status, nullopt on timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds deadline) {
    return child_->WaitExit(deadline);
  }
  /// Sends sig to the child unless it has been reaped.
  void Signal(int sig) { child_->Signal(sig); }
  /// Hangs the terminal up, as a closed window or a dropped line does: the
  /// master side is closed, after what it had to read was read. The screen
  /// stays as it was; nothing can be sent any more.
  void HangUp() { child_->HangUp(); }
  /// Changes the terminal's size as a user resizing the window does (the
  /// child gets SIGWINCH). The emulator first moves its screen down by
  /// `shift` rows, as a terminal that pulls lines back from its scrollback.
  void Resize(int rows, int cols, int shift = 0);
  /// Whether the terminal's mode (termios) is the one it had when the
  /// child started.
  bool ModeIsAsAtStart() const { return child_->ModeIsAsAtStart(); }
  /// Stops the terminal's output, as a terminal that stopped reading would
  /// (the child's writes then wait), or lets it go on again.
  void StopOutput(bool stopped) { child_->StopOutput(stopped); }
  /// Bytes typed that have reached the terminal's input and that no process
  /// has read yet.
  int InputWaiting() const { return child_->InputWaiting(); }

  /// Text of 1-based row across all columns, trailing blanks kept.
  std::string RowText(int row) const { return screen_.RowText(row); }
  /// Every row, trailing blanks trimmed, joined by '\n' (for diagnostics).
  std::string ScreenText() const { return screen_.ScreenText(); }
  /// Cell at 1-based row and column.
  Cell CellAt(int row, int col) const { return screen_.CellAt(row, col); }
  /// 1-based cursor row.
  int CursorRow() const { return screen_.CursorRow(); }
  /// 1-based cursor column.
  int CursorCol() const { return screen_.CursorCol(); }
  /// DECTCEM state as tracked by the emulator.
  bool CursorVisible() const { return screen_.CursorVisible(); }
  /// Every byte the child wrote to the tty, in order (not the preload).
  const std::string& Output() const { return output_; }
  /// The borrowed modes as the start and the program's output left them.
  const BorrowedModes& Modes() const { return persona_.Modes(); }
  /// The kitty keyboard flags in force (0 when none were pushed).
  int KittyFlags() const { return persona_.KittyFlags(); }
  /// Process id of the child.
  pid_t Pid() const { return child_->Pid(); }

 private:
  void Feed(std::string_view bytes);
  void Answer(std::string_view emulator_answer);

  EmulatorScreen screen_;
  TerminalPersona persona_;
  std::string output_;
  std::unique_ptr<PtyChild> child_;
};

/// Presses `key` every quarter second until the program ends, as an operator
/// answers "Hit any key" (a key typed before that question does not count);
/// the wait status, nullopt after ten seconds.
std::optional<int> PressUntilExit(TerminalSession& session, const std::string& key = "k");

/// How often WaitUntil checks its condition when no output comes.
inline constexpr std::chrono::milliseconds kRecheck{10};

}  // namespace term_test
