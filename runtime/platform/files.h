// SPDX-License-Identifier: MIT
// Files for the channels: POSIX calls, with failures as run-time error numbers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace morv::platform {

/// A file opened for output: its descriptor, or the failure.
struct OpenedFile {
  int fd = -1;
  int error = 0;         ///< The run-time error of a failure, else 0.
  int system_error = 0;  ///< The errno of a failure, else 0.
  bool device = false;   ///< A character device or a FIFO: nothing to cut.
};

/// Opens standard input, output and error on /dev/null where they are
/// closed, before the program opens anything of its own that would take
/// their numbers. 0, or the errno of the failure.
int OpenClosedStandardHandles();

/// Opens a file for writing only, and with `create` creates it empty when it
/// does not exist; an existing file keeps its content. Never waits for a
/// peer (a FIFO without a reader fails at once). A symbolic link is followed
/// only when it belongs to this user or to root: another's link is refused
/// and what it points to is not touched.
OpenedFile OpenForOutput(const std::string& path, bool create);
/// Writes every byte; 0, or the run-time error (a short write is "Disk full").
int WriteFile(int fd, const char* data, size_t size);
/// Cuts the file to length 0; 0 or the run-time error.
int TruncateFile(int fd);
/// Moves the file position to the end; 0 or the run-time error.
int SeekToEnd(int fd);
/// Closes the descriptor; 0 or the run-time error.
int CloseFile(int fd);
/// The current directory; 0, or the errno of the failure.
int CurrentDirectory(std::string& directory);
/// The longest path the system accepts.
size_t PathLimit();
/// Every name in a directory but "." and ".."; 0, or the errno of the failure.
int ListDirectory(const std::string& directory, std::vector<std::string>& names);
/// Whether a name of the current directory is a regular file (or a link to one).
bool IsRegularFile(const std::string& name);
/// Deletes a file of the current directory (a link itself, never its target);
/// 0, or the errno of the failure.
int DeleteFile(const std::string& name);
/// Whether a program exists at `path` that may be run.
bool IsRunnable(const std::string& path);

/// Writes every byte to a descriptor, waiting for room where it has none.
/// A termination signal ends such a wait: after one has come a wait lasts a
/// short grace at most, so an end never hangs on a reader that went still.
/// 0, or the errno of the failure (EINTR: given up for the signal).
int WriteAll(int fd, const char* data, size_t size);

/// The run-time error that stands for a system error number.
int ErrorForErrno(int error);

}  // namespace morv::platform
