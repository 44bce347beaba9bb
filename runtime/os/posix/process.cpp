// SPDX-License-Identifier: MIT
// The process on a POSIX system: its signals, its environment and its
// standard streams. Termination signals become a request that the main
// flow takes up; crash signals give the terminal back and die as they would
// have.
#include "runtime/os/process.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "files.h"
#include "process.h"
#include "terminal.h"

namespace morv::os::posix {
namespace {

volatile sig_atomic_t g_termination = 0;
// The signals whose action the tool changes, each asked once before its
// first change; of those, the ones ignored when the program started (nohup,
// a service manager): they stay ignored, for the tool and for its commands.
// Only these are asked: the other signals keep their action untouched.
sigset_t g_changed;
sigset_t g_ignored_at_start;
volatile sig_atomic_t g_stop_requested = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_resized = 0;
void (*g_on_request)() = nullptr;
int g_wake_pipe[2] = {-1, -1};
// Room to handle a crash that came from running out of stack.
alignas(16) char g_alt_stack[64 * 1024];

// Tells the main flow: the request flag, and a byte that ends any wait.
void Wake() {
  if (g_on_request) g_on_request();
  if (g_wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_wake_pipe[1], &byte, 1);
  }
}

void OnTermination(int signal) {
  const int saved_errno = errno;
  if (g_termination == 0) g_termination = signal;
  Wake();
  errno = saved_errno;
}

// Job control: the terminal must be given back before a stop and taken
// again after it, which only the main flow may do.
void OnJobControl(int signal) {
  const int saved_errno = errno;
  if (signal == SIGTSTP) g_stop_requested = 1;
  if (signal == SIGCONT) g_continued = 1;
  if (signal == SIGWINCH) g_resized = 1;
  Wake();
  errno = saved_errno;
}

void DrainWakePipe() {
  char bytes[64];
  while (g_wake_pipe[0] >= 0 && read(g_wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void (*g_on_input)() = nullptr;

void OnInput(int) {
  if (g_on_input) g_on_input();
}

void OnCrash(int signal) {
  EmergencyRestore();
  // SA_RESETHAND put the default action back; raise it again.
  raise(signal);
}

bool IgnoredAtStart(int signal) { return sigismember(&g_ignored_at_start, signal) == 1; }

void Install(int signal, void (*handler)(int), int flags) {
  if (sigismember(&g_changed, signal) != 1) {
    struct sigaction found {};
    if (sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) {
      sigaddset(&g_ignored_at_start, signal);
    }
    sigaddset(&g_changed, signal);
  }
  if (IgnoredAtStart(signal)) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

void OnTerminate() {
  EmergencyRestore();
  std::abort();
}

}  // namespace

sigset_t ChangedSignals() {
  sigset_t changed = g_changed;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (IgnoredAtStart(signal)) sigdelset(&changed, signal);
  }
  return changed;
}

void OnTerminalInput(void (*handler)()) {
  g_on_input = handler;
  Install(SIGIO, OnInput, SA_RESTART);
}

int PollLettingTerminationIn(pollfd& fd, const timespec* timeout) {
  sigset_t termination;
  sigset_t outside;
  sigemptyset(&termination);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&termination, signal);
  sigprocmask(SIG_BLOCK, &termination, &outside);
  int result = -1;
  if (timeout == nullptr && g_termination != 0) {
    errno = EINTR;
  } else {
    result = ppoll(&fd, 1, timeout, &outside);
  }
  const int saved_errno = errno;
  sigprocmask(SIG_SETMASK, &outside, nullptr);
  errno = saved_errno;
  return result;
}

int TerminationSignal() { return g_termination; }

int TerminationWakeFd() { return g_wake_pipe[0]; }

namespace {

// Takes a request flag a handler set; the wake byte it wrote is spent too.
bool Take(volatile sig_atomic_t& flag) {
  if (!flag) return false;
  flag = 0;
  DrainWakePipe();
  return true;
}

int WriteStandard(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

class PosixProcess final : public Process {
 public:
  int OpenClosedStandardHandles() override {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
      // The lowest free number is this one: the ones below are open.
      const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (opened < 0) return errno;
    }
    return 0;
  }

  int InstallSignalHandlers(void (*on_request)()) override;

  int TerminationSignal() override { return g_termination; }

  void EndForBrokenPipe() override {
    if (g_termination == 0) g_termination = SIGPIPE;
  }

  bool TakeRequest(Request request) override {
    switch (request) {
      case Request::kStop:
        return Take(g_stop_requested);
      case Request::kContinued:
        return Take(g_continued);
      case Request::kResized:
        return Take(g_resized);
    }
    return false;
  }

  void StopProcess() override {
    Install(SIGTSTP, SIG_DFL, 0);
    raise(SIGTSTP);  // stops here until continued
    Install(SIGTSTP, OnJobControl, SA_RESTART);
  }

  [[noreturn]] void Exit(int status) override { std::exit(status); }

  [[noreturn]] void DieOfSignal(int signal) override;

  void SetEmergencyRestore(std::string_view bytes) override { posix::SetEmergencyRestore(bytes); }

  const char* Environment(const char* name) override { return std::getenv(name); }

  bool LocaleIsUtf8() override {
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

  bool StdinHasInput() override {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    return poll(&fd, 1, 0) == 1;
  }

  int ReadStdinByte() override;

  int WriteStdout(std::string_view bytes) override {
    // The terminal's own descriptor when standard output is the terminal: a
    // write to it can wait for room without holding up a termination signal.
    return WriteStandard(IsTerminal(STDOUT_FILENO) ? TerminalFd() : STDOUT_FILENO, bytes);
  }

  int WriteStderr(std::string_view bytes) override { return WriteStandard(STDERR_FILENO, bytes); }

  bool StdoutIsJournal() override;
};

}  // namespace

int PosixProcess::InstallSignalHandlers(void (*on_request)()) {
  static const bool at_exit = std::atexit(RestoreTerminalAtExit) == 0;
  (void)at_exit;
  g_on_request = on_request;
  int error = 0;
  if (g_wake_pipe[0] < 0 && pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = errno;
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  sigaltstack(&alt, nullptr);

  for (int signal : {SIGTERM, SIGHUP, SIGINT}) Install(signal, OnTermination, 0);
  for (int signal : {SIGTSTP, SIGCONT, SIGWINCH}) Install(signal, OnJobControl, SA_RESTART);
  // SIGTTIN and SIGTTOU keep their action: job control stops a tool in the
  // background that needs the terminal (or draws on one with TOSTOP set).
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT}) {
    Install(signal, OnCrash, SA_RESETHAND | SA_ONSTACK | SA_NODEFER);
  }
  // A file-size limit must come back as a write error, and a reader that
  // went away must not kill the run before its files are written.
  Install(SIGXFSZ, SIG_IGN, 0);
  Install(SIGPIPE, SIG_IGN, 0);
  std::set_terminate(OnTerminate);
  return error;
}

void PosixProcess::DieOfSignal(int signal) {
  // Whoever ignored it would not have the process die of it: the status says it.
  if (IgnoredAtStart(signal)) std::_Exit(128 + signal);
  Install(signal, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}

int PosixProcess::ReadStdinByte() {
  // Waits beside the signal pipe, so that a signal is never missed by a
  // read that blocks.
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {TerminationWakeFd(), POLLIN, 0}};
  for (;;) {
    if (g_termination != 0) return kStdinInterrupted;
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

// systemd names the journal's stream in JOURNAL_STREAM as "device:inode".
bool PosixProcess::StdoutIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat info {};
  if (stream == nullptr || fstat(STDOUT_FILENO, &info) != 0) return false;
  unsigned long device = 0;
  unsigned long inode = 0;
  return std::sscanf(stream, "%lu:%lu", &device, &inode) == 2 && device == info.st_dev &&
         inode == info.st_ino;
}

namespace {

PosixProcess g_real;

}  // namespace
}  // namespace morv::os::posix

namespace morv::os {

template <>
Process& Real<Process>() {
  return posix::g_real;
}

}  // namespace morv::os
