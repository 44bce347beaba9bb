// SPDX-License-Identifier: MIT
#include "files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <map>

#include "../errors.h"

namespace morv::platform {
namespace {

// Terminals opened as device channels, with the mode to give them back.
std::map<int, termios> g_terminal_modes;

}  // namespace

// Several errno values share one run-time error: EISDIR reports like EACCES, and EAGAIN or EBUSY
// like EROFS.
int ErrorForErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kPathFileAccessError;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case ENAMETOOLONG:
      return kBadFileName;
    case ENOMEM:
      return kOutOfMemory;
    default:
      return kDeviceIoError;  // EIO and causes without an entry
  }
}

// Opens without O_TRUNC, so an existing file keeps its bytes until TruncateFile cuts it. O_NOCTTY
// keeps a terminal path from becoming the controlling terminal. The open is retried only on EINTR.
OpenedFile OpenForOutput(const std::string& path) {
  OpenedFile file;
  do {
    file.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0) {
    file.error = ErrorForErrno(errno);
    return file;
  }
  struct stat info {};
  // On a terminal, output processing (OPOST) is switched off so bytes reach it as written; a "\n"
  // is no longer sent as "\r\n".
  if (fstat(file.fd, &info) == 0 && S_ISCHR(info.st_mode)) {
    file.device = true;
    termios mode{};
    if (isatty(file.fd) && tcgetattr(file.fd, &mode) == 0) {
      const termios saved = mode;
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      // When the mode cannot be set, the descriptor is closed before returning, so the failure
      // leaves no open descriptor.
      if (tcsetattr(file.fd, TCSANOW, &mode) != 0) {
        close(file.fd);
        return {-1, kDeviceIoError, true};
      }
      // The old mode is recorded only after the change succeeded, keyed by descriptor, for
      // CloseFile to restore.
      g_terminal_modes[file.fd] = saved;
    }
  }
  return file;
}

// Loops past partial writes, advancing data and shrinking size. EINTR retries the same bytes. A
// write of 0 bytes returns kDiskFull instead of looping forever.
int WriteFile(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorForErrno(errno);
    if (n == 0) return kDiskFull;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int TruncateFile(int fd) { return ftruncate(fd, 0) == 0 ? 0 : ErrorForErrno(errno); }

int SeekToEnd(int fd) { return lseek(fd, 0, SEEK_END) >= 0 ? 0 : ErrorForErrno(errno); }

// A terminal gets back the mode saved at open. TCSADRAIN applies it only after queued output is
// sent. The entry is erased so a later file given the same descriptor number is not restored by
// mistake.
int CloseFile(int fd) {
  const auto terminal = g_terminal_modes.find(fd);
  if (terminal != g_terminal_modes.end()) {
    tcsetattr(fd, TCSADRAIN, &terminal->second);
    g_terminal_modes.erase(terminal);
  }
  // Linux frees the descriptor even when close reports EINTR: never retry.
  return close(fd) == 0 || errno == EINTR ? 0 : ErrorForErrno(errno);
}

bool CurrentDirectory(std::string& directory) {
  char buffer[PATH_MAX];
  // getcwd fails when the path does not fit PATH_MAX bytes; `directory` is then left as it was.
  if (getcwd(buffer, sizeof buffer) == nullptr) return false;
  directory = buffer;
  return true;
}

size_t PathLimit() { return PATH_MAX; }

std::vector<std::string> ListRegularFiles() {
  std::vector<std::string> names;
  DIR* dir = opendir(".");
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    // Skips every name starting with a dot, hidden files as well as "." and "..".
    if (entry->d_name[0] == '.') continue;
    struct stat info {};
    // A link to a regular file counts as one (deleting it removes the link).
    if (stat(entry->d_name, &info) == 0 && S_ISREG(info.st_mode)) names.push_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

bool DeleteFile(const std::string& name) { return unlink(name.c_str()) == 0; }

bool IsRunnable(const std::string& path) {
  struct stat info {};
  // Needs all three: the path resolves, the target is a regular file, and access grants execute
  // permission.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace morv::platform
