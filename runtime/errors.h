// SPDX-License-Identifier: MIT
// Run-time error numbers and their messages: the one table of the run-time.
#pragma once

namespace morv {

/// Run-time error numbers that the operations raise.
enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kDivisionByZero = 11,
  kOutOfStringSpace = 14,
  kStringFormulaTooComplex = 16,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

/// The run-time error that a system error (an errno value) stands for.
int ErrorForSystemError(int error);

/// The message of a run-time error number; "Unprintable error" for a number without one.
const char* ErrorMessage(int number);

}  // namespace morv
