// SPDX-License-Identifier: MIT
#include "input.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "clock.h"
#include "signals.h"
#include "terminal.h"

namespace morv::os::posix {

Woken WaitForInput(long long deadline) {
  // In the background what the terminal has is the foreground job's input.
  const int tty = InForeground() ? TerminalFd() : -1;
  pollfd fds[2] = {{TerminationWakeFd(), POLLIN, 0}, {tty, POLLIN, 0}};
  const nfds_t count = tty >= 0 ? 2 : 1;
  for (;;) {
    if (TerminationSignal() != 0) return Woken::kSignal;
    timespec wait{};
    long long left = 0;
    if (deadline >= 0) {
      // A deadline that has passed still looks once, without waiting.
      left = std::max(deadline - MonotonicMicroseconds(), 0LL);
      wait = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000 * 1000)};
    }
    const int n = ppoll(fds, count, deadline >= 0 ? &wait : nullptr, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Woken::kGone;
    if (n == 0 && left == 0) return Woken::kTimeUp;
    if (n == 0) continue;  // the clock decides, on the next round
    if (fds[0].revents != 0) return Woken::kSignal;
    if (fds[1].revents & POLLIN) return Woken::kInput;
    return Woken::kGone;  // POLLHUP or POLLERR: the terminal hung up
  }
}

bool ReadInput(std::string& into) {
  // The terminal is read without waiting, so "nothing there after all" is
  // no hang-up.
  pollfd ready{TerminalFd(), POLLIN, 0};
  if (TerminalReadMayWait() && poll(&ready, 1, 0) == 0) return true;
  char buffer[256];
  const ssize_t n = read(TerminalFd(), buffer, sizeof buffer);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (n == 0) return false;
  TakeEntersTypedAhead(buffer, static_cast<size_t>(n));
  into.append(buffer, static_cast<size_t>(n));
  return true;
}

void DiscardInput() {
  if (!InForeground()) return;
  tcflush(TerminalFd(), TCIFLUSH);
  ForgetTypedAhead();
}

void WatchInput(void (*on_input)()) {
  if (TerminalFd() < 0) return;
  OnTerminalInput(on_input);
  // The terminal signals each arrival of input, as the keyboard interrupt did.
  fcntl(TerminalFd(), F_SETOWN, getpid());
  const int flags = fcntl(TerminalFd(), F_GETFL);
  if (flags >= 0) fcntl(TerminalFd(), F_SETFL, flags | O_ASYNC);
}

void UnwatchInput() {
  if (TerminalFd() < 0) return;
  const int flags = fcntl(TerminalFd(), F_GETFL);
  if (flags >= 0) fcntl(TerminalFd(), F_SETFL, flags & ~O_ASYNC);
}

void WaitUntil(long long deadline) {
  // No descriptor: the wake pipe stays readable after a stop or a resize,
  // which must neither end this wait nor make it spin.
  pollfd none{-1, 0, 0};
  for (long long left = deadline - MonotonicMicroseconds(); left > 0 && TerminationSignal() == 0;
       left = deadline - MonotonicMicroseconds()) {
    const timespec wait{static_cast<time_t>(left / 1000000),
                        static_cast<long>(left % 1000000 * 1000)};
    PollLettingTerminationIn(none, &wait);
  }
}

bool StdinHasInput() {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  return poll(&fd, 1, 0) == 1;
}

int ReadStdinByte() {
  // Waits beside the signal pipe, so that a signal is never missed by a
  // read that blocks.
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {TerminationWakeFd(), POLLIN, 0}};
  for (;;) {
    if (TerminationSignal() != 0) return kStdinInterrupted;
    const int n = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && fds[1].revents != 0) return kStdinInterrupted;
    unsigned char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return kStdinEnded;
  }
}

}  // namespace morv::os::posix
