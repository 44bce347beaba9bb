// SPDX-License-Identifier: MIT
#include "keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "keydecoder.h"
#include "signals.h"
#include "terminal.h"

namespace morv::platform {
namespace {

constexpr int kCursorReportTimeoutMs = 200;
// How long the rest of a key's sequence may take to follow its ESC.
constexpr int kSequenceTimeoutMs = 50;

std::string g_type_ahead;  // bytes read from the terminal but not used yet
bool g_utf8 = false;       // the locale's characters arrive as UTF-8

long long NowMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

long long NowMs() { return NowMicroseconds() / 1000; }

enum class Ready { kInput, kSignal, kTimeout, kGone };

// Blocks until the terminal has input, a termination signal came, or the
// monotonic deadline (microseconds, -1: none) passed. Without a terminal
// only the signal and the deadline can end the wait.
Ready WaitUntil(long long deadline_us) {
  const int tty = TerminalFd();
  pollfd fds[2] = {{TerminationWakeFd(), POLLIN, 0}, {tty, POLLIN, 0}};
  const nfds_t count = tty >= 0 ? 2 : 1;
  for (;;) {
    if (TerminationSignal() != 0) return Ready::kSignal;
    timespec wait{};
    if (deadline_us >= 0) {
      const long long left = deadline_us - NowMicroseconds();
      if (left <= 0) return Ready::kTimeout;
      wait = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000 * 1000)};
    }
    const int n = ppoll(fds, count, deadline_us >= 0 ? &wait : nullptr, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Ready::kGone;
    if (n == 0) continue;  // the deadline is checked above
    if (fds[0].revents != 0) return Ready::kSignal;
    if (fds[1].revents & POLLIN) return Ready::kInput;
    return Ready::kGone;  // POLLHUP or POLLERR: the terminal hung up
  }
}

Ready WaitForInput(int timeout_ms) {
  return WaitUntil(timeout_ms < 0 ? -1 : NowMicroseconds() + timeout_ms * 1000LL);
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

bool LocaleIsUtf8() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", nullptr);
  if (locale == nullptr) return false;
  const bool utf8 = strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
  freelocale(locale);
  return utf8;
}

void StartKeyboardWatch(void (*on_input)()) {
  g_utf8 = LocaleIsUtf8();
  if (TerminalFd() < 0) return;
  OnTerminalInput(on_input);
  // The terminal signals each arrival of input, as the keyboard interrupt did.
  fcntl(TerminalFd(), F_SETOWN, getpid());
  const int flags = fcntl(TerminalFd(), F_GETFL);
  if (flags >= 0) fcntl(TerminalFd(), F_SETFL, flags | O_ASYNC);
}

void CollectTypeAhead() {
  if (TerminalFd() < 0) return;
  pollfd fd{TerminalFd(), POLLIN, 0};
  while (poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) && ReadSome()) {
  }
}

bool ReadKey(Key& key) {
  if (TerminalFd() < 0) return false;
  for (;;) {
    bool need_more = false;
    while (!g_type_ahead.empty() && !need_more) {
      const Decoded decoded = DecodeKey(g_type_ahead, false, g_utf8);
      need_more = decoded.status == Decoded::kNeedMore;
      if (need_more) break;
      g_type_ahead.erase(0, decoded.consumed);
      if (decoded.status == Decoded::kKey) {
        key = decoded.key;
        return true;
      }
    }
    const Ready ready = WaitForInput(need_more ? kSequenceTimeoutMs : -1);
    if (ready == Ready::kInput) {
      if (!ReadSome()) return false;
    } else if (ready == Ready::kTimeout) {
      // Nothing followed: take the bytes as they stand (a lone ESC is Esc).
      const Decoded decoded = DecodeKey(g_type_ahead, true, g_utf8);
      g_type_ahead.erase(0, decoded.consumed);
      if (decoded.status == Decoded::kKey) {
        key = decoded.key;
        return true;
      }
    } else {
      return false;
    }
  }
}

void WaitForKeyPress(long long microseconds) {
  // Keys typed before the pause do not end it: take them in first.
  CollectTypeAhead();
  const long long deadline = microseconds < 0 ? -1 : NowMicroseconds() + microseconds;
  const Ready ready = WaitUntil(deadline);
  if (ready == Ready::kInput && ReadSome()) return;  // the key stays in the type-ahead
  if ((ready == Ready::kInput || ready == Ready::kGone) && deadline >= 0) {
    // The terminal is gone: a timed pause still runs its time.
    WaitBriefly(static_cast<int>((deadline - NowMicroseconds() + 999) / 1000));
  }
}

void StopKeyboardWatch() {
  if (TerminalFd() < 0) return;
  const int flags = fcntl(TerminalFd(), F_GETFL);
  if (flags >= 0) fcntl(TerminalFd(), F_SETFL, flags & ~O_ASYNC);
}

int ReadStdinByte() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) {
      if (TerminationSignal() != 0) return -1;
      continue;
    }
    return -1;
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
