// SPDX-License-Identifier: MIT
#include "filename.h"

#include <gtest/gtest.h>

#include "errors.h"

namespace morv {
namespace {

// Every name form of one file, resolved against "/game/dir", must give the same full path. For
// "../dir/./today.dat" the directory's parts are GAME and DIR: ".." drops DIR, "dir" puts it back
// and "." is skipped. Empty parts, as in "sub//x", are dropped.
TEST(ResolveNameTest, FullPathTellsNameFormsOfOneFileApart) {
  struct Case {
    const char* name;
    const char* full_path;
  };
  const Case cases[] = {
      {"today.dat", "/GAME/DIR/TODAY.DAT"},
      {"TODAY.DAT", "/GAME/DIR/TODAY.DAT"},
      {"./today.dat", "/GAME/DIR/TODAY.DAT"},
      {"/game/dir/today.dat", "/GAME/DIR/TODAY.DAT"},
      {"\\game\\dir\\Today.Dat", "/GAME/DIR/TODAY.DAT"},
      {"../dir/./today.dat", "/GAME/DIR/TODAY.DAT"},
      {"sub//x", "/GAME/DIR/SUB/X"},
  };
  for (const Case& c : cases) {
    const ResolvedName resolved = ResolveName(c.name, "/game/dir", 4096);
    EXPECT_EQ(resolved.error, 0) << c.name;
    EXPECT_EQ(resolved.full_path, c.full_path) << c.name;
  }
  // The system path keeps the name's letter case and only turns backslashes into slashes, unlike
  // the upper-cased full path.
  EXPECT_EQ(ResolveName("sub\\Today.dat", "/g", 4096).system_path, "sub/Today.dat");
}

// With no drive in the current directory, "a:*" fails on its drive before its "*" is looked at.
// "../../../x" climbs two levels to the root, and its third ".." sets the above-root error; "/.."
// does so at once.
TEST(ResolveNameTest, BadNamesAndTheirErrors) {
  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {
      {"", kBadFileNameOrNumber},   {"c:today.dat", kDeviceUnavailable},  // no drives here
      {"a:*", kDeviceUnavailable},  // the drive is tested first
      {"to*day.dat", kBadFileName}, {"today.?at", kBadFileName},
      {"a\"b", kBadFileName},       {"a+b", kBadFileName},
      {"a,b", kBadFileName},        {"ab:c", kBadFileName},
      {"a;b", kBadFileName},        {"a<b", kBadFileName},
      {"a=b", kBadFileName},        {"a>b", kBadFileName},
      {"a[b", kBadFileName},        {"a]b", kBadFileName},
      {"a|b", kBadFileName},        {"a\tb", kBadFileName},
      {".hidden", kBadFileName},    {"dir/.x/file", kBadFileName},
      {"../../../x", kBadFileName},  // above the root
      {"/..", kBadFileName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveName(c.name, "/game/dir", 4096).error, c.error) << c.name;
  }
  // Against "/g" the full path is "/G/" plus the name. 100 characters make 103, at or past the
  // limit of 100. 90 characters make 93 and pass.
  EXPECT_EQ(ResolveName(std::string(100, 'x'), "/g", 100).error, kBadFileName);
  EXPECT_EQ(ResolveName(std::string(90, 'x'), "/g", 100).error, 0);
  // The current directory is the system's: its own dots and signs are fine.
  EXPECT_EQ(ResolveName("today.dat", "/home/op/.game+1", 4096).error, 0);
  // An empty current directory gives a relative name the default cwd_error, Device unavailable.
  EXPECT_EQ(ResolveName("today.dat", "", 4096).error, kDeviceUnavailable);
}

// Where the current directory names its drive, as on Windows, drive
// letters are real: a name's own drive heads its full path.
TEST(ResolveNameTest, DriveLettersWhereTheCurrentDirectoryHasOne) {
  struct Case {
    const char* name;
    int error;
    const char* full_path;
  };
  // Against "C:\game", a name with another drive starts from that drive's root, so "Q:x" becomes
  // Q:/X. "1:x" has no drive letter, and both it and "Q:a:b" fail on a forbidden colon.
  const Case cases[] = {
      {"today.dat", 0, "C:/GAME/TODAY.DAT"},
      {"c:today.dat", 0, "C:/GAME/TODAY.DAT"},
      {"C:\\game\\Today.dat", 0, "C:/GAME/TODAY.DAT"},
      {"\\today.dat", 0, "C:/TODAY.DAT"},
      {"Q:x", 0, "Q:/X"},
      {"q:\\sub\\..\\x", 0, "Q:/X"},
      {"Q:a:b", kBadFileName, ""},
      {"1:x", kBadFileName, ""},
  };
  for (const Case& c : cases) {
    const ResolvedName resolved = ResolveName(c.name, "C:\\game", 4096);
    EXPECT_EQ(resolved.error, c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(resolved.full_path, c.full_path) << c.name;
    }
  }
  // The drive stays in the system path just as the name gave it.
  EXPECT_EQ(ResolveName("Q:x", "C:\\game", 4096).system_path, "Q:x");
}

// An absolute name needs no current directory, so the given cwd_error reaches relative names only.
TEST(ResolveNameTest, CurrentDirectoryThatCannotBeGivenGivesItsError) {
  EXPECT_EQ(ResolveName("today.dat", "", 4096, kPathNotFound).error, kPathNotFound);
  EXPECT_EQ(ResolveName("/abs/today.dat", "", 4096, kPathNotFound).error, 0);
}

// The exact spelling wins as soon as it is met. Otherwise a single case-blind match is named, two
// or more give kSeveral with the name cleared, and names that differ by more than case never
// match.
TEST(MatchNameTest, ExactThenOneCaseBlindMatch) {
  using V = std::vector<std::string>;
  const struct {
    V names;
    NameMatch::Kind kind;
    const char* match;
  } cases[] = {
      {{"scores.dat", "SCORES.DAT"}, NameMatch::kExact, "scores.dat"},
      {{"SCORES.DAT", "today.dat"}, NameMatch::kOne, "SCORES.DAT"},
      {{"Scores.Dat"}, NameMatch::kOne, "Scores.Dat"},
      {{"SCORES.DAT", "Scores.dat"}, NameMatch::kSeveral, ""},
      {{"scores.da", "xscores.dat", "SCORES.DAT.BAK"}, NameMatch::kNone, ""},
      {{}, NameMatch::kNone, ""},
  };
  for (const auto& c : cases) {
    const NameMatch match = MatchName("scores.dat", c.names);
    EXPECT_EQ(match.kind, c.kind) << testing::PrintToString(c.names);
    EXPECT_EQ(match.name, c.match);
  }
}

// Only the first five characters are checked: four letters from the list in any case, then a
// colon. So "Lpt1:x" is a device, while "COM3:" is not on the list and fails on its colon as a bad
// file name.
TEST(ResolveNameTest, DeviceNamesInAnyCase) {
  for (const char* name : {"SCRN:", "scrn:", "Lpt1:x",
                           "KYBD:", "CONS:", "COM1:", "COM2:", "LPT2:", "LPT3:", "pipe:"}) {
    const ResolvedName resolved = ResolveName(name, "/g", 4096);
    EXPECT_EQ(resolved.error, 0) << name;
    EXPECT_TRUE(resolved.device) << name;
  }
  EXPECT_FALSE(ResolveName("SCRN", "/g", 4096).device);
  EXPECT_EQ(ResolveName("COM3:", "/g", 4096).error, kBadFileName);
}

// Name and extension are matched apart after a split at the last dot. In "a?.bul" against "a.bul",
// the "?" takes nothing once "a" is used up. In "m*g.blt", the "*" accepts the rest of the name,
// so its "g" is never tested.
TEST(MatchesPatternTest, TheInterpretersWildcardRules) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.bul", "morv.bul", true},
      {"*.bul", "MORV.BUL", true},
      {"*.BUL", "x.bul", true},
      {"*.bul", "morv.blt", false},
      {"*.bul", "bul", false},
      {"*.bul", "a.b.bul", true},  // split at the last dot
      {"*.bul", "x.bull", false},
      {"*.bul", "x.bul.bak", false},
      {"status.dat", "status.dat", true},
      {"status.dat", "STATUS.DAT", true},
      {"status.dat", "status.dat2", false},
      {"status.dat", "xstatus.dat", false},
      {"?.bul", "a.bul", true},
      {"?.bul", "ab.bul", false},
      {"a?.bul", "a.bul", true},  // "?" takes nothing at the end of a part
      {"m*g.blt", "morvg.blt", true},
      {"m*g.blt", "morv.blt", true},  // "*" ends its part: "m*.blt"
      {"*x.bul", "abc.bul", true},
      {"a.b*z", "a.bcd", true},
      {"a.b*z", "a.cbz", false},
      {"readme", "readme", true},
      {"readme", "readme.txt", false},
      {"*.*", "anything.at", true},
      {"*", "noext", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

}  // namespace
}  // namespace morv
