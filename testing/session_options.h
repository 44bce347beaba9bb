// SPDX-License-Identifier: MIT
// How a test starts a program on a terminal, and which terminal it plays.
#pragma once

#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

namespace term_test {

/// How to start the program under test.
struct SessionOptions {
  /// Program and arguments; argv[0] is a path (no PATH search).
  std::vector<std::string> argv;
  /// Working directory of the child; empty keeps the test's own.
  std::string cwd;
  /// "NAME=value" entries added to or overriding the minimal environment.
  std::vector<std::string> env;
  /// Terminal height.
  int rows = 25;
  /// Terminal width.
  int cols = 80;
  /// Bytes fed to the emulator before the child starts (what the shell left).
  std::string preload;
  /// If set, the child's fd 1 is this file (created/truncated), not the pty.
  std::string stdout_path;
  /// If set, the child's fd 0 is this file, not the pty.
  std::string stdin_path;
  /// setrlimit(resource, {value, value}) in the child before exec.
  std::vector<std::pair<int, rlim_t>> rlimits;
  /// Play a terminal with the kitty keyboard protocol: answer its query
  /// ("CSI ? u") and keep its stack of flags (push "CSI > f u", pop "CSI < u").
  bool kitty_keyboard = false;
  /// Play a terminal that answers no query at all (no DA1, no cursor report).
  bool silent = false;
  /// Play a terminal whose modes a user has changed: xterm's Alt-as-ESC mode
  /// 1036 set, autowrap off, a steady bar cursor ("CSI 6 SP q"). It answers
  /// DECRQM for 1036 and 7 and DECRQSS for the cursor style from the states
  /// the program has set since.
  bool changed_modes = false;
};

}  // namespace term_test
