// SPDX-License-Identifier: MIT
#include "pathwalk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morv::os::windows {
namespace {

using Names = std::vector<std::wstring>;

// Doubled slashes and "." vanish. A device path keeps everything up to its last name as root, and
// "\\?\" keeps its first name in the root. PRN stays an ordinary name.
TEST(PathWalkTest, APathSplitsIntoItsRootAndTheNamesToWalk) {
  const struct {
    const wchar_t* path;
    const wchar_t* root;
    Names names;
  } cases[] = {
      {L"today.dat", L"", {L"today.dat"}},
      {L"data/today.real", L"", {L"data", L"today.real"}},
      {L"C:\\Games\\Morv\\today.dat", L"C:\\", {L"Games", L"Morv", L"today.dat"}},
      {L"C:/Games//Morv/./today.dat", L"C:\\", {L"Games", L"Morv", L"today.dat"}},
      {L"Q:x", L"Q:", {L"x"}},
      {L"\\\\server\\share\\dir\\x", L"\\\\server\\share\\", {L"dir", L"x"}},
      {L"\\\\?\\C:\\dir\\x", L"\\\\?\\C:\\", {L"dir", L"x"}},
      {L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\", {L"x"}},
      {L"\\\\?\\unix\\dev\\full", L"\\\\?\\unix\\", {L"dev", L"full"}},
      {L"\\\\.\\pipe\\morv.1", L"\\\\.\\pipe\\", {L"morv.1"}},
      {L"\\top\\x", L"\\", {L"top", L"x"}},
      {L"PRN", L"", {L"PRN"}},
      // Windows takes ".." away by name before any link on the way is met.
      {L"C:\\a\\link\\..\\x", L"C:\\", {L"a", L"x"}},
      {L"C:\\..\\x", L"C:\\", {L"x"}},
      {L"..\\..\\x", L"", {L"..", L"..", L"x"}},
      {L"a\\..\\..\\x", L"", {L"..", L"x"}},
  };
  for (const auto& c : cases) {
    const WalkPath walk = SplitForWalk(c.path);
    EXPECT_EQ(walk.root, c.root) << c.path;
    EXPECT_EQ(walk.names, c.names) << c.path;
  }
  const WalkPath walk = SplitForWalk(L"C:\\Games\\Morv\\today.dat");
  // With two names, JoinWalk gives the path of the folder Morv; with three, the whole path.
  EXPECT_EQ(JoinWalk(walk, 2), L"C:\\Games\\Morv");
  EXPECT_EQ(JoinWalk(walk, 3), L"C:\\Games\\Morv\\today.dat");
}

// The sysop's today.dat -> data\today.real, and `data` a link to somewhere
// else: the walk goes on through the link's target, name by name, so that
// every link on the way is met and judged in its turn.
TEST(PathWalkTest, ALinksTargetTakesItsPlaceInTheWalk) {
  // In `game`, name 2 is today.dat; in `data`, name 2 is the folder data, so cases on `data` keep
  // today.real after the target.
  const WalkPath game = SplitForWalk(L"C:\\Games\\Morv\\today.dat");
  const WalkPath data = SplitForWalk(L"C:\\Games\\Morv\\data\\today.real");
  const struct {
    const char* what;
    const WalkPath& path;
    size_t index;
    const wchar_t* target;
    bool relative;
    const wchar_t* root;
    Names names;
  } cases[] = {
      {"the last name, relative",
       game,
       2,
       L"data\\today.real",
       true,
       L"C:\\",
       {L"Games", L"Morv", L"data", L"today.real"}},
      {"the last name, up a folder",
       game,
       2,
       L"..\\Other\\list.dat",
       true,
       L"C:\\",
       {L"Games", L"Other", L"list.dat"}},
      {"a folder, absolute",
       data,
       2,
       L"\\??\\D:\\Elsewhere",
       false,
       L"D:\\",
       {L"Elsewhere", L"today.real"}},
      {"a folder on a share",
       data,
       2,
       L"\\??\\UNC\\server\\share\\x",
       false,
       L"\\\\server\\share\\",
       {L"x", L"today.real"}},
      {"a folder in another namespace",
       data,
       2,
       L"\\??\\Volume{1234}\\x",
       false,
       L"\\\\?\\Volume{1234}\\",
       {L"x", L"today.real"}},
      {"a folder, from the drive's root",
       data,
       2,
       L"\\Top",
       true,
       L"C:\\",
       {L"Top", L"today.real"}},
  };
  // Each case splices a target in at `index` and compares the resulting root and names.
  for (const auto& c : cases) {
    const WalkPath spliced = SpliceLink(c.path, c.index, c.target, c.relative);
    EXPECT_EQ(spliced.root, c.root) << c.what;
    EXPECT_EQ(spliced.names, c.names) << c.what;
  }
  const WalkPath relative = SplitForWalk(L"data\\today.real");
  // A relative path has no root to stop ".." at, so the climb above the current folder stays in
  // the names, with the root empty.
  const WalkPath spliced = SpliceLink(relative, 0, L"..\\outside", true);
  EXPECT_EQ(spliced.root, L"");
  EXPECT_EQ(spliced.names, (Names{L"..", L"outside", L"today.real"}));
}

// "con", "LPT1", "nul" and a trailing dot stay literal names in the result; only "." and ".." are
// resolved.
TEST(PathWalkTest, ALiteralPathIsCompleteAndKeepsEveryNameAsItIs) {
  const struct {
    const wchar_t* folder;
    const wchar_t* path;
    const wchar_t* literal;
  } cases[] = {
      // Names Windows would read as devices, or trim, stay names of the folder.
      {L"C:\\Games\\Morv", L"con.blt", L"\\\\?\\C:\\Games\\Morv\\con.blt"},
      {L"C:\\Games\\Morv\\", L"LPT1.BLT", L"\\\\?\\C:\\Games\\Morv\\LPT1.BLT"},
      {L"C:\\Games\\Morv", L"x.bul.", L"\\\\?\\C:\\Games\\Morv\\x.bul."},
      {L"C:\\", L"nul.bul", L"\\\\?\\C:\\nul.bul"},
      // "." and ".." go first, as Windows takes them out; slashes are separators.
      {L"C:\\Games\\Morv", L"..\\Other/./a.dat", L"\\\\?\\C:\\Games\\Other\\a.dat"},
      {L"C:\\Games", L"D:\\x\\..\\y.dat", L"\\\\?\\D:\\y.dat"},
      {L"C:\\Games", L"\\y.dat", L"\\\\?\\C:\\y.dat"},
      {L"C:\\Games", L"c:y.dat", L"\\\\?\\C:\\Games\\y.dat"},
      // A share.
      {L"\\\\srv\\games\\morv", L"aux.blt", L"\\\\?\\UNC\\srv\\games\\morv\\aux.blt"},
      {L"C:\\Games", L"\\\\srv\\games\\a.dat", L"\\\\?\\UNC\\srv\\games\\a.dat"},
      // Already literal, or a device asked for as one.
      {L"C:\\Games", L"\\\\?\\C:\\x\\com1.bul", L"\\\\?\\C:\\x\\com1.bul"},
      {L"C:\\Games", L"\\\\.\\COM1", L"\\\\.\\COM1"},
  };
  // Each case pairs a current folder and a path with the literal path LiteralPath must return.
  for (const auto& c : cases) {
    EXPECT_EQ(LiteralPath(c.folder, c.path), std::wstring(c.literal));
  }
}

}  // namespace
}  // namespace morv::os::windows
