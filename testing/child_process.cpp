// SPDX-License-Identifier: MIT
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace term_test {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into the buffers of `strings`, so those strings must outlive the result and
// must not be resized. The trailing null is the terminator execve needs.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// An entry without '=' gives npos to substr, so the whole entry is its name.
std::string EnvName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// An entry of `extra` whose name is already present replaces it in place; otherwise it is
// appended. For example, {"LANG=C", "FOO=1"} rewrites the third entry and adds FOO. A second FOO
// in `extra` then replaces the first.
std::vector<std::string> BuildEnv(const std::vector<std::string>& extra, bool with_term) {
  const char* home = std::getenv("HOME");
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                  std::string("HOME=") + (home ? home : "/"), "LANG=C.UTF-8"};
  if (with_term) env.emplace_back("TERM=xterm-256color");
  for (const std::string& entry : extra) {
    auto same = std::find_if(env.begin(), env.end(),
                             [&](const auto& e) { return EnvName(e) == EnvName(entry); });
    if (same != env.end()) {
      *same = entry;
    } else {
      env.push_back(entry);
    }
  }
  return env;
}

[[noreturn]] void FailChild(int error_fd) {
  // errno is saved first because write may change it. The parent reads these sizeof(int) bytes as
  // the reason exec never happened.
  int err = errno;
  ssize_t ignored = write(error_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

[[noreturn]] void RunChild(const ChildPlan& plan, int error_fd) {
  // Dispositions ignored by the test process would survive exec.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  // sigaction fails for SIGKILL, SIGSTOP and numbers the system reserves; those failures are
  // ignored.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // setsid drops any controlling tty and makes the child its own process group, which TIOCSCTTY
  // and the group kill in RunHeadless both rely on.
  if (setsid() < 0) FailChild(error_fd);
  if (plan.controlling_tty >= 0 && ioctl(plan.controlling_tty, TIOCSCTTY, 0) < 0) {
    FailChild(error_fd);
  }
  // Lift the sources above 2 first so one dup2 cannot clobber another's
  // source (the test may run with fd 0 closed).
  int high[3];
  for (int i = 0; i < 3; ++i) {
    // The copies get close-on-exec, so they vanish at exec. dup2 clears that flag on 0-2, so only
    // the copies on 0-2 survive.
    high[i] = fcntl(plan.stdio[i], F_DUPFD_CLOEXEC, 3);
    if (high[i] < 0) FailChild(error_fd);
  }
  for (int i = 0; i < 3; ++i) {
    if (dup2(high[i], i) < 0) FailChild(error_fd);
  }
  for (const auto& [resource, value] : plan.rlimits) {
    // Soft and hard limits are both set to the same value.
    const struct rlimit limit = {value, value};
    if (setrlimit(resource, &limit) < 0) FailChild(error_fd);
  }
  if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) < 0) FailChild(error_fd);
  // Whatever the test process left open without O_CLOEXEC stays out.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  FailChild(error_fd);
}

