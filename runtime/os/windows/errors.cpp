// SPDX-License-Identifier: MIT
#include "errors.h"

#include <errno.h>
#include <windows.h>

namespace morv::os::windows {
namespace {

struct Cause {
  DWORD error;
  int errno_value;
};

// Each Windows error as the errno a POSIX system gives for the same cause.
constexpr Cause kCauses[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},              // no such file
    {ERROR_PATH_NOT_FOUND, ENOENT},              // no such folder on the way
    {ERROR_INVALID_DRIVE, ENOENT},               // no such drive
    {ERROR_BAD_NETPATH, ENOENT},                 // no such server
    {ERROR_BAD_NET_NAME, ENOENT},                // no such share
    {ERROR_DIRECTORY, ENOTDIR},                  // a file where a folder is wanted
    {ERROR_ACCESS_DENIED, EACCES},               // no permission, or a folder opened as a file
    {ERROR_NETWORK_ACCESS_DENIED, EACCES},       //
    {ERROR_CANNOT_MAKE, EACCES},                 // the folder takes no new name
    {ERROR_SHARING_VIOLATION, EBUSY},            // another has it open without sharing
    {ERROR_LOCK_VIOLATION, EBUSY},               // another has the bytes locked
    {ERROR_WRITE_PROTECT, EROFS},                // a write-protected medium
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},         // no free handle
    {ERROR_DISK_FULL, ENOSPC},                   // no room on the medium
    {ERROR_HANDLE_DISK_FULL, ENOSPC},            //
    {ERROR_FILE_TOO_LARGE, EFBIG},               // past the file size limit
    {ERROR_NOT_READY, ENXIO},                    // a drive without its medium
    {ERROR_DEV_NOT_EXIST, ENXIO},                // a device that went away
    {ERROR_BAD_UNIT, ENXIO},                     //
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},  // a name or path too long
    {ERROR_INVALID_NAME, ENAMETOOLONG},          // a name Windows cannot hold
    {ERROR_BAD_PATHNAME, ENAMETOOLONG},          //
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},           // no memory for the call
    {ERROR_OUTOFMEMORY, ENOMEM},                 //
    {ERROR_BROKEN_PIPE, EPIPE},                  // the reader went away
    {ERROR_NO_DATA, EPIPE},                      // the reader is closing
    {ERROR_BAD_EXE_FORMAT, ENOEXEC},             // not a program
    {ERROR_INVALID_HANDLE, EBADF},               // a handle closed or never opened
};

}  // namespace

int ErrnoForWindowsError(unsigned long error) {
  for (const Cause& cause : kCauses) {
    if (cause.error == error) return cause.errno_value;
  }
  return EIO;
}

int LastErrno() { return ErrnoForWindowsError(GetLastError()); }

}  // namespace morv::os::windows
