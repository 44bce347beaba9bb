// SPDX-License-Identifier: MIT
#include "fake_process.h"

#include <algorithm>
#include <iterator>

#include "fake_terminal.h"

namespace morv::fake {

using os::Request;

FakeProcess::FakeProcess(FakeClock& clock, FakeTerminal* terminal)
    : clock_(clock), terminal_(terminal) {
  os::UseFake<os::Process>(this);
}

FakeProcess::~FakeProcess() { os::UseFake<os::Process>(nullptr); }

void FakeProcess::Terminate(int signal, long long after) {
  // The first termination to arrive is kept; a later signal still calls the handler but does not
  // replace the first one.
  clock_.At(after, [this, signal] {
    if (termination == 0) termination = signal;
    if (on_request_ != nullptr) on_request_();
  });
}

void FakeProcess::Ask(Request request, long long after) {
  clock_.At(after, [this, request] {
    // requests_ has three slots, so every os::Request value must be 0, 1 or 2.
    requests_[static_cast<int>(request)] = true;
    if (on_request_ != nullptr) on_request_();
  });
}

bool FakeProcess::SignalPending() const {
  return termination != 0 ||
         std::find(std::begin(requests_), std::end(requests_), true) != std::end(requests_);
}

// Saves the terminal's bytes and raw state at each stop, so a test can see what the terminal
// showed then; a continue is queued as a kContinued request.
void FakeProcess::Stopped(bool continued) {
  ++stops;
  if (terminal_ != nullptr) {
    terminal_at_stop = terminal_->terminal;
    raw_at_stop = terminal_->raw;
  }
  if (continued) requests_[static_cast<int>(Request::kContinued)] = true;
}

int FakeProcess::InstallSignalHandlers(void (*on_request)()) {
  on_request_ = on_request;
  return 0;
}

void FakeProcess::EndForBrokenPipe() {
  if (termination == 0) termination = 13;  // SIGPIPE
}

bool FakeProcess::TakeRequest(Request request) {
  bool& pending = requests_[static_cast<int>(request)];
  // Taking a request clears it, so several arrivals of the same request before one take count only
  // once.
  const bool taken = pending;
  pending = false;
  return taken;
}

void FakeProcess::Exit(int status) { throw ProgramEnded{status, 0}; }

// The status follows the shell convention: signal 15 gives 143.
void FakeProcess::DieOfSignal(int signal) { throw ProgramEnded{128 + signal, signal}; }

const char* FakeProcess::Environment(const char* name) {
  const auto found = environment.find(name);
  return found == environment.end() ? nullptr : found->second.c_str();
}

int FakeProcess::ReadStdinByte() {
  // A pending termination interrupts the read before any byte is consumed.
  if (termination != 0) return os::kStdinInterrupted;
  if (stdin_at_ >= stdin_bytes.size()) return os::kStdinEnded;
  // The cast through unsigned char makes a byte such as 0xFF return 255, never a negative value.
  return static_cast<unsigned char>(stdin_bytes[stdin_at_++]);
}

int FakeProcess::WriteStdout(std::string_view bytes) {
  // A failing write records nothing, and stdout_error stays set, so later writes fail too.
  if (stdout_error != 0) return stdout_error;
  stdout_bytes += bytes;
  // The terminal shows what standard output writes when it is the terminal.
  if (terminal_ != nullptr && terminal_->has_terminal && terminal_->stdout_is_terminal) {
    terminal_->terminal += bytes;
  }
  return 0;
}

int FakeProcess::WriteStderr(std::string_view bytes) {
  stderr_bytes += bytes;
  return 0;
}

}  // namespace morv::fake
