// SPDX-License-Identifier: MIT
// For the Windows tests: handles of the test's own on files, and standard
// handles put in place for a while.
#pragma once

#include <windows.h>

#include <string>

#include "testing/test_files.h"

namespace morv {

/// Puts `handle` in place of a standard handle while the object lives.
class StandardHandleSwap {
 public:
  StandardHandleSwap(DWORD which, HANDLE handle) : which_(which), saved_(GetStdHandle(which)) {
    SetStdHandle(which, handle);
  }
  ~StandardHandleSwap() { SetStdHandle(which_, saved_); }
  StandardHandleSwap(const StandardHandleSwap&) = delete;
  StandardHandleSwap& operator=(const StandardHandleSwap&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
};

/// A handle of the test's own (not inheritable) on a file named in UTF-8,
/// closed at the end.
class TestHandle {
 public:
  TestHandle(const std::string& path, DWORD access, DWORD sharing, DWORD disposition)
      : handle_(CreateFileW(Utf8Path(path).c_str(), access, sharing, nullptr, disposition, 0,
                            nullptr)) {}
  ~TestHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  TestHandle(const TestHandle&) = delete;
  TestHandle& operator=(const TestHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace morv
