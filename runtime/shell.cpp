// SPDX-License-Identifier: MIT
#include "shell.h"

#include <errno.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "errors.h"
#include "filename.h"
#include "frame.h"
#include "runtime/os/commands.h"
#include "runtime/os/files.h"
#include "runtime/os/process.h"
#include "session.h"
#include "text.h"

namespace morv {
namespace {

using os::TheCommands;
using os::TheFiles;
using os::TheProcess;

constexpr const char* kDefaultInterpreter = "/bin/sh";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view NextWord(std::string_view& text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// The interpreter's own deletion command: its name or pattern, or nothing
// when the command is another one.
std::optional<std::string> DeletionPattern(std::string_view command) {
  std::string verb(NextWord(command));
  std::transform(verb.begin(), verb.end(), verb.begin(), UpperCaseChar);
  if (verb != "DEL" && verb != "ERASE") return std::nullopt;
  return std::string(NextWord(command));
}

void WriteMessage(const char* message) {
  WriteSystemText(message);
  WriteSystemLineEnd();
}

void DeleteOne(const std::string& name) {
  if (TheFiles().DeleteFile(name) != 0) WriteMessage("Access denied");
}

// A folder that refuses its listing may still let its files be deleted: a
// name without wildcards is tried as it stands and in either letter case.
void DeleteUnlisted(const std::string& pattern) {
  if (pattern.find_first_of("*?/") != std::string::npos) {
    WriteMessage("Access denied");
    return;
  }
  std::string lower = pattern;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  for (const std::string& name : {pattern, UpperCase(pattern), lower}) {
    if (name[0] != '.' && TheFiles().IsFileOrLink(name)) {
      DeleteOne(name);
      return;
    }
  }
  WriteMessage("File not found");
}

// Deletes the regular files and the links of the current directory that
// match: a link itself, whatever it points to, never its target.
void Delete(const std::string& pattern) {
  if (pattern.empty()) {
    WriteMessage("Required parameter missing");
    return;
  }
  std::vector<std::string> names;
  if (TheFiles().ListDirectory(".", names) != 0) {
    DeleteUnlisted(pattern);
    return;
  }
  std::sort(names.begin(), names.end());
  bool matched = false;
  for (const std::string& name : names) {
    if (name[0] == '.' || !MatchesPattern(pattern, name) || !TheFiles().IsFileOrLink(name)) {
      continue;
    }
    matched = true;
    DeleteOne(name);
  }
  if (!matched) WriteMessage("File not found");
}

std::string Interpreter() {
  const char* comspec = TheProcess().Environment("COMSPEC");
  return comspec != nullptr ? comspec : kDefaultInterpreter;
}

}  // namespace

std::string CommandLine(std::string_view command) {
  if (command.empty()) return {};
  return "/C " + std::string(command);
}

void Shell(std::string_view command) {
  if (command.size() > kMaxCommandLength) RaiseError(kIllegalFunctionCall);
  const std::string line = CommandLine(command);
  const std::string interpreter = Interpreter();
  if (!TheCommands().IsRunnable(interpreter)) RaiseError(kIllegalFunctionCall);
  // What follows "/C " is the command the interpreter carries out.
  const std::string text = line.empty() ? std::string() : line.substr(3);
  FlushConsole();  // what was announced is on the screen and out before the command acts
  if (std::optional<std::string> pattern = DeletionPattern(text)) {
    Delete(*pattern);
    return;
  }
  LendTerminal();
  const int error = TheCommands().RunCommand(interpreter, text);
  TakeTerminalBack();
  if (error == ENOMEM || error == EAGAIN) RaiseError(kOutOfMemory);
  if (error != 0) RaiseError(kIllegalFunctionCall);
}

}  // namespace morv