// Reads once; returns false (and closes) at end of file or on error.
bool ReadOnce(UniqueFd& fd, std::string& sink) {
  char buf[16384];
  ssize_t n = read(fd.Get(), buf, sizeof buf);
  if (n > 0) {
    sink.append(buf, static_cast<size_t>(n));
    return true;
  }
  // EINTR or EAGAIN keeps the descriptor open. End of file or any other error closes it, making
  // Get() -1, which is how RunHeadless stops polling it.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  fd.Reset();
  return false;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

UniqueFd OpenOrThrow(const std::string& path, int flags) {
  // The mode matters only when flags create a file.
  UniqueFd fd(open(path.c_str(), flags | O_CLOEXEC, 0644));
  if (fd.Get() < 0) ThrowErrno("open " + path);
  return fd;
}

int PollTimeoutMs(Clock::time_point end) {
  // Rounding up turns 0.4 ms left into 1, so poll does not return early. Negative values clamp to
  // 0, which callers treat as expired.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

ChildPlan MakePlan(const std::vector<std::string>& argv, const std::string& cwd,
                   const std::vector<std::string>& env, bool with_term) {
  if (argv.empty()) throw std::invalid_argument("argv must not be empty");
  ChildPlan plan;
  // The storage is filled before the pointer vectors are built, since later growth would move the
  // strings.
  plan.argv_storage = argv;
  plan.env_storage = BuildEnv(env, with_term);
  plan.argv = CStrings(plan.argv_storage);
  plan.envp = CStrings(plan.env_storage);
  plan.cwd = cwd;
  return plan;
}

pid_t StartChild(const ChildPlan& plan) {
  int error_pipe[2];
  // A successful exec closes the close-on-exec write end, so read sees end of file and the pid is
  // returned.
  if (pipe2(error_pipe, O_CLOEXEC) < 0) ThrowErrno("pipe2");
  UniqueFd error_read(error_pipe[0]);
  UniqueFd error_write(error_pipe[1]);
  pid_t pid = fork();
  if (pid < 0) ThrowErrno("fork");
  if (pid == 0) RunChild(plan, error_write.Get());
  // The parent's copy of the write end must be closed, or read would never see end of file.
  error_write.Reset();
  int err = 0;
  ssize_t n = 0;
  do {
    n = read(error_read.Get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof err)) {
    // The failed child is reaped before throwing, so no zombie is left.
    waitpid(pid, nullptr, 0);
    throw std::system_error(err, std::generic_category(), "starting " + plan.argv_storage[0]);
  }
  return pid;
}

// A pidfd lets poll() wake on exit without a SIGCHLD handler. Called through
// syscall() because glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
UniqueFd OpenPidFd(pid_t pid) {
  UniqueFd fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (fd.Get() < 0) {
    int err = errno;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::system_error(err, std::generic_category(), "pidfd_open");
  }
  return fd;
}

HeadlessResult RunHeadless(const std::vector<std::string>& argv, const std::string& cwd,
                           const std::vector<std::string>& env, std::chrono::milliseconds deadline,
                           bool stdout_reader_gone) {
  ChildPlan plan = MakePlan(argv, cwd, env, /*with_term=*/false);
  UniqueFd dev_null = OpenOrThrow("/dev/null", O_RDONLY);
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) < 0) ThrowErrno("pipe2");
  UniqueFd out_read(out_pipe[0]);
  UniqueFd out_write(out_pipe[1]);
  if (pipe2(err_pipe, O_CLOEXEC) < 0) ThrowErrno("pipe2");
  UniqueFd err_read(err_pipe[0]);
  UniqueFd err_write(err_pipe[1]);
  plan.stdio[0] = dev_null.Get();
  plan.stdio[1] = out_write.Get();
  plan.stdio[2] = err_write.Get();
  // The read end is closed before the fork, so fd 1 is a pipe with no reader.
  if (stdout_reader_gone) out_read.Reset();

  // The deadline starts before the fork, so start-up time counts against it.
  const Clock::time_point end = Clock::now() + deadline;
  const pid_t pid = StartChild(plan);
  UniqueFd pidfd = OpenPidFd(pid);
  // Once the parent's write ends are closed, end of file arrives when every holder in the child's
  // tree has closed its own.
  out_write.Reset();
  err_write.Reset();

  HeadlessResult result;
  bool reaped = false;
  // The loop ends only when the child is reaped and both pipes are at end of file. Entries of -1
  // are skipped by poll.
  while (!reaped || out_read.Get() >= 0 || err_read.Get() >= 0) {
    const int ms = PollTimeoutMs(end);
    pollfd fds[3] = {{out_read.Get(), POLLIN, 0},
                     {err_read.Get(), POLLIN, 0},
                     {reaped ? -1 : pidfd.Get(), POLLIN, 0}};
    // ms of 0 means the deadline has passed; a poll result of 0 means it passed while waiting.
    if (ms == 0 || poll(fds, 3, ms) == 0) {
      result.timed_out = true;
      break;
    }
    if (fds[0].revents != 0) ReadOnce(out_read, result.stdout_bytes);
    if (fds[1].revents != 0) ReadOnce(err_read, result.stderr_bytes);
    if (fds[2].revents != 0) {
      // This counts as reaped only when waitpid returns this pid.
      reaped = waitpid(pid, &result.status, WNOHANG) == pid;
    }
  }
  if (!reaped) {
    // After setsid the child's pid is its group id, so -pid reaches its descendants too.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
  }
  return result;
}

bool RunAsUser(uid_t uid, const std::function<bool()>& action) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // setgroups and setgid must come before setuid, which gives up the right to change them.
    // Short-circuiting skips action if any step fails.
    const bool done =
        setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0 && action();
    // _exit skips the atexit handlers and stdio buffers inherited from the test process.
    _exit(done ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal counts as false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int ExitCode(std::optional<int> status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace term_test
