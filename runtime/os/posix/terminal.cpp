// SPDX-License-Identifier: MIT
// The terminal on a POSIX system: standard input's when it is one that is
// not the session's, else the controlling one; its mode, writing to it,
// waiting for and reading its input, and giving it back on every way out,
// signal handlers included.
#include "runtime/os/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>

#include "files.h"
#include "process.h"
#include "terminal.h"
#include "terminfo.h"

namespace morv::os::posix {
namespace {

// Room for the give-back with a long terminfo Se and every mode to put back.
constexpr size_t kEmergencyCapacity = 256;

struct EmergencyBuffer {
  char bytes[kEmergencyCapacity];
  size_t size;
};

struct TerminalState {
  int fd = -1;
  // The session's own terminal, where job control applies; a terminal that
  // is only standard input (after su -c or setsid) has no foreground.
  bool controlling = false;
  // The description is standard input's own, shared with the launcher's
  // shell: non-blocking only while raw, its flags given back with the mode.
  bool shared = false;
  int shared_flags = 0;
  bool saved = false;
  bool raw = false;
  termios saved_mode{};
  // Bytes queued when the terminal was taken, under a mode that turned each
  // Enter's CR into LF (ICRNL), still to be read.
  size_t typed_cooked = 0;
  // Two buffers so that a signal never sees one half-written.
  EmergencyBuffer emergency[2]{};
  std::atomic<int> emergency_current{0};
};

TerminalState g;
// Terminals opened as device channels, with the mode to give them back.
std::map<int, termios> g_channel_modes;

// For a signal handler: what the terminal takes at once, never a wait.
void WriteAllIgnoringErrors(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

namespace {

// Standard input's terminal when the session has another or none: opened
// by its name for a description of our own where this user may, else
// standard input's description itself.
int OpenStdinTerminal() {
  char name[256];
  if (ttyname_r(STDIN_FILENO, name, sizeof name) == 0) {
    g.fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (g.fd >= 0) return 0;
  }
  g.fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (g.fd < 0) return errno;
  g.shared = true;
  g.shared_flags = fcntl(g.fd, F_GETFL);
  return 0;
}

void SetSharedFlags(int flags) {
  if (g.shared && g.shared_flags >= 0) fcntl(g.fd, F_SETFL, flags);
}

// A pseudo-terminal's master side answers for its slave, whoever's that is.
bool IsPtyMaster(int fd) {
  unsigned int pty_number = 0;
  return ioctl(fd, TIOCGPTN, &pty_number) == 0;
}

bool SameDevice(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
         S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

long long MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// Whether a read of the terminal's descriptor would wait for input.
bool TerminalReadMayWait() { return g.shared && !g.raw; }

// Of bytes just read from the terminal, those it queued before it was taken
// under a mode that turns CR into LF get their Enter back as CR.
void TakeEntersTypedAhead(char* bytes, size_t size) {
  const size_t cooked = std::min(size, g.typed_cooked);
  std::replace(bytes, bytes + cooked, '\n', '\r');
  g.typed_cooked -= cooked;
}

class PosixTerminal final : public Terminal {
 public:
  int OpenTerminal() override;
  bool HasTerminal() override { return g.fd >= 0; }
  bool StreamIsTerminal(int stream) override { return IsTerminal(stream); }
  bool InForeground() override;
  bool AwaitForeground() override;
  void EnterRawMode() override;
  void RestoreTerminalMode() override;
  void WriteTerminal(std::string_view bytes) override {
    if (g.fd >= 0) WriteAll(g.fd, bytes.data(), bytes.size());
  }
  bool TerminalSize(int& rows, int& cols) override;
  TerminalFacts DescribeTerminal() override { return posix::DescribeTerminal(std::getenv("TERM")); }

  Woken WaitForInput(long long deadline) override;
  bool ReadInput(std::string& into) override;
  void DiscardInput() override;
  void WatchInput(void (*on_input)()) override;
  void UnwatchInput() override;
};

}  // namespace

int PosixTerminal::OpenTerminal() {
  if (g.fd >= 0) return 0;
  // Keys come from standard input when it is a terminal, whether or not the
  // session's: launchers that start a new session leave it one without.
  if (isatty(STDIN_FILENO) && !IsPtyMaster(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) < 0) {
    return OpenStdinTerminal();
  }
  // Non-blocking, so that a terminal that stopped reading holds up no
  // write that a termination signal could not end. This description is
  // the program's own: the shell's descriptors keep their mode.
  g.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (g.fd < 0) return errno;
  g.controlling = true;
  return 0;
}

int TerminalFd() { return g.fd; }

bool IsTerminal(int fd) {
  if (g.fd < 0 || !isatty(fd) || IsPtyMaster(fd)) return false;
  if (!g.controlling) return SameDevice(fd, g.fd);
  // /dev/tty has a device number of its own, so ask the terminal behind `fd`
  // whether it is this session's: only the controlling terminal tells its
  // foreground group (ENOTTY from any other). tcgetsid would say the same,
  // but qemu-user 7.2, which runs the ARM builds' tests, never copies its
  // answer back.
  return tcgetpgrp(fd) >= 0;
}

bool PosixTerminal::InForeground() {
  if (g.fd < 0) return false;
  if (!g.controlling) return true;
  // A terminal without job control for this process has no background.
  const pid_t foreground = tcgetpgrp(g.fd);
  return foreground < 0 || foreground == getpgrp();
}

bool PosixTerminal::AwaitForeground() {
  // SIGTTIN's own action stops the job until `fg`; an orphaned group is
  // never stopped, so a few tries and the terminal is given up for. A
  // termination that came meanwhile (a shell's kill sends SIGTERM, then
  // SIGCONT) ends the wait: the run is to end, not to stop again.
  for (int tries = 0; tries < 3 && g.fd >= 0 && TerminationSignal() == 0 && !InForeground();
       ++tries) {
    kill(0, SIGTTIN);
  }
  return InForeground();
}

void PosixTerminal::EnterRawMode() {
  // In the background the terminal's mode is the foreground job's.
  if (!InForeground()) return;
  // The mode to give back is the one found when the terminal was first
  // taken, never one the program set itself.
  termios found{};
  if (tcgetattr(g.fd, &found) != 0) return;
  if (!g.saved) {
    g.saved_mode = found;
    g.saved = true;
  }
  // Keys typed ahead (a paste, a script, a fast typist) were queued under
  // the mode found; in canonical mode only whole lines count, which are
  // exactly the bytes an LF can be among.
  int queued = 0;
  if ((found.c_iflag & ICRNL) != 0 && ioctl(g.fd, FIONREAD, &queued) == 0 && queued > 0) {
    g.typed_cooked = static_cast<size_t>(queued);
  }
  termios raw = g.saved_mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW: keep the type-ahead, and never wait on a stopped output.
  g.raw = tcsetattr(g.fd, TCSANOW, &raw) == 0;
  if (g.raw && g.shared) SetSharedFlags(fcntl(g.fd, F_GETFL) | O_NONBLOCK);
}

void PosixTerminal::RestoreTerminalMode() {
  if (!g.raw) return;
  g.raw = false;
  SetSharedFlags(g.shared_flags);
  // A job put in the background meanwhile finds the terminal in its shell's mode.
  if (InForeground()) tcsetattr(g.fd, TCSANOW, &g.saved_mode);
}

bool TakeChannelTerminal(int fd) {
  termios mode{};
  if (!isatty(fd) || tcgetattr(fd, &mode) != 0) return true;
  const termios saved = mode;
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (tcsetattr(fd, TCSANOW, &mode) != 0) return false;
  g_channel_modes[fd] = saved;
  return true;
}

void GiveBackChannelTerminal(int fd) {
  const auto found = g_channel_modes.find(fd);
  if (found == g_channel_modes.end()) return;
  tcsetattr(fd, TCSADRAIN, &found->second);
  g_channel_modes.erase(found);
}

bool PosixTerminal::TerminalSize(int& rows, int& cols) {
  winsize size{};
  if (ioctl(g.fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  cols = size.ws_col;
  return true;
}

void SetEmergencyRestore(std::string_view bytes) {
  const int next = 1 - g.emergency_current.load();
  EmergencyBuffer& buffer = g.emergency[next];
  buffer.size = std::min(bytes.size(), kEmergencyCapacity);
  std::memcpy(buffer.bytes, bytes.data(), buffer.size);
  g.emergency_current.store(next);
}

void EmergencyRestore() {
  if (g.fd < 0) return;
  const EmergencyBuffer& buffer = g.emergency[g.emergency_current.load()];
  WriteAllIgnoringErrors(g.fd, buffer.bytes, buffer.size);
  if (g.raw) {
    tcsetattr(g.fd, TCSANOW, &g.saved_mode);
    SetSharedFlags(g.shared_flags);
  }
}

Woken PosixTerminal::WaitForInput(long long deadline) {
  // In the background what the terminal has is the foreground job's input.
  const int tty = InForeground() ? g.fd : -1;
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

bool PosixTerminal::ReadInput(std::string& into) {
  // The terminal is read without waiting, so "nothing there after all" is
  // no hang-up.
  pollfd ready{g.fd, POLLIN, 0};
  if (TerminalReadMayWait() && poll(&ready, 1, 0) == 0) return true;
  char buffer[256];
  const ssize_t n = read(g.fd, buffer, sizeof buffer);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (n == 0) return false;
  TakeEntersTypedAhead(buffer, static_cast<size_t>(n));
  into.append(buffer, static_cast<size_t>(n));
  return true;
}

void PosixTerminal::DiscardInput() {
  if (!InForeground()) return;
  tcflush(g.fd, TCIFLUSH);
  g.typed_cooked = 0;  // the queued bytes were thrown away
}

void PosixTerminal::WatchInput(void (*on_input)()) {
  if (g.fd < 0) return;
  OnTerminalInput(on_input);
  // The terminal signals each arrival of input, as the keyboard interrupt did.
  fcntl(g.fd, F_SETOWN, getpid());
  const int flags = fcntl(g.fd, F_GETFL);
  if (flags >= 0) fcntl(g.fd, F_SETFL, flags | O_ASYNC);
}

void PosixTerminal::UnwatchInput() {
  if (g.fd < 0) return;
  const int flags = fcntl(g.fd, F_GETFL);
  if (flags >= 0) fcntl(g.fd, F_SETFL, flags & ~O_ASYNC);
}

namespace {

PosixTerminal g_real;

}  // namespace

void RestoreTerminalAtExit() {
  EmergencyRestore();
  g_real.RestoreTerminalMode();
}

}  // namespace morv::os::posix

namespace morv::os {

template <>
Terminal& Real<Terminal>() {
  return posix::g_real;
}

}  // namespace morv::os
