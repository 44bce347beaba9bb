// SPDX-License-Identifier: MIT
#include "fake_terminal.h"

#include <cerrno>

#include "fake_process.h"

namespace morv::fake {

using os::Woken;

FakeTerminal::FakeTerminal(FakeClock& clock, FakeProcess* process)
    : clock_(clock), process_(process) {
  os::UseFake<os::Terminal>(this);
}

FakeTerminal::~FakeTerminal() { os::UseFake<os::Terminal>(nullptr); }

void FakeTerminal::Type(const std::string& bytes, long long after) {
  // Keys join the input buffer when they arrive, even in the background; only the wake-up callback
  // needs the foreground.
  clock_.At(after, [this, bytes] {
    input_ += bytes;
    if (on_input_ != nullptr && InForeground()) on_input_();
  });
}

void FakeTerminal::HangUp(long long after) {
  clock_.At(after, [this] { hung_up_ = true; });
}

int FakeTerminal::OpenTerminal() { return has_terminal ? 0 : ENXIO; }

bool FakeTerminal::StreamIsTerminal(int stream) {
  if (!has_terminal) return false;
  // Stream 0 is standard input; any other stream number answers for standard output.
  return stream == 0 ? stdin_is_terminal : stdout_is_terminal;
}

bool FakeTerminal::AwaitForeground() {
  // A termination that came first ends the wait, as on the real system.
  const bool terminated = process_ != nullptr && process_->termination != 0;
  if (!has_terminal || foreground || terminated) return InForeground();
  // Each call without the foreground stops the process once, and the process comes back in the
  // foreground only if foreground_after_stop is set; it is then reported as continued.
  foreground = foreground_after_stop;
  // Job control stopped the process; it is continued once in the foreground.
  if (process_ != nullptr) process_->Stopped(foreground);
  return foreground;
}

void FakeTerminal::EnterRawMode() {
  if (InForeground()) raw = true;
}

void FakeTerminal::WriteTerminal(std::string_view bytes) {
  if (!has_terminal) return;
  terminal += bytes;
  // Every terminal answers the primary device attributes query at once.
  if (answers_queries && bytes.find("\x1b[c") != std::string_view::npos) input_ += "\x1b[?62;22c";
}

// rows_out and cols_out are set even without a terminal, in which case the result is false.
bool FakeTerminal::TerminalSize(int& rows_out, int& cols_out) {
  rows_out = rows;
  cols_out = cols;
  return has_terminal;
}

Woken FakeTerminal::WaitForInput(long long deadline) {
  for (;;) {
    // The checks run in priority order: a signal, then a hang-up, then input, then the deadline;
    // each pass that finds none of these advances the clock to its next arrival.
    if (process_ != nullptr && process_->SignalPending()) return Woken::kSignal;
    if (InForeground() && hung_up_) return Woken::kGone;
    if (InForeground() && !input_.empty()) return Woken::kInput;
    if (deadline >= 0 && clock_.now >= deadline) return Woken::kTimeUp;
    if (!clock_.NextEvent(deadline)) return Woken::kTimeUp;
  }
}

bool FakeTerminal::ReadInput(std::string& into) {
  // After a hang-up nothing is read and the buffered input stays where it is.
  if (hung_up_) return false;
  into += input_;
  input_.clear();
  return true;
}

}  // namespace morv::fake
