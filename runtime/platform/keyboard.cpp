// SPDX-License-Identifier: MIT
#include "keyboard.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "signals.h"
#include "terminal.h"

namespace morv::platform {
namespace {

constexpr int kCursorReportTimeoutMs = 200;

std::string g_type_ahead;  // bytes read from the terminal but not used yet

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

enum class Ready { kInput, kSignal, kTimeout, kGone };

// Blocks until the terminal has input, a termination signal came, or the
// time-out (-1: none) passed.
Ready WaitForInput(int timeout_ms) {
  pollfd fds[2] = {{TerminalFd(), POLLIN, 0}, {TerminationWakeFd(), POLLIN, 0}};
  const long long deadline = timeout_ms < 0 ? 0 : NowMs() + timeout_ms;
  for (;;) {
    if (TerminationSignal() != 0) return Ready::kSignal;
    int wait = -1;
    if (timeout_ms >= 0) wait = static_cast<int>(std::max(0LL, deadline - NowMs()));
    const int n = poll(fds, fds[1].fd >= 0 ? 2 : 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Ready::kGone;
    if (n == 0) return Ready::kTimeout;
    if (fds[1].revents != 0) return Ready::kSignal;
    if (fds[0].revents & POLLIN) return Ready::kInput;
    return Ready::kGone;  // POLLHUP or POLLERR: the terminal hung up
  }
}

bool ReadSome() {
  char buffer[256];
  const ssize_t n = read(TerminalFd(), buffer, sizeof buffer);
  if (n <= 0) return false;
  g_type_ahead.append(buffer, static_cast<size_t>(n));
  return true;
}

// Finds "ESC [ row ; col R" in the type-ahead, removes it and returns it.
bool TakeCursorReport(Position& position) {
  for (size_t start = g_type_ahead.find("\x1b["); start != std::string::npos;
       start = g_type_ahead.find("\x1b[", start + 1)) {
    size_t i = start + 2;
    int numbers[2] = {0, 0};
    int which = 0;
    for (; i < g_type_ahead.size(); ++i) {
      const char c = g_type_ahead[i];
      if (c >= '0' && c <= '9' && numbers[which] < 10000) {
        numbers[which] = numbers[which] * 10 + (c - '0');
      } else if (c == ';' && which == 0) {
        which = 1;
      } else {
        break;
      }
    }
    if (i < g_type_ahead.size() && g_type_ahead[i] == 'R' && which == 1) {
      g_type_ahead.erase(start, i + 1 - start);
      position = {numbers[0], numbers[1]};
      return true;
    }
  }
  return false;
}

}  // namespace

Position ReadCursorPosition() {
  Position position{1, 1};
  if (TerminalFd() < 0) return position;
  WriteTerminal("\x1b[6n");  // DSR: report the cursor position
  const long long deadline = NowMs() + kCursorReportTimeoutMs;
  for (;;) {
    if (TakeCursorReport(position)) return position;
    const long long left = deadline - NowMs();
    if (left <= 0) return {1, 1};
    if (WaitForInput(static_cast<int>(left)) != Ready::kInput || !ReadSome()) return {1, 1};
  }
}

void DiscardTypeAhead() {
  g_type_ahead.clear();
  if (TerminalFd() >= 0) tcflush(TerminalFd(), TCIFLUSH);
}

void WaitBriefly(int milliseconds) {
  const long long deadline = NowMs() + milliseconds;
  pollfd fd{TerminationWakeFd(), POLLIN, 0};
  for (long long left = milliseconds; left > 0 && TerminationSignal() == 0;
       left = deadline - NowMs()) {
    poll(&fd, fd.fd >= 0 ? 1 : 0, static_cast<int>(left));
  }
}

void WaitForAnyKey() {
  if (TerminalFd() < 0) return;
  if (!g_type_ahead.empty()) {
    g_type_ahead.clear();
    return;
  }
  // One read takes the whole sequence of a key, so none of it is left for
  // whatever reads the terminal next.
  if (WaitForInput(-1) == Ready::kInput) ReadSome();
  g_type_ahead.clear();
}

}  // namespace morv::platform
