// SPDX-License-Identifier: MIT
#include "terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>

#include "files.h"
#include "signals.h"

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

bool LocaleIsUtf8() {
  // Loading the locale costs more than the rest of a start-up: once a run.
  static const bool utf8 = [] {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (locale == nullptr) return false;
    const bool yes = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    freelocale(locale);
    return yes;
  }();
  return utf8;
}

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

}  // namespace

int OpenTerminal() {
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

bool TerminalReadMayWait() { return g.shared && !g.raw; }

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

bool InForeground() {
  if (g.fd < 0) return false;
  if (!g.controlling) return true;
  // A terminal without job control for this process has no background.
  const pid_t foreground = tcgetpgrp(g.fd);
  return foreground < 0 || foreground == getpgrp();
}

bool AwaitForeground() {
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

void EnterRawMode() {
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

void RestoreTerminalMode() {
  if (!g.raw) return;
  g.raw = false;
  SetSharedFlags(g.shared_flags);
  // A job put in the background meanwhile finds the terminal in its shell's mode.
  if (InForeground()) tcsetattr(g.fd, TCSANOW, &g.saved_mode);
}

void TakeEntersTypedAhead(char* bytes, size_t size) {
  const size_t cooked = std::min(size, g.typed_cooked);
  std::replace(bytes, bytes + cooked, '\n', '\r');
  g.typed_cooked -= cooked;
}

void ForgetTypedAhead() { g.typed_cooked = 0; }

void WriteTerminal(std::string_view bytes) {
  if (g.fd >= 0) WriteAll(g.fd, bytes.data(), bytes.size());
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

bool TerminalSize(int& rows, int& cols) {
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

}  // namespace morv::os::posix
