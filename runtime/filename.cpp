// SPDX-License-Identifier: MIT
#include "filename.h"

#include <algorithm>
#include <array>
#include <vector>

#include "errors.h"
#include "text.h"

namespace morv {
namespace {

bool IsDeviceName(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kDevices = {
      "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};
  if (name.size() < 5 || name[4] != ':') return false;
  std::string prefix;
  for (char c : name.substr(0, 4)) prefix += UpperCaseChar(c);
  return std::find(kDevices.begin(), kDevices.end(), prefix) != kDevices.end();
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The drive a path names ("C:..."), upper case, or 0.
char DriveOf(std::string_view path) {
  const bool letter =
      !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path.size() >= 2 && path[1] == ':' ? UpperCaseChar(path[0]) : '\0';
}

bool IsForbidden(char c) {
  const unsigned char code = static_cast<unsigned char>(c);
  return code < 32 || std::string_view("\"+,:;<=>[]|*?").find(c) != std::string_view::npos;
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// One part (name or extension): "*" takes the rest of the part, whatever
// follows it in the pattern; "?" takes one character or, once the name is
// used up, none.
bool MatchesPart(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') return true;
  if (pattern[0] == '?')
    return MatchesPart(pattern.substr(1), name.empty() ? name : name.substr(1));
  return !name.empty() && UpperCaseChar(pattern[0]) == UpperCaseChar(name[0]) &&
         MatchesPart(pattern.substr(1), name.substr(1));
}

// The name part and the extension part, split at the last dot.
std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

ResolvedName ResolveName(std::string_view name, const std::string& cwd, size_t path_limit,
                         int cwd_error) {
  ResolvedName result;
  if (name.empty()) {
    result.error = kBadFileNameOrNumber;
    return result;
  }
  if (IsDeviceName(name)) {
    result.device = true;
    return result;
  }
  // Drive letters are real only where the current directory names its
  // drive (Windows); elsewhere a drive named by the name does not exist.
  const char cwd_drive = DriveOf(cwd);
  const char name_drive = DriveOf(name);
  if (name_drive != '\0' && cwd_drive == '\0') {
    result.error = kDeviceUnavailable;
    return result;
  }
  const std::string_view path = name_drive != '\0' ? name.substr(2) : name;
  // Another drive's own current folder is not known: its root stands in.
  const bool absolute =
      (!path.empty() && IsSeparator(path[0])) || (name_drive != '\0' && name_drive != cwd_drive);
  if (!absolute && cwd.empty()) {
    result.error = cwd_error;
    return result;
  }
  // The name's own characters and parts are checked; the current directory
  // is the system's and may hold anything a Linux path may.
  const std::vector<std::string> name_parts = SplitPath(path);
  const bool bad_char = std::any_of(path.begin(), path.end(), IsForbidden);
  const bool bad_dot = std::any_of(name_parts.begin(), name_parts.end(), [](const std::string& p) {
    return p[0] == '.' && p != "." && p != "..";
  });
  std::vector<std::string> parts =
      absolute ? std::vector<std::string>{} : SplitPath(cwd_drive != '\0' ? cwd.substr(2) : cwd);
  bool above_root = false;
  for (const std::string& part : name_parts) {
    if (part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (parts.empty()) {
      above_root = true;
    } else {
      parts.pop_back();
    }
  }
  const char drive = name_drive != '\0' ? name_drive : cwd_drive;
  if (drive != '\0') result.full_path = std::string{drive, ':'};
  for (const std::string& part : parts) {
    result.full_path += '/';
    for (char c : part) result.full_path += UpperCaseChar(c);
  }
  if (parts.empty()) result.full_path.push_back('/');
  if (bad_char || bad_dot || above_root || result.full_path.size() >= path_limit) {
    result.error = kBadFileName;
    return result;
  }
  result.system_path = std::string(name);
  std::replace(result.system_path.begin(), result.system_path.end(), '\\', '/');
  return result;
}

NameMatch MatchName(std::string_view name, const std::vector<std::string>& names) {
  NameMatch match;
  const std::string wanted = UpperCase(name);
  for (const std::string& candidate : names) {
    if (candidate == name) return {NameMatch::kExact, candidate};
    if (UpperCase(candidate) != wanted) continue;
    match.kind = match.kind == NameMatch::kNone ? NameMatch::kOne : NameMatch::kSeveral;
    match.name = candidate;
  }
  if (match.kind == NameMatch::kSeveral) match.name.clear();
  return match;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  const auto [pattern_name, pattern_extension] = SplitExtension(pattern);
  const auto [file_name, file_extension] = SplitExtension(name);
  return MatchesPart(pattern_name, file_name) && MatchesPart(pattern_extension, file_extension);
}

}  // namespace morv
