// SPDX-License-Identifier: MIT
// A recording fake of the terminal: it keeps every byte written to it and
// is fed keys at virtual times on the fake clock. With a fake process, the
// process's signals end its waits and its stops are recorded there.
#pragma once

#include <string>
#include <string_view>

#include "fake_clock.h"
#include "runtime/os/terminal.h"

namespace morv::fake {

class FakeProcess;

class FakeTerminal : public os::Terminal {
 public:
  /// Puts itself in place of the real terminal; the destructor puts it back.
  explicit FakeTerminal(FakeClock& clock, FakeProcess* process = nullptr);
  ~FakeTerminal() override;
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  // What the test sets up.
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

  // What arrives `after` microseconds from now (with 0: at once).
  /// Key bytes.
  void Type(const std::string& bytes, long long after = 0);
  /// The terminal hangs up.
  void HangUp(long long after = 0);

  // What the test reads back.
  std::string terminal;  ///< Every byte written to the terminal.
  bool raw = false;      ///< The terminal is in raw mode.

  int OpenTerminal() override;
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

 private:
  FakeClock& clock_;
  FakeProcess* process_;
  std::string input_;
  bool hung_up_ = false;
  void (*on_input_)() = nullptr;
};

}  // namespace morv::fake
