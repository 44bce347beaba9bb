// SPDX-License-Identifier: MIT
#include "errors.h"

#include <errno.h>

namespace morv {
namespace {

struct Message {
  int number;
  const char* text;
};

constexpr Message kMessages[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kDivisionByZero, "Division by zero"},
    {kOutOfStringSpace, "Out of string space"},
    {kStringFormulaTooComplex, "String formula too complex"},
    {kDeviceTimeout, "Device timeout"},
    {kDeviceFault, "Device fault"},
    {kOutOfPaper, "Out of paper"},
    {kBadFileNameOrNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kFileAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kDiskFull, "Disk full"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
};

struct SystemCause {
  int error;
  int number;
};

// What each system error meant on the system these errors come from; a
// cause without an entry is a device's I/O error. ELOOP stays out on
// purpose: the link walk of the file layer reports with it a loop, or a name
// swapped under it again and again, and either is error 57.
constexpr SystemCause kSystemCauses[] = {
    {ENOENT, kPathNotFound},         // no such file or folder on the way
    {ENOTDIR, kPathNotFound},        // a part of the path is no folder
    {EACCES, kPathFileAccessError},  // no permission
    {EPERM, kPathFileAccessError},   //
    {EISDIR, kPathFileAccessError},  // a folder where a file is wanted
    {EROFS, kPermissionDenied},      // a read-only file system
    {ETXTBSY, kPermissionDenied},    // in use, as a sharing violation was
    {EBUSY, kPermissionDenied},      //
    {EAGAIN, kPermissionDenied},     // locked
    {EMFILE, kTooManyFiles},         // no free handle for the process
    {ENFILE, kTooManyFiles},         // nor for the system
    {ENOSPC, kDiskFull},             // no room on the device
#ifdef EDQUOT
    {EDQUOT, kDiskFull},  // the user's quota is used up
#endif
    {EFBIG, kDiskFull},            // past the file size limit
    {ENXIO, kDeviceUnavailable},   // a device without its driver or peer
    {ENODEV, kDeviceUnavailable},  //
    {ENAMETOOLONG, kBadFileName},  // a name or path too long
    {ENOMEM, kOutOfMemory},        // the kernel had no memory for it
};

}  // namespace

int ErrorForSystemError(int error) {
  for (const SystemCause& cause : kSystemCauses) {
    if (cause.error == error) return cause.number;
  }
  return kDeviceIoError;
}

const char* ErrorMessage(int number) {
  for (const Message& message : kMessages) {
    if (message.number == number) return message.text;
  }
  return "Unprintable error";
}

}  // namespace morv
