// SPDX-License-Identifier: MIT
// The program under test on a pseudo-terminal of its own: the test holds
// the master side, types into it and reads what the program writes.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "child_process.h"
#include "session_options.h"

namespace term_test {

/// A child started as session leader with a new pty as its controlling
/// terminal; its output goes to a reader as it is read.
class PtyChild {
 public:
  /// Starts the program; `reader` gets each piece of its output.
  PtyChild(const SessionOptions& options, std::function<void(std::string_view)> reader);
  /// Kills (SIGKILL) the child's process group if unreaped, reaps, closes.
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  /// Waits up to `timeout` for output (one read of it), room for the bytes
  /// to type, or the child's end, and takes what came.
  void Pump(std::chrono::milliseconds timeout);
  /// Adds bytes to type; they go out as the terminal takes them.
  void Queue(std::string_view bytes) { pending_input_.append(bytes); }
  /// Types bytes and waits until the terminal took them all; throws when it
  /// takes none for ten seconds. Bytes after the hang-up are dropped.
  void Send(std::string_view bytes);
  /// Waits for exit and drained output; raw wait status, nullopt on timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds deadline);
  /// Sends sig to the child unless it has been reaped.
  void Signal(int sig);
  /// Closes the master side after reading what was there to read.
  void HangUp();
  /// Tells the terminal's new size (the child gets SIGWINCH).
  void Resize(int rows, int cols);
  /// Whether the terminal's mode (termios) is the one it had at the start.
  bool ModeIsAsAtStart() const;
  /// Stops the terminal's output (the child's writes then wait), or lets it go on.
  void StopOutput(bool stopped);
  /// Bytes typed that no process has read yet.
  int InputWaiting() const;
  /// Whether every slave descriptor is closed and all output read, or the
  /// terminal hung up: no output can come any more.
  bool OutputEnded() const { return master_eof_; }
  /// Process id of the child.
  pid_t Pid() const { return pid_; }

 private:
  void ReadAvailable();
  void FlushPending();
  void ReapIfExited();

  std::function<void(std::string_view)> reader_;
  UniqueFd master_;
  UniqueFd pidfd_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool master_eof_ = false;
  std::string pending_input_;
  std::string slave_name_;
  termios start_mode_{};
};

}  // namespace term_test
