// SPDX-License-Identifier: MIT
#include "pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace term_test {

namespace {

using Clock = std::chrono::steady_clock;

// Applies the size to the master side; a failed ioctl goes to ThrowErrno with the request's name.
void SetWindowSize(int master, int rows, int cols) {
  const struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(cols),
                               0, 0};
  if (ioctl(master, TIOCSWINSZ, &size) < 0) ThrowErrno("TIOCSWINSZ");
}

}  // namespace

PtyChild::PtyChild(const SessionOptions& options, std::function<void(std::string_view)> reader)
    : reader_(std::move(reader)) {
  ChildPlan plan = MakePlan(options.argv, options.cwd, options.env, /*with_term=*/true);
  plan.rlimits = options.rlimits;

  // O_NOCTTY keeps the pty from becoming the test's own controlling terminal, and O_CLOEXEC keeps
  // the master out of the child, so the child holds only slave descriptors.
  master_.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master_.Get() < 0) ThrowErrno("posix_openpt");
  if (grantpt(master_.Get()) < 0) ThrowErrno("grantpt");
  if (unlockpt(master_.Get()) < 0) ThrowErrno("unlockpt");
  char slave_name[128];
  int err = ptsname_r(master_.Get(), slave_name, sizeof slave_name);
  if (err != 0) {
    throw std::system_error(err, std::generic_category(), "ptsname");
  }
  // Set before the slave is opened and the child started, so the child's first size query already
  // sees options.rows by options.cols.
  SetWindowSize(master_.Get(), options.rows, options.cols);
  UniqueFd slave = OpenOrThrow(slave_name, O_RDWR | O_NOCTTY);
  struct termios modes;
  if (tcgetattr(slave.Get(), &modes) == 0) {
    // What a terminal running a UTF-8 locale sets, so erase removes whole
    // characters.
    modes.c_iflag |= IUTF8;
    tcsetattr(slave.Get(), TCSANOW, &modes);
  }
  slave_name_ = slave_name;
  // Taken after IUTF8 is added, so ModeIsAsAtStart compares against the mode the child actually
  // starts with.
  tcgetattr(slave.Get(), &start_mode_);
  // Non-blocking, so ReadAvailable and FlushPending get EAGAIN instead of stalling Pump.
  if (fcntl(master_.Get(), F_SETFL, O_NONBLOCK) < 0) ThrowErrno("O_NONBLOCK");

  UniqueFd stdin_file;
  UniqueFd stdout_file;
  if (!options.stdin_path.empty()) {
    stdin_file = OpenOrThrow(options.stdin_path, O_RDONLY);
  }
  if (!options.stdout_path.empty()) {
    stdout_file = OpenOrThrow(options.stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
  }
  // A stdin or stdout file replaces the slave only on that descriptor; stderr and the controlling
  // terminal are always the slave.
  plan.stdio[0] = stdin_file.Get() >= 0 ? stdin_file.Get() : slave.Get();
  plan.stdio[1] = stdout_file.Get() >= 0 ? stdout_file.Get() : slave.Get();
  plan.stdio[2] = slave.Get();
  plan.controlling_tty = slave.Get();
  pid_ = StartChild(plan);
  // The pidfd is what Pump polls to learn of the child's end without blocking in waitpid.
  pidfd_ = OpenPidFd(pid_);
  // The slave closes here, so the master sees EIO once the child side is
  // gone.
}

PtyChild::~PtyChild() {
  // Nothing to kill when no child was started or it has already been reaped.
  if (pid_ <= 0 || status_) return;
  // Until reaped the pid cannot be reused, so the group kill is safe.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void PtyChild::Send(std::string_view bytes) {
  // Nobody can read them once every slave descriptor is closed.
  if (master_eof_) return;
  pending_input_.append(bytes);
  // A child that stops reading would otherwise hang the test forever.
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  FlushPending();
  while (!pending_input_.empty()) {
    if (Clock::now() >= end) {
      throw std::runtime_error("child does not read its terminal input");
    }
    // Pump also reads output while waiting, so a child blocked writing to a full terminal can go
    // on and then read what is typed.
    Pump(std::chrono::milliseconds(PollTimeoutMs(end)));
  }
}

void PtyChild::Resize(int rows, int cols) { SetWindowSize(master_.Get(), rows, cols); }

bool PtyChild::ModeIsAsAtStart() const {
  UniqueFd slave = OpenOrThrow(slave_name_, O_RDWR | O_NOCTTY);
  termios mode{};
  if (tcgetattr(slave.Get(), &mode) != 0) ThrowErrno("tcgetattr");
  const termios& start = start_mode_;
  return mode.c_iflag == start.c_iflag && mode.c_oflag == start.c_oflag &&
         mode.c_cflag == start.c_cflag && mode.c_lflag == start.c_lflag &&
         std::equal(std::begin(mode.c_cc), std::end(mode.c_cc), std::begin(start.c_cc));
}

