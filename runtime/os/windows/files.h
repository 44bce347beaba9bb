// SPDX-License-Identifier: MIT
// Files on Windows. Descriptors are small numbers standing for handles;
// failures are the errno values that mean what the Windows error meant.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// <windows.h> names DeleteFileW DeleteFile: left as it is, the member and the
// function of that name would be called DeleteFileW in some files only.
#undef DeleteFile

#include "runtime/os/system.h"

namespace morv::os::windows {

/// Gives standard handles that are missing a NUL device, so that no
/// channel's handle is taken for one.
int OpenClosedStandardHandles();
/// A reparse point that is a link (a symbolic link or a junction), the last
/// name's or a folder's on the way, is followed only when it is this user's,
/// an administrator's or the system's; otherwise it is refused untouched.
/// Others may read and write the file and the folders on its way
/// meanwhile, not delete or rename them.
OpenedFile OpenForOutput(const std::string& path, bool create);
/// Writes every byte; 0 or the errno (a short write is ENOSPC). 0, 1 and 2
/// are the standard handles, as descriptors are on POSIX. A device or pipe
/// of OpenForOutput may keep the write waiting for room: a termination ends
/// such a wait after a short grace, with EINTR.
int WriteAll(int fd, std::string_view bytes);
int TruncateFile(int fd);
int SeekToEnd(int fd);
/// Flushes a disk file's buffers; a device or pipe has none to flush.
int SyncFile(int fd);
int CloseFile(int fd);
int CurrentDirectory(std::string& directory);
size_t PathLimit();
int ListDirectory(const std::string& directory, std::vector<std::string>& names);
/// Following links: what the name stands for is a regular file.
bool IsRegularFile(const std::string& name);
/// The name itself, taken literally (con.blt is a file of the folder): a
/// regular file, or a symbolic link or junction wherever it points.
bool IsFileOrLink(const std::string& name);
/// Deletes the name itself, taken literally; a link to a folder is removed
/// as a link, never its target.
int DeleteFile(const std::string& name);
int SyncFolder(const std::string& directory);
bool IsRunnable(const std::string& path);

/// UTF-8 to the UTF-16 that the Win32 calls take, and back.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

}  // namespace morv::os::windows
