// SPDX-License-Identifier: MIT
#include "shell.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "errors.h"
#include "test.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

TEST(PauseTicksTest, EighteenPointTwoTicksASecondRounded) {
  const struct {
    int32_t seconds;
    std::optional<uint32_t> ticks;
  } cases[] = {
      {1, 18},
      {2, 36},
      {3, 55},
      {4, 73},
      {5, 91},
      {131071, 2385492},
      {0, std::nullopt},
      {-1, std::nullopt},
      {131072, std::nullopt},
      {INT32_MIN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PauseTicks(c.seconds), c.ticks) << c.seconds;
}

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
      {"m*g.blt", "morv.blt", false},
      {"readme", "readme", true},
      {"readme", "readme.txt", false},
      {"*.*", "anything.at", true},
      {"*", "noext", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(CommandLineTest, SlashCAndTheText) {
  EXPECT_EQ(CommandLine(""), "");
  EXPECT_EQ(CommandLine("del *.bul"), "/C del *.bul");
}

// Shell in a folder of its own; no terminal is involved.
class ShellTest : public CatchRunTimeErrors {
 protected:
  void SetUp() override {
    CatchRunTimeErrors::SetUp();
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    CatchRunTimeErrors::TearDown();
  }
  static void Touch(const std::string& name) { std::ofstream(name) << "x"; }
  ScratchFolder folder_;
};

TEST_F(ShellTest, At124CharactersItRunsAt125ItRaisesFiveAndRunsNothing) {
  std::string command = "touch made";
  command.resize(kMaxCommandLength, ' ');
  EXPECT_EQ(ErrorRaisedBy([&] { Shell(command); }), 0);
  EXPECT_TRUE(fs::exists("made"));
  fs::remove("made");
  command += ' ';
  EXPECT_EQ(ErrorRaisedBy([&] { Shell(command); }), kIllegalFunctionCall);
  EXPECT_FALSE(fs::exists("made"));
}

TEST_F(ShellTest, DeletesMatchingRegularFilesOnly) {
  for (const char* name :
       {"morv.bul", "OTHER.BUL", "a.b.bul", "keep.dat", ".hidden.bul", "x.blt"}) {
    Touch(name);
  }
  fs::create_directory("dir.bul");
  Shell("del *.bul");
  EXPECT_FALSE(fs::exists("morv.bul"));
  EXPECT_FALSE(fs::exists("OTHER.BUL"));
  EXPECT_FALSE(fs::exists("a.b.bul"));
  EXPECT_TRUE(fs::exists("keep.dat"));
  EXPECT_TRUE(fs::exists(".hidden.bul"));
  EXPECT_TRUE(fs::is_directory("dir.bul"));
  Shell("ERASE X.BLT");
  EXPECT_FALSE(fs::exists("x.blt"));
}

TEST_F(ShellTest, DeletionMessagesGoWhereTheSystemsOutputGoes) {
  fflush(stdout);
  const int saved = dup(1);
  const int file = open("messages", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(file, 1);
  Shell("del *.none");
  Shell("del");
  dup2(saved, 1);
  close(saved);
  close(file);
  EXPECT_EQ(FileContents("messages"), "File not found\r\nRequired parameter missing\r\n");
}

TEST_F(ShellTest, InterpreterFromComspec) {
  setenv("COMSPEC", "/nonexistent/command.com", 1);
  EXPECT_EQ(ErrorRaisedBy([] { Shell("del *.bul"); }), kIllegalFunctionCall);
  setenv("COMSPEC", "/bin/bash", 1);
  Shell("echo $BASH_VERSION > version");
  std::string version;
  std::ifstream("version") >> version;
  EXPECT_FALSE(version.empty());  // bash, not sh, ran it
}

}  // namespace
}  // namespace morv