void PtyChild::StopOutput(bool stopped) {
  // The constructor's slave descriptor is closed by now, so each query opens the slave again by
  // name and closes it on return.
  UniqueFd slave(open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.Get() < 0) ThrowErrno("open the slave");
  if (tcflow(slave.Get(), stopped ? TCOOFF : TCOON) < 0) ThrowErrno("tcflow");
}

int PtyChild::InputWaiting() const {
  UniqueFd slave = OpenOrThrow(slave_name_, O_RDWR | O_NOCTTY);
  int count = 0;
  if (ioctl(slave.Get(), FIONREAD, &count) < 0) ThrowErrno("FIONREAD");
  return count;
}

std::optional<int> PtyChild::WaitExit(std::chrono::milliseconds deadline) {
  const Clock::time_point end = Clock::now() + deadline;
  for (;;) {
    ReapIfExited();
    // Both conditions are needed: an exit whose output is still unread keeps the loop pumping
    // until EOF or the deadline.
    if (status_ && master_eof_) return status_;
    // A leftover descendant may hold the pty open; the exit still counts.
    if (Clock::now() >= end) return status_;
    Pump(std::chrono::milliseconds(PollTimeoutMs(end)));
  }
}

void PtyChild::Signal(int sig) {
  if (!status_) kill(pid_, sig);
}

void PtyChild::HangUp() {
  // A zero timeout takes at most one waiting piece of output before the master goes away.
  Pump(std::chrono::milliseconds(0));
  master_.Reset();
  master_eof_ = true;
  pending_input_.clear();
}

void PtyChild::Pump(std::chrono::milliseconds timeout) {
  pollfd fds[2];
  nfds_t count = 0;
  int master_slot = -1;
  int pid_slot = -1;
  if (!master_eof_) {
    // POLLOUT only while bytes are pending; otherwise poll would return at once whenever the
    // terminal has room.
    const short events = static_cast<short>(POLLIN | (pending_input_.empty() ? 0 : POLLOUT));
    fds[count] = {master_.Get(), events, 0};
    master_slot = static_cast<int>(count++);
  }
  if (!status_) {
    fds[count] = {pidfd_.Get(), POLLIN, 0};
    pid_slot = static_cast<int>(count++);
  }
  // With no output to come and the child reaped, returns at once instead of sleeping out the
  // timeout.
  if (count == 0) return;
  // Clamped to what poll accepts: a negative count becomes 0 (no wait), and anything above INT_MAX
  // becomes INT_MAX.
  const int ms =
      static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
  // A timeout, EINTR or another poll error all leave the state as it was; callers loop on their
  // own deadline.
  if (poll(fds, count, ms) <= 0) return;
  if (master_slot >= 0) {
    const short revents = fds[master_slot].revents;
    // POLLHUP and POLLERR also go to ReadAvailable, whose read then returns EIO and marks the end
    // of output.
    if (revents & (POLLIN | POLLHUP | POLLERR)) ReadAvailable();
    if (revents & POLLOUT) FlushPending();
  }
  if (pid_slot >= 0 && fds[pid_slot].revents != 0) ReapIfExited();
}

void PtyChild::ReadAvailable() {
  // One read per call keeps a chatty child from starving the deadline check.
  char buf[16384];
  ssize_t n = read(master_.Get(), buf, sizeof buf);
  if (n > 0) {
    reader_(std::string_view(buf, static_cast<size_t>(n)));
    // After a read the child may be reading again, so pending keys are tried at once.
    FlushPending();
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // EIO (or 0): every slave descriptor is closed and the buffer is drained.
  master_eof_ = true;
  pending_input_.clear();
}

// Partial writes are kept in order: writing 5 of 8 pending bytes erases those 5 and loops to write
// the other 3.
void PtyChild::FlushPending() {
  while (!pending_input_.empty() && !master_eof_) {
    ssize_t n = write(master_.Get(), pending_input_.data(), pending_input_.size());
    if (n > 0) {
      pending_input_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      // Nobody is left on the other side to read it.
      pending_input_.clear();
    }
  }
}

void PtyChild::ReapIfExited() {
  if (status_) return;
  int status = 0;
  // WNOHANG returns 0 while the child runs, so status_ stays empty until the child has ended; the
  // raw wait status is kept.
  if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
}

}  // namespace term_test
