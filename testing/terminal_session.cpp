// SPDX-License-Identifier: MIT
#include "terminal_session.h"

#include <algorithm>

namespace term_test {

TerminalSession::TerminalSession(const SessionOptions& options)
    : screen_(options.rows, options.cols, [this](std::string_view answer) { Answer(answer); }),
      persona_(options) {
  // Answers to queries in the preload were meant for the shell, not the
  // child: there is no child yet to take them.
  screen_.Feed(options.preload);
  screen_.Feed(persona_.StartingModes());
  child_ = std::make_unique<PtyChild>(options, [this](std::string_view bytes) { Feed(bytes); });
}

TerminalSession::~TerminalSession() = default;

bool TerminalSession::WaitUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    // Nothing can change the screen any more.
    if (child_->OutputEnded()) return false;
    if (Clock::now() >= end) return false;
    child_->Pump(std::min(std::chrono::milliseconds(PollTimeoutMs(end)), kRecheck));
  }
}

bool TerminalSession::WaitForText(int row, const std::string& text,
                                  std::chrono::milliseconds deadline) {
  screen_.CheckPosition(row, 1);
  return WaitUntil([&] { return RowText(row).find(text) != std::string::npos; }, deadline);
}

void TerminalSession::Resize(int rows, int cols, int shift) {
  child_->Pump(std::chrono::milliseconds(0));
  if (shift > 0) {
    // Save the cursor, insert lines at the top, put the cursor back.
    Feed(
        "\x1b"
        "7\x1b[H\x1b[" +
        std::to_string(shift) +
        "L\x1b"
        "8");
  }
  screen_.Resize(rows, cols);
  child_->Resize(rows, cols);
}

void TerminalSession::Feed(std::string_view bytes) {
  output_.append(bytes);
  std::string answers;
  persona_.Take(bytes, answers);
  child_->Queue(answers);
  screen_.Feed(bytes);
}

void TerminalSession::Answer(std::string_view emulator_answer) {
  if (child_ && persona_.Gives(emulator_answer)) child_->Queue(emulator_answer);
}

std::optional<int> PressUntilExit(TerminalSession& session, const std::string& key) {
  for (int i = 0; i < 40; ++i) {
    session.Send(key);
    if (auto status = session.WaitExit(std::chrono::milliseconds(250))) return status;
  }
  return std::nullopt;
}

}  // namespace term_test
