// SPDX-License-Identifier: MIT
// A recording fake of the commands and the printer: the command lines run
// and the bytes printed, with failures injected.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_failures.h"
#include "runtime/os/commands.h"

namespace morv::fake {

class FakeCommands : public os::Commands {
 public:
  /// Puts itself in place of the real commands; the destructor puts them back.
  FakeCommands();
  ~FakeCommands() override;
  FakeCommands(const FakeCommands&) = delete;
  FakeCommands& operator=(const FakeCommands&) = delete;

  // What the test sets up.
  std::vector<std::string> runnable{"/bin/sh"};
  /// Run for each command, as if the command did it.
  std::function<void(const std::string& command)> on_command;
  /// The error the printer's next writes fail with (0: none); with
  /// printer_fails_once only the next one, and the printer works after it.
  int printer_error = 0;
  bool printer_fails_once = false;
  /// The `nth` command (counted from 1; `name` alone when it is not empty)
  /// fails to start with `error`; with `every`, so do all after it.
  void Fail(Call call, int error, int nth = 1, const std::string& name = "", bool every = false) {
    failures_.Add(call, error, nth, name, every);
  }

  // What the test reads back.
  std::vector<std::string> commands;  ///< "interpreter|command" for each command run.
  std::string printed;

  bool IsRunnable(const std::string& path) override;
  int RunCommand(const std::string& interpreter, const std::string& command) override;
  int WritePrinter(std::string_view bytes) override;

 private:
  Failures failures_;
};

}  // namespace morv::fake
