// SPDX-License-Identifier: MIT
#include "signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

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

int InstallSignalHandlers(void (*on_request)()) {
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

void TerminateForBrokenPipe() {
  if (g_termination == 0) g_termination = SIGPIPE;
}

bool TakeStopRequest() {
  if (!g_stop_requested) return false;
  g_stop_requested = 0;
  DrainWakePipe();
  return true;
}

bool TakeResize() {
  if (!g_resized) return false;
  g_resized = 0;
  DrainWakePipe();
  return true;
}

bool TakeContinued() {
  if (!g_continued) return false;
  g_continued = 0;
  DrainWakePipe();
  return true;
}

void StopProcess() {
  Install(SIGTSTP, SIG_DFL, 0);
  raise(SIGTSTP);  // stops here until continued
  Install(SIGTSTP, OnJobControl, SA_RESTART);
}

int TerminationWakeFd() { return g_wake_pipe[0]; }

void DieOfSignal(int signal) {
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

}  // namespace morv::os::posix
