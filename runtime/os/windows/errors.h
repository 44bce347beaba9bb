// SPDX-License-Identifier: MIT
// Windows errors as the errno values that mean the same, so that one table
// above turns both into the run-time's errors.
#pragma once

namespace morv::os::windows {

/// The errno for a GetLastError() value; EIO for causes the table lacks.
int ErrnoForWindowsError(unsigned long error);
/// The errno for the calling thread's last Windows error.
int LastErrno();

}  // namespace morv::os::windows
