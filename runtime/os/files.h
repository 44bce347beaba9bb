// SPDX-License-Identifier: MIT
// Files and folders, by name and by descriptor; failures are errno values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "role.h"

namespace morv::os {

/// A file opened for output, or the errno of the failure.
struct OpenedFile {
  int fd = -1;
  int error = 0;        ///< errno of a failure, else 0.
  bool device = false;  ///< A character device or a FIFO: nothing to cut.
};

/// The files of the folders the programs work in.
class Files {
 public:
  virtual ~Files() = default;

  /// Opens for writing only; with `create` a missing file is made empty.
  /// Never waits for a peer; a link, the last name's or a folder's on the
  /// way, is followed only when it belongs to this user or to root. A file
  /// made by root belongs to the folder's owner.
  virtual OpenedFile OpenForOutput(const std::string& path, bool create) = 0;
  /// Writes every byte; 0 or the errno (a short write is ENOSPC).
  virtual int WriteFile(int fd, std::string_view bytes) = 0;
  /// Cuts the file to nothing; 0 or the errno.
  virtual int TruncateFile(int fd) = 0;
  /// Moves to the end, where writes append; 0 or the errno.
  virtual int SeekToEnd(int fd) = 0;
  /// Puts what was written on the disk; 0 or the errno.
  virtual int SyncFile(int fd) = 0;
  /// 0 or the errno; the descriptor is gone either way.
  virtual int CloseFile(int fd) = 0;
  /// The current folder's path; 0 or the errno.
  virtual int CurrentDirectory(std::string& directory) = 0;
  /// The longest path the system takes.
  virtual size_t PathLimit() = 0;
  /// Every name but "." and ".."; 0 or the errno.
  virtual int ListDirectory(const std::string& directory, std::vector<std::string>& names) = 0;
  /// Whether a name is a regular file or a link, whatever the link points
  /// to (a file, a folder, nothing): what a deletion takes.
  virtual bool IsFileOrLink(const std::string& name) = 0;
  /// Deletes a name (a link itself, never its target); 0 or the errno.
  virtual int DeleteFile(const std::string& name) = 0;
  /// Puts a folder's names (those made and deleted) on the disk; 0 or the errno.
  virtual int SyncFolder(const std::string& directory) = 0;
};

template <>
Files& Real<Files>();
/// The files in use.
inline Files& TheFiles() { return InUse<Files>(); }

}  // namespace morv::os
