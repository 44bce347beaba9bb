// SPDX-License-Identifier: MIT
// Shared by the unit tests: run-time errors caught instead of ending the
// program; a folder of its own for each test that works with files.
#pragma once

#include <gtest/gtest.h>

#include "runtime/frame.h"
#include "testing/test_files.h"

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

}  // namespace morv
