// SPDX-License-Identifier: MIT
// Resolving a channel's file name into the full path that tells two names
// of one file apart from two files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morv {

/// The outcome of resolving a name.
struct ResolvedName {
  int error = 0;            ///< 0, or the run-time error of the name.
  bool device = false;      ///< A device name such as "SCRN:".
  std::string full_path;    ///< Upper case, "/" separated, "." and ".." gone.
  std::string system_path;  ///< The name to open: as given, with "\" read as "/".
};

/// Resolves `name` against the current directory `cwd` (empty when the
/// system cannot give it); paths longer than `path_limit` are refused.
ResolvedName ResolveName(std::string_view name, const std::string& cwd, size_t path_limit);

}  // namespace morv
