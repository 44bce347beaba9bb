// SPDX-License-Identifier: MIT
// Shared by the unit tests: run-time errors caught instead of ending the
// program, and a folder of its own for each test that works with files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "runtime/frame.h"

namespace morv {

/// Thrown in place of a run-time error's report and end.
struct RaisedError {
  int number;
};

/// Installs the error take-over hook so that RaiseError throws RaisedError.
class CatchRunTimeErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    SetErrorTakeOver([](int number) { throw RaisedError{number}; });
  }
  void TearDown() override { ClearErrorTakeOver(); }
};

/// The error number `action` raises, or 0 when it raises none.
template <typename Action>
int ErrorRaisedBy(Action action) {
  try {
    action();
  } catch (const RaisedError& error) {
    return error.number;
  }
  return 0;
}

/// A fresh folder that is the current directory while the object lives.
class ScratchFolder {
 public:
  ScratchFolder() : old_cwd_(std::filesystem::current_path()) {
    // A name nobody has: created, not found, so no other test shares it.
    std::random_device random;
    do {
      dir_ = std::filesystem::temp_directory_path() /
             ("runtime_test." + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir_));
    std::filesystem::current_path(dir_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path old_cwd_;
  std::filesystem::path dir_;
};

/// The whole content of a file, empty when it cannot be read.
inline std::string FileContents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace morv
