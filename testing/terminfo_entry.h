// SPDX-License-Identifier: MIT
// A terminfo entry of a test's own, compiled by tic into a folder of its
// own, for a terminal no system database has.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace term_test {

/// Compiles the terminfo source `entry` (extended capabilities kept) into
/// `folder`, as TERMINFO names it; whether tic succeeded.
inline bool CompileTerminfoEntry(const std::string& entry, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path source = folder / "entry.src";
  std::ofstream(source) << entry;
  std::string out = folder.string();
  std::string in = source.string();
  char tic[] = "tic";
  char extended[] = "-x";
  char output[] = "-o";
  char* argv[] = {tic, extended, output, out.data(), in.data(), nullptr};
  pid_t pid = 0;
  int status = 0;
  const bool ran = posix_spawnp(&pid, "tic", nullptr, nullptr, argv, environ) == 0 &&
                   waitpid(pid, &status, 0) == pid;
  std::filesystem::remove(source);
  return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace term_test
