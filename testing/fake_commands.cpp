// SPDX-License-Identifier: MIT
#include "fake_commands.h"

#include <algorithm>

namespace morv::fake {

FakeCommands::FakeCommands() { os::UseFake<os::Commands>(this); }

FakeCommands::~FakeCommands() { os::UseFake<os::Commands>(nullptr); }

bool FakeCommands::IsRunnable(const std::string& path) {
  return std::find(runnable.begin(), runnable.end(), path) != runnable.end();
}

int FakeCommands::RunCommand(const std::string& interpreter, const std::string& command) {
  // An injected failure returns before anything is recorded, so a command that failed to start is
  // not in commands and on_command does not run.
  if (const int error = failures_.Injected(Call::kCommand, command)) return error;
  commands.push_back(interpreter + "|" + command);
  if (on_command) on_command(command);
  return 0;
}

int FakeCommands::WritePrinter(std::string_view bytes) {
  // With printer_fails_once the error clears after one failed write; otherwise every write fails
  // and nothing is added to printed.
  if (printer_error != 0) {
    const int error = printer_error;
    if (printer_fails_once) printer_error = 0;
    return error;
  }
  printed += bytes;
  return 0;
}

}  // namespace morv::fake
