// SPDX-License-Identifier: MIT
// Starting a program as a child of the test: what it needs is made before
// the fork, so that the child makes only async-signal-safe calls; and runs
// without a terminal, as cron's, or as another user.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace term_test {

/// Owns a file descriptor and closes it on destruction.
class UniqueFd {
 public:
  /// Takes ownership of fd (-1 for none).
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  /// Closes the descriptor.
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  /// Transfers ownership.
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  /// Transfers ownership, closing the current descriptor.
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  /// The descriptor, or -1.
  int Get() const { return fd_; }
  /// Gives up ownership without closing.
  int Release();
  /// Closes the current descriptor and takes fd.
  void Reset(int fd = -1);

 private:
  int fd_;
};

/// Throws std::system_error with errno.
[[noreturn]] void ThrowErrno(const std::string& what);
/// open() with O_CLOEXEC (mode 0644 for a new file); throws on failure.
UniqueFd OpenOrThrow(const std::string& path, int flags);
/// Milliseconds from now until `end` as poll() takes them, 0 once it passed.
int PollTimeoutMs(std::chrono::steady_clock::time_point end);

/// Everything the child needs, built before fork. argv/envp point into the
/// storage vectors, which a move keeps in place but a copy would not.
struct ChildPlan {
  ChildPlan() = default;
  ChildPlan(ChildPlan&&) = default;
  ChildPlan(const ChildPlan&) = delete;
  ChildPlan& operator=(const ChildPlan&) = delete;

  std::vector<std::string> argv_storage;
  std::vector<std::string> env_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string cwd;
  int stdio[3] = {-1, -1, -1};
  int controlling_tty = -1;
  std::vector<std::pair<int, rlim_t>> rlimits;
};

/// A plan for argv in cwd, with a minimal environment (TERM among it when
/// `with_term`) that the "NAME=value" entries of `env` add to or override.
/// Throws std::invalid_argument for an empty argv.
ChildPlan MakePlan(const std::vector<std::string>& argv, const std::string& cwd,
                   const std::vector<std::string>& env, bool with_term);
/// Forks and execs as session leader; throws with the child's errno if it
/// never reached exec.
pid_t StartChild(const ChildPlan& plan);
/// A descriptor that polls readable once the child has ended; throws (the
/// child killed and reaped) when there is none.
UniqueFd OpenPidFd(pid_t pid);

/// What a program run without a terminal produced.
struct HeadlessResult {
  /// Raw wait status.
  int status = 0;
  /// Everything written to fd 1.
  std::string stdout_bytes;
  /// Everything written to fd 2.
  std::string stderr_bytes;
  /// True if the deadline came first; an unreaped child's group is killed.
  bool timed_out = false;
};

/// Runs argv as cron would: no controlling tty, stdin /dev/null, piped output.
/// With `stdout_reader_gone`, nobody reads standard output's pipe.
HeadlessResult RunHeadless(const std::vector<std::string>& argv, const std::string& cwd,
                           const std::vector<std::string>& env, std::chrono::milliseconds deadline,
                           bool stdout_reader_gone = false);

/// Runs `action` in a child process that is the user `uid` (its group the
/// same number), as that user's own doing; whether it returned true. Only
/// root can switch users.
bool RunAsUser(uid_t uid, const std::function<bool()>& action);

/// The exit code in a wait status; -1 for none, or for a death by signal.
int ExitCode(std::optional<int> status);

}  // namespace term_test
