// SPDX-License-Identifier: MIT
// Commands and the printer on a POSIX system.
#include "runtime/os/commands.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "files.h"
#include "process.h"

extern char** environ;

namespace morv::os::posix {
namespace {

// Ignores SIGINT and SIGQUIT while the command runs, as system() does.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_int_);
    sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~IgnoreInterrupts() {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  }

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_quit_ {};
};

constexpr const char* kPrinterPath = "/dev/lp0";

class PosixCommands final : public Commands {
 public:
  bool IsRunnable(const std::string& path) override {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
  }

  int RunCommand(const std::string& interpreter, const std::string& command) override;

  int WritePrinter(std::string_view bytes) override {
    if (printer_ < 0) printer_ = open(kPrinterPath, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (printer_ < 0) return errno;
    return WriteAll(printer_, bytes.data(), bytes.size());
  }

 private:
  int printer_ = -1;  // opened at the first print, kept to the end
};

}  // namespace

// SIGINT and SIGQUIT are the command's while it runs.
int PosixCommands::RunCommand(const std::string& interpreter, const std::string& command) {
  std::vector<char*> argv = {const_cast<char*>(interpreter.c_str())};
  const std::string dash_c = "-c";
  if (!command.empty()) {
    argv.push_back(const_cast<char*>(dash_c.c_str()));
    argv.push_back(const_cast<char*>(command.c_str()));
  }
  argv.push_back(nullptr);

  // The command starts with the signals as this program found them, not as
  // it has them (its ignored SIGPIPE and SIGXFSZ would be inherited).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t to_default = ChangedSignals();
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &to_default);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  IgnoreInterrupts ignore;
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, interpreter.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return error;
  // A termination signal for the tool is passed on to the command, so that
  // the wait for it ends and the tool can end in turn.
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  while (process >= 0) {
    pollfd ended{process, POLLIN, 0};
    if (PollLettingTerminationIn(ended, nullptr) >= 0 || errno != EINTR) break;
    if (TerminationSignal() != 0) {
      kill(pid, TerminationSignal());
      break;
    }
  }
  if (process >= 0) close(process);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

namespace {

PosixCommands g_real;

}  // namespace
}  // namespace morv::os::posix

namespace morv::os {

template <>
Commands& Real<Commands>() {
  return posix::g_real;
}

}  // namespace morv::os
