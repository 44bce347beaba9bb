// SPDX-License-Identifier: MIT
// Files on a POSIX system; failures are errno values.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/os/system.h"

namespace morv::os::posix {

int OpenClosedStandardHandles();
/// A symbolic link, the last name's or a folder's on the way, is followed
/// only when it belongs to this user or to root: another's link is refused
/// and what it points to is not touched. A file that root makes is given
/// the owner and group of the folder it is made in.
OpenedFile OpenForOutput(const std::string& path, bool create);
int TruncateFile(int fd);
int SeekToEnd(int fd);
int SyncFile(int fd);
int CloseFile(int fd);
int CurrentDirectory(std::string& directory);
size_t PathLimit();
int ListDirectory(const std::string& directory, std::vector<std::string>& names);
bool IsFileOrLink(const std::string& name);
int DeleteFile(const std::string& name);
int SyncFolder(const std::string& directory);
bool IsRunnable(const std::string& path);

/// Writes every byte to a descriptor, waiting for room where it has none.
/// A termination signal ends such a wait: after one has come a wait lasts a
/// short grace at most, so an end never hangs on a reader that went still.
/// 0, or the errno of the failure (EINTR: given up for the signal; a short
/// write is ENOSPC).
int WriteAll(int fd, const char* data, size_t size);

}  // namespace morv::os::posix
