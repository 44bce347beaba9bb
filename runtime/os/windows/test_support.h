// SPDX-License-Identifier: MIT
// For the Windows tests: a fresh folder of their own under the temporary
// one, and standard handles put in place for a while.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files.h"

namespace morv::os::windows {

class ScratchFolder {
 public:
  ScratchFolder() {
    static int count = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("morv_test." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++count));
    std::filesystem::create_directory(dir_);
  }
  ~ScratchFolder() {
    // A read-only file would stay behind.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  /// The folder's UTF-8 path.
  std::string Folder() const { return Narrow(dir_.wstring()); }
  /// The UTF-8 path of `name` in the folder.
  std::string Path(const std::string& name) const { return Narrow((dir_ / Wide(name)).wstring()); }
  /// Writes a file in the folder.
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / Wide(name), std::ios::binary) << content;
  }
  /// What a file in the folder holds; empty when there is none.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / Wide(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool Has(const std::string& name) const { return std::filesystem::exists(dir_ / Wide(name)); }

 private:
  std::filesystem::path dir_;
};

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

/// A handle of the test's own (not inheritable) on a file, closed at the end.
class TestHandle {
 public:
  TestHandle(const std::string& path, DWORD access, DWORD sharing, DWORD disposition)
      : handle_(
            CreateFileW(Wide(path).c_str(), access, sharing, nullptr, disposition, 0, nullptr)) {}
  ~TestHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  TestHandle(const TestHandle&) = delete;
  TestHandle& operator=(const TestHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace morv::os::windows
