// SPDX-License-Identifier: MIT
#include "signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "terminal.h"

namespace morv::platform {
namespace {

volatile sig_atomic_t g_termination = 0;
void (*g_on_termination)() = nullptr;
int g_wake_pipe[2] = {-1, -1};
// Room to handle a crash that came from running out of stack.
alignas(16) char g_alt_stack[64 * 1024];

void OnTermination(int signal) {
  const int saved_errno = errno;
  if (g_termination == 0) g_termination = signal;
  if (g_on_termination) g_on_termination();
  if (g_wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_wake_pipe[1], &byte, 1);
  }
  errno = saved_errno;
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

void Install(int signal, void (*handler)(int), int flags) {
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

void InstallSignalHandlers(void (*on_termination)()) {
  g_on_termination = on_termination;
  if (g_wake_pipe[0] < 0 && pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  sigaltstack(&alt, nullptr);

  for (int signal : {SIGTERM, SIGHUP, SIGINT}) Install(signal, OnTermination, 0);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT}) {
    Install(signal, OnCrash, SA_RESETHAND | SA_ONSTACK | SA_NODEFER);
  }
  // A file-size limit must come back as a write error, and a reader that
  // went away must not kill the run before its files are written.
  Install(SIGXFSZ, SIG_IGN, 0);
  Install(SIGPIPE, SIG_IGN, 0);
  std::set_terminate(OnTerminate);
}

void OnTerminalInput(void (*handler)()) {
  g_on_input = handler;
  Install(SIGIO, OnInput, SA_RESTART);
}

int TerminationSignal() { return g_termination; }

int TerminationWakeFd() { return g_wake_pipe[0]; }

void DieOfSignal(int signal) {
  Install(signal, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace morv::platform
