// SPDX-License-Identifier: MIT
#include "child_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {
namespace {

// A pseudo-terminal for one run. The slave stays open here too, so that the
// master neither reads EIO before the program opens it nor after it exits
// with output still to drain.
struct Pty {
  Pty() : master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    const char* name = ptsname(master);
    if (name == nullptr) std::abort();
    slave_path = name;
    slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const winsize size{25, 80, 0, 0};
    if (slave < 0 || ioctl(master, TIOCSWINSZ, &size) != 0) std::abort();
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    close(slave);
    close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Throws away what the program wrote; the terminal never answers.
  void Drain() const {
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
  }

  int master = -1;
  int slave = -1;
  std::string slave_path;
};

// The same environment for every program on a terminal, whatever the
// benchmark's own is.
std::vector<char*> TerminalEnvironment() {
  static std::vector<std::string> entries = [] {
    std::vector<std::string> list = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    if (const char* home = std::getenv("HOME")) list.push_back(std::string("HOME=") + home);
    return list;
  }();
  std::vector<char*> pointers;
  pointers.reserve(entries.size() + 1);
  for (auto& entry : entries) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}

void CheckExitedWell(int status) {
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

// Waits for the program while draining the terminal, so that it never
// blocks on a full one.
int WaitDraining(pid_t pid, const Pty* pty) {
  int status = 0;
  if (pty == nullptr) {
    waitpid(pid, &status, 0);
    return status;
  }
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) std::abort();
  pollfd fds[2] = {{pty->master, POLLIN, 0}, {pidfd, POLLIN, 0}};
  while (fds[1].revents == 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) std::abort();
    if (fds[0].revents != 0) pty->Drain();
  }
  close(pidfd);
  waitpid(pid, &status, 0);
  pty->Drain();
  return status;
}

}  // namespace

std::chrono::nanoseconds TimedRun(const char* program, Console console) {
  const bool terminal = console == Console::kTerminal;
  std::optional<Pty> pty;
  if (terminal) pty.emplace();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (terminal) {
    // Opened after the new session starts, the terminal becomes its
    // controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, pty->slave_path.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(program), nullptr};
  std::vector<char*> env = TerminalEnvironment();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, &attributes, argv, terminal ? env.data() : environ) !=
      0) {
    std::abort();
  }
  CheckExitedWell(WaitDraining(pid, terminal ? &*pty : nullptr));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return elapsed;
}

double PeakMemoryMiB(const char* program, Console console) {
  // (The rusage of a child also counts the memory of the parent it was
  // forked from, which would hide the figure.)
  const bool terminal = console == Console::kTerminal;
  std::optional<Pty> pty;
  if (terminal) pty.emplace();
  std::vector<char*> env = TerminalEnvironment();
  const pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    setsid();
    if (terminal) {
      const int fd = open(pty->slave_path.c_str(), O_RDWR);
      for (int i = 0; i < 3; ++i) dup2(fd, i);
    } else {
      dup2(open("/dev/null", O_WRONLY), 1);
    }
    raise(SIGSTOP);
    char* argv[] = {const_cast<char*>(program), nullptr};
    execve(program, argv, terminal ? env.data() : environ);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  double peak = 0;
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int signal = 0;
    if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
      std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(proc, line);) {
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024.0;
      }
    } else if (status >> 8 != (SIGTRAP | PTRACE_EVENT_EXEC << 8)) {
      signal = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, signal);
    if (pty) pty->Drain();
  }
  CheckExitedWell(status);
  return peak;
}

}  // namespace bench
