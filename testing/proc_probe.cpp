// SPDX-License-Identifier: MIT
#include "proc_probe.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace term_test {

namespace {

// A file of /proc whole, empty when it cannot be read. Read by hand: a
// process that ends during the read makes it fail (ESRCH), which a
// std::ifstream reports by throwing.
std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n = read(fd, buffer, sizeof buffer); n > 0; n = read(fd, buffer, sizeof buffer)) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace

pid_t FirstChildOf(pid_t parent) {
  const std::string task = std::to_string(parent);
  std::istringstream in(ReadProcFile("/proc/" + task + "/task/" + task + "/children"));
  pid_t child = -1;
  in >> child;
  return child;
}

char ProcessState(pid_t pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  // The state follows the command name, which is in parentheses.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

std::optional<int> ExitStatusOfZombie(pid_t pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z') {
    return std::nullopt;
  }
  // Fields from the state on (the third); the exit code is the 52nd.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 52 && fields >> field; ++i) {
    if (i == 52) return std::stoi(field);
  }
  return std::nullopt;
}

namespace {

// The call a process is blocked in: its number and arguments, as
// /proc/PID/syscall shows them; nullopt when it runs or is gone. The stack
// and instruction pointers that follow are kept to tell one call from the next.
struct BlockedCall {
  long number = -1;
  unsigned long args[6] = {};
  std::string rest;
  bool operator==(const BlockedCall&) const = default;
};

std::optional<BlockedCall> ReadBlockedCall(pid_t pid) {
  std::istringstream in(ReadProcFile("/proc/" + std::to_string(pid) + "/syscall"));
  BlockedCall call;
  if (!(in >> call.number) || call.number < 0) return std::nullopt;  // "running", or no call
  for (unsigned long& arg : call.args) {
    std::string hex;
    in >> hex;
    arg = std::strtoul(hex.c_str(), nullptr, 16);
  }
  std::getline(in, call.rest);
  return call;
}

// A limit in milliseconds as poll takes it: a negative int is none.
std::optional<std::chrono::microseconds> MillisecondLimit(unsigned long arg) {
  const int ms = static_cast<int>(static_cast<unsigned int>(arg));
  if (ms < 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

template <typename T>
bool ReadFromProcess(pid_t pid, unsigned long address, T& value) {
  iovec local{&value, sizeof value};
  iovec remote{reinterpret_cast<void*>(address), sizeof value};
  return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof value);
}

// Whether the call waits with a time limit, and the limit when it can be read.
bool HasTimeLimit(const BlockedCall& call) {
  switch (call.number) {
#ifdef SYS_poll
    case SYS_poll:
      return MillisecondLimit(call.args[2]).has_value();
#endif
#ifdef SYS_select
    case SYS_select:
      return call.args[4] != 0;
#endif
#ifdef SYS_nanosleep
    case SYS_nanosleep:
      return true;
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
      return MillisecondLimit(call.args[3]).has_value();
#endif
    case SYS_epoll_pwait:
      return MillisecondLimit(call.args[3]).has_value();
    case SYS_ppoll:
    case SYS_pselect6:
      return call.args[call.number == SYS_ppoll ? 2 : 4] != 0;
    case SYS_clock_nanosleep:
      return true;
    default:
      return false;
  }
}

std::optional<std::chrono::microseconds> LimitOf(pid_t pid, const BlockedCall& call) {
  using std::chrono::microseconds;
  const auto from_timespec = [&](unsigned long address) -> std::optional<microseconds> {
    timespec limit{};
    if (!ReadFromProcess(pid, address, limit)) return std::nullopt;
    return std::chrono::seconds(limit.tv_sec) +
           std::chrono::duration_cast<microseconds>(std::chrono::nanoseconds(limit.tv_nsec));
  };
  switch (call.number) {
#ifdef SYS_poll
    case SYS_poll:
      return MillisecondLimit(call.args[2]);
#endif
#ifdef SYS_select
    case SYS_select: {
      timeval limit{};
      if (!ReadFromProcess(pid, call.args[4], limit)) return std::nullopt;
      return std::chrono::seconds(limit.tv_sec) + microseconds(limit.tv_usec);
    }
#endif
#ifdef SYS_nanosleep
    case SYS_nanosleep:
      return from_timespec(call.args[0]);
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
      return MillisecondLimit(call.args[3]);
#endif
    case SYS_epoll_pwait:
      return MillisecondLimit(call.args[3]);
    case SYS_ppoll:
      return from_timespec(call.args[2]);
    case SYS_pselect6:
      return from_timespec(call.args[4]);
    case SYS_clock_nanosleep: {
      std::optional<microseconds> limit = from_timespec(call.args[2]);
      if (limit && (call.args[1] & TIMER_ABSTIME) != 0) {
        timespec now{};
        clock_gettime(static_cast<clockid_t>(call.args[0]), &now);
        *limit -= std::chrono::seconds(now.tv_sec) +
                  std::chrono::duration_cast<microseconds>(std::chrono::nanoseconds(now.tv_nsec));
      }
      return limit;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

Blocked BlockedIn(pid_t pid) {
  const std::optional<BlockedCall> call = ReadBlockedCall(pid);
  if (!call) return Blocked::kOther;
  if (HasTimeLimit(*call)) return Blocked::kTimeLimit;
  if (call->number != SYS_ppoll) return Blocked::kOther;
  if (call->args[1] == 1) return Blocked::kRoomToWrite;
  if (call->args[1] == 2) return Blocked::kKeys;
  return Blocked::kOther;
}

bool WaitsForRoomToWrite(pid_t pid) { return BlockedIn(pid) == Blocked::kRoomToWrite; }

std::optional<std::chrono::microseconds> TimeLimitOfWait(pid_t pid) {
  const std::optional<BlockedCall> call = ReadBlockedCall(pid);
  if (!call || !HasTimeLimit(*call)) return std::nullopt;
  const std::optional<std::chrono::microseconds> limit = LimitOf(pid, *call);
  // Read while the process was still in that same call: else the memory read
  // may be of a call that has returned, and may hold anything.
  if (ReadBlockedCall(pid) != call) return std::nullopt;
  return limit;
}

}  // namespace term_test
