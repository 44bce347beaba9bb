// SPDX-License-Identifier: MIT
#include "launcher.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace term_test {

namespace {

// One word for the shell, whatever it holds.
std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Where the launch scripts are, for as long as the test program runs.
class ScriptFolder {
 public:
  ScriptFolder() {
    std::string pattern = "/tmp/morv-launch.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  ~ScriptFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScriptFolder(const ScriptFolder&) = delete;
  ScriptFolder& operator=(const ScriptFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string Launched(const std::string& program) {
  const std::vector<std::string> launcher = ToolLauncher();
  if (launcher.empty()) return program;
  // A script, since the kernel runs one without binfmt_misc, which a
  // machine may lack; exec keeps the process the shell's job. bash, since
  // dash moves a script's descriptor to 10 or above, which a test's low
  // `ulimit -n` forbids.
  static const ScriptFolder folder;
  std::string script = folder.Path() + "/" + std::filesystem::path(program).filename().string();
  std::string text = "#!/bin/bash\nexec";
  for (const std::string& word : launcher) text += " " + ShellQuoted(word);
  text += " " + ShellQuoted(program) + " \"$@\"\n";
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + script);
  }
  std::filesystem::permissions(
      script, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
  return script;
}

}  // namespace term_test
