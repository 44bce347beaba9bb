// SPDX-License-Identifier: MIT
// Files for the channels: POSIX calls, with failures as run-time error numbers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace morv::platform {

/// A file opened for output: its descriptor, or the run-time error of the failure.
struct OpenedFile {
  int fd = -1;
  int error = 0;
  bool device = false;  ///< A character device (a terminal is put in raw output).
};

/// Opens a file for writing only, creating it empty when it does not exist;
/// an existing file keeps its content.
OpenedFile OpenForOutput(const std::string& path);
/// Writes every byte; 0, or the run-time error (a short write is "Disk full").
int WriteFile(int fd, const char* data, size_t size);
/// Cuts the file to length 0; 0 or the run-time error.
int TruncateFile(int fd);
/// Moves the file position to the end; 0 or the run-time error.
int SeekToEnd(int fd);
/// Closes the descriptor; 0 or the run-time error.
int CloseFile(int fd);
/// The current directory, or false when the system cannot give it.
bool CurrentDirectory(std::string& directory);
/// The longest path the system accepts.
size_t PathLimit();
/// The regular files of the current directory, dot files left out.
std::vector<std::string> ListRegularFiles();
/// Deletes a file of the current directory; false when it cannot.
bool DeleteFile(const std::string& name);
/// Whether a program exists at `path` that may be run.
bool IsRunnable(const std::string& path);

/// The run-time error that stands for a system error number.
int ErrorForErrno(int error);

}  // namespace morv::platform
