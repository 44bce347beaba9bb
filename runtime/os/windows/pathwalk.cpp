// SPDX-License-Identifier: MIT
#include "pathwalk.h"

#include <algorithm>

namespace morv::os::windows {
namespace {

// Both slashes separate names, as Windows takes them.
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool StartsWith(std::wstring_view text, std::wstring_view start) {
  // substr clamps to the text's length, so a text shorter than `start` compares unequal rather
  // than throwing.
  return text.substr(0, start.size()) == start;
}

// The end of the name that starts at `from`.
size_t NameEnd(std::wstring_view path, size_t from) {
  while (from < path.size() && !IsSeparator(path[from])) ++from;
  // path.size() when no separator follows `from`.
  return from;
}

// Adds the names of `rest` to `names`: "." goes, ".." takes the name
// before it away (never the root).
void AddNames(std::wstring_view rest, std::vector<std::wstring>& names, bool relative_start) {
  size_t at = 0;
  while (at < rest.size()) {
    const size_t end = NameEnd(rest, at);
    const std::wstring_view name = rest.substr(at, end - at);
    // `at` may pass the end here, which ends the loop. Empty names from doubled separators, and
    // ".", are dropped.
    at = end + 1;
    if (name.empty() || name == L".") continue;
    // A ".." with nothing to take, or after another "..", is kept only when the start is relative;
    // below an absolute root it is dropped. For example, "a\..\..\x" gives {"..", "x"}.
    if (name == L".." && !names.empty() && names.back() != L"..") {
      names.pop_back();
    } else if (name != L".." || relative_start) {
      names.emplace_back(name);  // above the current folder, it stays
    }
  }
}

}  // namespace

WalkPath SplitForWalk(std::wstring_view path) {
  WalkPath walk;
  size_t root = 0;
  // A device path: the root runs to the last separator and holds at most one name, with "." and
  // ".." left in place.
  if (StartsWith(path, L"\\\\.\\") || StartsWith(path, L"//./")) {
    size_t last = path.size();
    while (last > 0 && !IsSeparator(path[last - 1])) --last;
    walk.root = path.substr(0, last);
    if (last < path.size()) walk.names.emplace_back(path.substr(last));
    return walk;
  }
  if (StartsWith(path, L"\\\\?\\UNC\\")) {
    // "\\?\UNC\server\share\x": the server ends at 14 and the share at 20, so the root is the
    // first 21 characters.
    root = NameEnd(path, NameEnd(path, 8) + 1) + 1;  // the server, then the share
  } else if (StartsWith(path, L"\\\\?\\")) {
    root = NameEnd(path, 4) + 1;  // "C:\" or another namespace's first name
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // "\\server\share\": the first two names after the doubled separator belong to the root.
    root = NameEnd(path, NameEnd(path, 2) + 1) + 1;
  } else if (path.size() >= 2 && path[1] == L':') {
    // "C:\" is an absolute drive root of 3; a bare "C:" is that drive's current folder, of 2.
    root = path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  } else if (!path.empty() && IsSeparator(path[0])) {
    root = 1;
  }
  // The clamp covers a path that ends right after its share name, where root would run one past
  // the end.
  root = std::min(root, path.size());
  // The root's slashes become backslashes, so "C:/" splits with root "C:\".
  for (const wchar_t c : path.substr(0, root)) walk.root += IsSeparator(c) ? L'\\' : c;
  // A ".." can climb above the start only when the root is empty or a drive's current folder.
  AddNames(path.substr(root), walk.names, walk.root.empty() || walk.root.back() == L':');
  return walk;
}

std::wstring JoinWalk(const WalkPath& path, size_t count) {
  std::wstring joined = path.root;
  // `count` is capped at the names there are. An empty root or "C:" takes the first name straight
  // after it, giving "x" or "C:x".
  for (size_t i = 0; i < count && i < path.names.size(); ++i) {
    if (i > 0) joined += L'\\';
    joined += path.names[i];
  }
  return joined;
}

WalkPath SpliceLink(const WalkPath& path, size_t index, std::wstring_view target, bool relative) {
  WalkPath spliced;
  // A relative target without a leading separator counts from the link's folder: the root and the
  // names before `index`, then the target's names, whose ".." may take those away.
  if (relative && (target.empty() || !IsSeparator(target[0]))) {
    spliced.root = path.root;
    // `index` must not exceed names.size() for this range to be valid.
    spliced.names.assign(path.names.begin(), path.names.begin() + static_cast<long>(index));
    AddNames(target, spliced.names, spliced.root.empty() || spliced.root.back() == L':');
  } else if (StartsWith(target, L"\\??\\UNC\\")) {
    spliced = SplitForWalk(L"\\\\" + std::wstring(target.substr(8)));
  } else if (StartsWith(target, L"\\??\\") && target.size() >= 6 && target[5] == L':') {
    spliced = SplitForWalk(target.substr(4));  // a drive: "C:\..."
  } else if (StartsWith(target, L"\\??\\")) {
    // Any other NT name, such as a volume, becomes a "\\?\" path with its first name as the root.
    spliced = SplitForWalk(L"\\\\?\\" + std::wstring(target.substr(4)));
  } else if (relative) {
    // "\x": from the root of the link's own drive.
    const WalkPath drive = SplitForWalk(path.root);
    // When the link's root is not a drive (a share, or nothing), the prefix is empty and the
    // target splits with root "\".
    spliced = SplitForWalk(
        (drive.root.size() >= 2 && drive.root[1] == L':' ? drive.root.substr(0, 2) : L"") +
        std::wstring(target));
  } else {
    spliced = SplitForWalk(target);
  }
  // The names after the link follow its target; the link's own name is dropped.
  for (size_t i = index + 1; i < path.names.size(); ++i) spliced.names.push_back(path.names[i]);
  return spliced;
}

std::wstring LiteralPath(std::wstring_view folder, std::wstring_view path) {
  WalkPath walk = SplitForWalk(path);
  // A device path or an already-literal one is only rejoined, with "." and ".." taken out and
  // slashes made backslashes.
  if (StartsWith(walk.root, L"\\\\.\\") || StartsWith(walk.root, L"\\\\?\\")) {
    return JoinWalk(walk, walk.names.size());
  }
  const WalkPath base = SplitForWalk(folder);
  const std::wstring base_drive =
      base.root.size() >= 2 && base.root[1] == L':' ? base.root.substr(0, 2) : L"";
  const bool drive_relative = walk.root.size() == 2 && walk.root[1] == L':';
  if (walk.root.empty() ||
      (drive_relative && !base_drive.empty() && (walk.root[0] | 0x20) == (base_drive[0] | 0x20))) {
    WalkPath joined = base;
    for (std::wstring& name : walk.names) joined.names.push_back(std::move(name));
    // Splitting again lets the path's leading ".." take the folder's names. For example,
    // C:\Games\Morv with "..\Other\a.dat" gives Games, Other, a.dat.
    walk = SplitForWalk(JoinWalk(joined, joined.names.size()));
  } else if (walk.root == L"\\") {
    // "\" means the folder's drive root, or the folder's share when it has no drive.
    walk.root = base_drive.empty() ? base.root : base_drive + L"\\";
  } else if (drive_relative) {
    walk.root += L'\\';  // another drive's current folder is not known here: its root
  }
  const std::wstring joined = JoinWalk(walk, walk.names.size());
  // "\\srv\games\a.dat" becomes "\\?\UNC\srv\games\a.dat"; the two leading backslashes are
  // dropped.
  if (StartsWith(joined, L"\\\\")) return L"\\\\?\\UNC\\" + joined.substr(2);
  return L"\\\\?\\" + joined;
}

}  // namespace morv::os::windows
