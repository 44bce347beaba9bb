// SPDX-License-Identifier: MIT
// What the other Windows roles and the tests need of the files beside the
// files role: the standard handles the descriptors count from, the write
// every descriptor goes through, the real files for the printer, and UTF-8
// to and from the UTF-16 of the Win32 calls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// <windows.h> names DeleteFileW DeleteFile: left as it is, the member and the
// function of that name would be called DeleteFileW in some files only.
#undef DeleteFile

#include "runtime/os/files.h"

namespace morv::os::windows {

/// Gives standard handles that are missing a NUL device, so that no
/// channel's handle is taken for one: the files' numbers start after them.
int OpenClosedStandardHandles();
/// Writes every byte; 0 or the errno (a short write is ENOSPC). 0, 1 and 2
/// are the standard handles, as descriptors are on POSIX. A device or pipe
/// of OpenForOutput may keep the write waiting for room: a termination ends
/// such a wait after a short grace, with EINTR.
int WriteAll(int fd, std::string_view bytes);
/// Following links: what the name stands for is a regular file.
bool IsRegularFile(const std::string& name);
/// UTF-8 to the UTF-16 that the Win32 calls take, and back.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

}  // namespace morv::os::windows
