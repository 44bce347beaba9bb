// SPDX-License-Identifier: MIT
#include "files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "signals.h"
#include "terminal.h"

namespace morv::platform::posix {
namespace {

// Never follow a final link blindly, never wait for a FIFO's reader, never
// let a terminal become the controlling one.
constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// As many links in a row as the kernel itself follows.
constexpr int kMaxLinks = 40;
// How long an end after a termination signal still waits for a reader to
// take its bytes, all writes together.
constexpr long long kGraceNs = 1000LL * 1000 * 1000;

// When the grace after a termination signal runs out; 0: not started.
long long g_grace_end_ns = 0;

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// A link pinned by its own descriptor gives the owner and the target of one
// and the same link, whatever happens to its name meanwhile.
constexpr int kNotALink = -1;

// The path a link points to, when it may be followed: it belongs to this
// user or to root. 0, kNotALink when the name no longer is one, or an errno.
int TrustedLinkTarget(const std::string& path, std::string& target) {
  const int link = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return errno;
  struct stat info {};
  char buffer[PATH_MAX];
  ssize_t size = -1;
  int result = 0;
  if (fstatat(link, "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
    result = errno;
  } else if (!S_ISLNK(info.st_mode)) {
    result = kNotALink;
  } else if (info.st_uid != geteuid() && info.st_uid != 0) {
    result = EACCES;  // another user's link: what it points to is not ours
  } else if ((size = readlinkat(link, "", buffer, sizeof buffer)) < 0) {
    result = errno;
  } else if (size == static_cast<ssize_t>(sizeof buffer)) {
    result = ENAMETOOLONG;
  }
  close(link);
  if (result != 0) return result;
  target.assign(buffer, static_cast<size_t>(size));
  // A relative target counts from the link's own folder.
  const size_t slash = path.rfind('/');
  if (target[0] != '/' && slash != std::string::npos) target.insert(0, path, 0, slash + 1);
  return 0;
}

OpenedFile Failed(int error) {
  OpenedFile file;
  file.error = error;
  return file;
}

// A character device or a FIFO has no content to cut; a terminal gets raw
// output for the channel and its mode back at the close.
OpenedFile Opened(int fd) {
  OpenedFile file;
  file.fd = fd;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) return file;
  file.device = true;
  if (!TakeChannelTerminal(fd)) {
    close(fd);
    return {-1, EIO, true};
  }
  return file;
}

// Waits until `fd` takes bytes. False when a termination signal ended the
// wait and the grace after it has run out.
bool WaitForRoom(int fd) {
  for (;;) {
    timespec wait{};
    const timespec* timeout = nullptr;
    if (TerminationSignal() != 0) {
      if (g_grace_end_ns == 0) g_grace_end_ns = MonotonicNs() + kGraceNs;
      const long long left = g_grace_end_ns - MonotonicNs();
      if (left <= 0) return false;
      wait = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
      timeout = &wait;
    }
    pollfd target{fd, POLLOUT, 0};
    const int n = PollLettingTerminationIn(target, timeout);
    if (n > 0 || (n < 0 && errno != EINTR)) return true;  // the write tells what there is
  }
}

// Whether a write to `fd` could wait for a reader: a blocking descriptor
// that is not a plain file.
bool WriteMayWait(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  struct stat info {};
  return flags >= 0 && (flags & O_NONBLOCK) == 0 && fstat(fd, &info) == 0 && !S_ISREG(info.st_mode);
}

}  // namespace

int OpenClosedStandardHandles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one: the ones below are open.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return errno;
  }
  return 0;
}

OpenedFile OpenForOutput(const std::string& path, bool create) {
  std::string name = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    int fd = -1;
    do {
      fd = open(name.c_str(), kOpenFlags | (create ? O_CREAT : 0), 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return Opened(fd);
    if (errno != ELOOP) return Failed(errno);
    std::string target;
    const int error = TrustedLinkTarget(name, target);
    if (error == kNotALink) continue;  // replaced meanwhile: open the name again
    if (error != 0) return Failed(error);
    name = target;
  }
  return Failed(ELOOP);
}

int WriteAll(int fd, const char* data, size_t size) {
  // A blocking pipe with room takes PIPE_BUF bytes whole, so asking for room
  // first keeps the write itself from waiting where no signal could end it.
  const bool may_wait = WriteMayWait(fd);
  while (size > 0) {
    if (may_wait && !WaitForRoom(fd)) return EINTR;
    const ssize_t n = write(fd, data, may_wait ? std::min<size_t>(size, PIPE_BUF) : size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (!WaitForRoom(fd)) return EINTR;
      continue;
    }
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int TruncateFile(int fd) { return ftruncate(fd, 0) == 0 ? 0 : errno; }

int SeekToEnd(int fd) { return lseek(fd, 0, SEEK_END) >= 0 ? 0 : errno; }

int CloseFile(int fd) {
  GiveBackChannelTerminal(fd);
  // Linux frees the descriptor even when close reports EINTR: never retry.
  return close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int CurrentDirectory(std::string& directory) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) {
    return errno == ERANGE ? ENAMETOOLONG : errno;  // longer than any path may be
  }
  directory = buffer;
  return 0;
}

size_t PathLimit() { return PATH_MAX; }

int ListDirectory(const std::string& directory, std::vector<std::string>& names) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return errno;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return 0;
}

bool IsRegularFile(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int DeleteFile(const std::string& name) { return unlink(name.c_str()) == 0 ? 0 : errno; }

bool IsRunnable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace morv::platform::posix
