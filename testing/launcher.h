// SPDX-License-Identifier: MIT
// The launcher that the tests' programs run through when the build is for
// another machine: an emulator (qemu-aarch64, wine) that ctest names in
// MORV_TOOL_LAUNCHER. There the test programs run under it too.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace term_test {

/// MORV_TOOL_LAUNCHER split at blanks: the launcher and its arguments; empty
/// when unset or blank, where programs start directly.
inline std::vector<std::string> ToolLauncher() {
  const char* value = std::getenv("MORV_TOOL_LAUNCHER");
  std::vector<std::string> words;
  std::istringstream in(value != nullptr ? value : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

/// Whether the tests run through a launcher.
inline bool UnderLauncher() { return !ToolLauncher().empty(); }

/// The path a test starts a program of this build by. Natively the program
/// itself; under a launcher, a script that runs the launcher with the
/// program and the script's arguments. Either way it is one word, so that
/// the program goes through the launcher however a test starts it: directly,
/// as `sh -c '... "$0"'`, or typed into a shell.
std::string Launched(const std::string& program);

}  // namespace term_test
