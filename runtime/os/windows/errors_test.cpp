// SPDX-License-Identifier: MIT
#include "errors.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "runtime/errors.h"

namespace morv::os::windows {
namespace {

// Each case goes through both translations: Windows error to errno here, then errno to the
// run-time's number by ErrorForSystemError. A change to either table shows up as a failed case.
TEST(WindowsErrorsTest, EachWindowsErrorIsItsRunTimeError) {
  const struct {
    DWORD windows_error;
    int number;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 76},
      {ERROR_PATH_NOT_FOUND, 76},
      {ERROR_INVALID_DRIVE, 76},
      {ERROR_BAD_NETPATH, 76},
      {ERROR_BAD_NET_NAME, 76},
      {ERROR_DIRECTORY, 76},
      {ERROR_ACCESS_DENIED, 75},
      {ERROR_NETWORK_ACCESS_DENIED, 75},
      {ERROR_CANNOT_MAKE, 75},
      {ERROR_SHARING_VIOLATION, 70},
      {ERROR_LOCK_VIOLATION, 70},
      {ERROR_WRITE_PROTECT, 70},
      {ERROR_TOO_MANY_OPEN_FILES, 67},
      {ERROR_DISK_FULL, 61},
      {ERROR_HANDLE_DISK_FULL, 61},
      {ERROR_FILE_TOO_LARGE, 61},
      {ERROR_NOT_READY, 68},
      {ERROR_DEV_NOT_EXIST, 68},
      {ERROR_BAD_UNIT, 68},
      {ERROR_FILENAME_EXCED_RANGE, 64},
      {ERROR_INVALID_NAME, 64},
      {ERROR_BAD_PATHNAME, 64},
      {ERROR_NOT_ENOUGH_MEMORY, 7},
      {ERROR_OUTOFMEMORY, 7},
      // Any other cause is a device's I/O error.
      {ERROR_BROKEN_PIPE, 57},
      {ERROR_BAD_EXE_FORMAT, 57},
      {ERROR_INVALID_HANDLE, 57},
      {ERROR_GEN_FAILURE, 57},
      {ERROR_CRC, 57},
      {ERROR_INVALID_PARAMETER, 57},
      {99999, 57},
  };
  // 99999 and ERROR_CRC are absent from kCauses, so they reach ErrorForSystemError as EIO.
  // ERROR_BROKEN_PIPE arrives as EPIPE, yet it too is expected as 57.
  for (const auto& c : cases) {
    // The streamed Windows error names the failing case, since the expectation alone shows only
    // the two numbers.
    EXPECT_EQ(ErrorForSystemError(ErrnoForWindowsError(c.windows_error)), c.number)
        << "Windows error " << c.windows_error;
  }
}

TEST(WindowsErrorsTest, TheLastErrorIsTheOneTranslated) {
  // ERROR_CRC is not in kCauses, so this case checks the EIO fallback through LastErrno.
  const struct {
    DWORD windows_error;
    int errno_value;
  } cases[] = {{ERROR_SHARING_VIOLATION, EBUSY}, {ERROR_DISK_FULL, ENOSPC}, {ERROR_CRC, EIO}};
  for (const auto& c : cases) {
    // LastErrno reads the thread's last error, so no call that could set that value again may come
    // between SetLastError and it.
    SetLastError(c.windows_error);
    EXPECT_EQ(LastErrno(), c.errno_value) << "Windows error " << c.windows_error;
  }
}

}  // namespace
}  // namespace morv::os::windows
