// SPDX-License-Identifier: MIT
// The recording fakes of every role together, for a whole program run: one
// virtual clock orders the keys, the signals and the hang-ups, the files
// journal what the terminal had got, and the process's stops and standard
// output reach the terminal. A program run ends by throwing ProgramEnded
// instead of exiting.
#pragma once

#include <string>

#include "fake_clock.h"
#include "fake_commands.h"
#include "fake_failures.h"
#include "fake_files.h"
#include "fake_process.h"
#include "fake_terminal.h"

namespace morv::fake {

class FakeSystem final : public FakeClock,
                         public FakeTerminal,
                         public FakeProcess,
                         public FakeFiles,
                         public FakeCommands {
 public:
  /// Puts every fake in place of the real roles; the destructor puts them back.
  FakeSystem();

  /// The `nth` call of its kind (counted from 1; on `name` alone when it is
  /// not empty) fails with `error`; with `every`, so do all after it.
  void Fail(Call call, int error, int nth = 1, const std::string& name = "", bool every = false);
};

}  // namespace morv::fake
