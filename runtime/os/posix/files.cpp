// SPDX-License-Identifier: MIT
#include "runtime/os/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "files.h"
#include "process.h"
#include "terminal.h"

namespace morv::os::posix {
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

// A descriptor closed when it goes out of scope; AT_FDCWD is not one.
class Held {
 public:
  explicit Held(int fd = -1) : fd_(fd) {}
  ~Held() { Reset(-1); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The names of a path, last first, so that the next one is at the back.
// A path ending in a slash names a folder: "." stands for it at the end.
void PushNames(const std::string& path, std::vector<std::string>& names) {
  if (!path.empty() && path.back() == '/') names.emplace_back(".");
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start) names.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

// The target of the link that `link` (opened with O_PATH | O_NOFOLLOW) holds,
// when it may be followed: it belongs to this user or to root. Pinned by
// its own descriptor, the owner and the target are those of one and the
// same link, whatever happens to its name meanwhile. 0, kNotALink when it
// is none, or an errno.
constexpr int kNotALink = -1;
int TrustedLinkTarget(int link, std::string& target) {
  struct stat info {};
  char buffer[PATH_MAX];
  ssize_t size = -1;
  if (fstatat(link, "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(info.st_mode)) return kNotALink;
  // Another user's link may point wherever that user likes: not ours.
  if (info.st_uid != geteuid() && info.st_uid != 0) return EACCES;
  if ((size = readlinkat(link, "", buffer, sizeof buffer)) < 0) return errno;
  if (size == static_cast<ssize_t>(sizeof buffer)) return ENAMETOOLONG;
  target.assign(buffer, static_cast<size_t>(size));
  return 0;
}

// Goes on from a trusted link: its target's names come next, from the root
// when it is absolute, else from the folder the link is in.
int FollowLink(int link, Held& folder, std::vector<std::string>& names) {
  std::string target;
  if (const int error = TrustedLinkTarget(link, target)) return error;
  if (target.empty()) return ENOENT;
  PushNames(target, names);
  if (target[0] == '/') {
    folder.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() == -1) return errno;
  }
  return 0;
}

// The last name of a walk, opened in its folder.
int OpenLast(int folder, const std::string& name, int flags) {
  int fd = -1;
  do {
    fd = openat(folder, name.c_str(), kOpenFlags | flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A file that root makes in the game folder is the game's, as the files it
// finds there are: the game's own user must still be able to write it.
int GiveToFolderOwner(int folder, int fd) {
  if (geteuid() != 0) return 0;  // made by the user that runs the tool: already its own
  struct stat owner {};
  if (fstatat(folder, "", &owner, AT_EMPTY_PATH) != 0) return errno;
  return fchown(fd, owner.st_uid, owner.st_gid) == 0 ? 0 : errno;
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

class PosixFiles final : public Files {
 public:
  OpenedFile OpenForOutput(const std::string& path, bool create) override;
  int WriteFile(int fd, std::string_view bytes) override {
    return WriteAll(fd, bytes.data(), bytes.size());
  }
  int TruncateFile(int fd) override { return ftruncate(fd, 0) == 0 ? 0 : errno; }
  int SeekToEnd(int fd) override { return lseek(fd, 0, SEEK_END) >= 0 ? 0 : errno; }
  int SyncFile(int fd) override;
  int CloseFile(int fd) override;
  int CurrentDirectory(std::string& directory) override;
  size_t PathLimit() override { return PATH_MAX; }
  int ListDirectory(const std::string& directory, std::vector<std::string>& names) override;
  bool IsFileOrLink(const std::string& name) override;
  int DeleteFile(const std::string& name) override { return unlink(name.c_str()) == 0 ? 0 : errno; }
  int SyncFolder(const std::string& directory) override;
};

}  // namespace

OpenedFile PosixFiles::OpenForOutput(const std::string& path, bool create) {
  // Name by name from folders held open, never by a path the kernel walks
  // again: each link on the way is checked and followed here, so no link
  // swapped in between a check and an open is ever followed.
  std::vector<std::string> names;
  PushNames(path, names);
  if (names.empty()) return Failed(ENOENT);
  // The current folder is held by the process itself: a plain name costs
  // no descriptor beyond its own.
  Held folder(path[0] == '/' ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD);
  if (folder.get() == -1) return Failed(errno);
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.back());
    names.pop_back();
    if (names.empty()) {
      int fd = OpenLast(folder.get(), name, 0);
      bool made = false;
      if (fd < 0 && errno == ENOENT && create) {
        // Made here, or else opened as it stands: only a file of our own
        // making is given to the folder's owner.
        fd = OpenLast(folder.get(), name, O_CREAT | O_EXCL);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST) {
          names.push_back(name);  // made by another meanwhile, or a link
          if (++links > kMaxLinks) return Failed(ELOOP);
          continue;
        }
      }
      if (fd >= 0 && made) {
        if (const int error = GiveToFolderOwner(folder.get(), fd)) {
          close(fd);
          return Failed(error);
        }
      }
      if (fd >= 0) return Opened(fd);
      if (errno != ELOOP) return Failed(errno);
    }
    Held next(openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return Failed(errno);
    struct stat info {};
    if (fstatat(next.get(), "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
      return Failed(errno);
    }
    if (S_ISDIR(info.st_mode) && !names.empty()) {
      folder.Reset(next.Release());
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      if (!names.empty()) return Failed(ENOTDIR);
      names.push_back(name);  // the last name was replaced meanwhile: open it again
      if (++links > kMaxLinks) return Failed(ELOOP);
      continue;
    }
    if (++links > kMaxLinks) return Failed(ELOOP);
    if (const int error = FollowLink(next.get(), folder, names)) return Failed(error);
  }
  return Failed(ENOENT);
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

int PosixFiles::SyncFile(int fd) {
  // A file system that keeps nothing to sync says so with EINVAL.
  return fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
}

int PosixFiles::CloseFile(int fd) {
  GiveBackChannelTerminal(fd);
  // Linux frees the descriptor even when close reports EINTR: never retry.
  return close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int PosixFiles::CurrentDirectory(std::string& directory) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) {
    return errno == ERANGE ? ENAMETOOLONG : errno;  // longer than any path may be
  }
  directory = buffer;
  return 0;
}

int PosixFiles::ListDirectory(const std::string& directory, std::vector<std::string>& names) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return errno;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return 0;
}

bool PosixFiles::IsFileOrLink(const std::string& name) {
  // The name itself: a link is what is deleted, never what it points to.
  struct stat info {};
  return lstat(name.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

int PosixFiles::SyncFolder(const std::string& directory) {
  const int folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno;
  const int error = SyncFile(folder);
  close(folder);
  return error;
}

namespace {

PosixFiles g_real;

}  // namespace
}  // namespace morv::os::posix

namespace morv::os {

template <>
Files& Real<Files>() {
  return posix::g_real;
}

}  // namespace morv::os
