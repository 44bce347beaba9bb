// SPDX-License-Identifier: MIT
// A Windows path taken apart for a walk name by name, and put together
// again when a link on the way is followed. Pure: no system calls, so it is
// tested on every system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morv::os::windows {

/// A path as a root that is not walked (a drive "C:\", a drive's current
/// folder "C:", a share "\\server\share\", the current drive's root "\",
/// nothing for the current folder) and the names after it, "." and ".."
/// already taken out as Windows takes them out of a path before any link
/// is met. A device path ("\\.\...") is all root but its last name.
struct WalkPath {
  std::wstring root;
  std::vector<std::wstring> names;
};

WalkPath SplitForWalk(std::wstring_view path);

/// The path of the first `count` names.
std::wstring JoinWalk(const WalkPath& path, size_t count);

/// Where the walk goes on once the link that is name `index` is followed:
/// its target (a link's substitute name, "\??\C:\..." when absolute; a
/// relative one counts from the link's own folder), then the names that
/// came after the link.
WalkPath SpliceLink(const WalkPath& path, size_t index, std::wstring_view target, bool relative);

/// `path`, completed from the current `folder` where it is relative, in the
/// form Windows takes literally ("\\?\C:\...", "\\?\UNC\server\share\..."):
/// no name read as a device (con.blt), no trailing dot or blank dropped, no
/// MAX_PATH limit. "." and ".." are taken out first, as Windows would. A
/// device path ("\\.\...") is left as it is.
std::wstring LiteralPath(std::wstring_view folder, std::wstring_view path);

}  // namespace morv::os::windows
