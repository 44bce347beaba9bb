// SPDX-License-Identifier: MIT
// The old system's file name rules: resolving a channel's file name into
// the full path that tells two names of one file apart from two files, and
// matching names against a pattern or among a folder's names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

namespace morv {

/// The outcome of resolving a name.
struct ResolvedName {
  int error = 0;            ///< 0, or the run-time error of the name.
  bool device = false;      ///< A device name such as "SCRN:".
  std::string full_path;    ///< Upper case, "/" separated, "." and ".." gone.
  std::string system_path;  ///< The name to open: as given, with "\" read as "/".
};

/// Resolves `name` against the current directory `cwd`; paths longer than
/// `path_limit` are refused. When the system cannot give the current
/// directory, `cwd` is empty and a relative name gets `cwd_error`.
ResolvedName ResolveName(std::string_view name, const std::string& cwd, size_t path_limit,
                         int cwd_error = kDeviceUnavailable);

/// How a name is found among a folder's names, letter case aside.
struct NameMatch {
  enum Kind { kExact, kNone, kOne, kSeveral } kind = kNone;
  std::string name;  ///< The one match, for kOne.
};

/// The exact name when the folder holds it; otherwise its one match
/// without regard to letter case, as names were on the game's old system.
NameMatch MatchName(std::string_view name, const std::vector<std::string>& names);

/// Whether a file name matches a pattern by the interpreter's wildcard
/// rules: name and extension apart, "*" and "?", letters of either case.
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace morv
