// SPDX-License-Identifier: MIT
#include "shell.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "errors.h"
#include "testing/fake_run.h"
#include "testing/run_time_test.h"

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

TEST(CommandLineTest, SlashCAndTheText) {
  EXPECT_EQ(CommandLine(""), "");
  EXPECT_EQ(CommandLine("del *.bul"), "/C del *.bul");
}

// Pauses in a whole run over the fake system, whose clock moves only while
// the run waits: their lengths are exact.
class SleepTest : public ::testing::Test {
 protected:
  void SetUp() override { g_system = &system_; }
  void TearDown() override { g_system = nullptr; }
  // How long a pause of `seconds` took in a run.
  long long PauseLength(int32_t seconds) {
    g_seconds = seconds;
    const fake::ProgramEnded end = fake::RunProgramOverFake([] {
      const long long start = g_system->now;
      Sleep(g_seconds);
      g_took = g_system->now - start;
    });
    EXPECT_EQ(end.status, 0);
    return g_took;
  }
  static inline fake::FakeSystem* g_system = nullptr;
  static inline int32_t g_seconds = 0;
  static inline long long g_took = -1;
  fake::FakeSystem system_;
};

TEST_F(SleepTest, ATimedPauseEndsOnItsLastTick) {
  // 18.2 ticks a second, rounded; the pause ends on the last of them, so
  // it lasts more than one period less than that and no more.
  const struct {
    int32_t seconds;
    long long ticks;
  } cases[] = {{1, 18}, {2, 36}, {3, 55}, {4, 73}, {8, 146}, {131071, 2385492}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    fake::FakeSystem system;
    g_system = &system;
    const double took = static_cast<double>(PauseLength(c.seconds));
    EXPECT_GT(took, static_cast<double>(c.ticks - 1) * fake::kTickMicroseconds);
    EXPECT_LT(took, static_cast<double>(c.ticks) * fake::kTickMicroseconds);
  }
}

TEST_F(SleepTest, OtherLengthsWaitForAKey) {
  for (const int32_t seconds : {0, -1, 131072}) {
    SCOPED_TRACE(seconds);
    fake::FakeSystem system;
    g_system = &system;
    system.Type("k", 5000000);
    EXPECT_EQ(PauseLength(seconds), 5000000);
  }
}

TEST_F(SleepTest, OnlyAKeyPressedDuringThePauseEndsIt) {
  system_.Type("a");                        // typed ahead
  system_.Type("\x1b[57441;2:3u", 300000);  // a release
  system_.Type("k", 700000);
  EXPECT_EQ(PauseLength(2), 700000);
}

TEST_F(SleepTest, AStopOrAResizeDoesNotEndThePause) {
  system_.Ask(os::Request::kStop, 300000);
  system_.Ask(os::Request::kResized, 600000);
  const double took = static_cast<double>(PauseLength(1));
  EXPECT_EQ(system_.stops, 1);
  EXPECT_GT(took, 17 * fake::kTickMicroseconds);
}

TEST_F(SleepTest, TerminationEndsThePauseAndTheRun) {
  system_.Terminate(15, 250000);
  g_seconds = 4;
  const fake::ProgramEnded end = fake::RunProgramOverFake([] { Sleep(g_seconds); });
  EXPECT_EQ(end.signal, 15);
  EXPECT_EQ(system_.Elapsed(), 250000);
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

// Runs `action` as an unprivileged user where the test runs as root, whom
// no folder's mode refuses.
template <typename Action>
void AsUnprivilegedUser(const fs::path& folder, Action action) {
  if (geteuid() != 0) {
    action();
    return;
  }
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(seteuid(kNobody), 0);
  action();
  ASSERT_EQ(seteuid(0), 0);
}

std::string DeletionMessages(const std::string& command) {
  fflush(stdout);
  char name[] = "/tmp/shell_test_messages.XXXXXX";
  const int file = mkstemp(name);
  const int saved = dup(1);
  dup2(file, 1);
  Shell(command);
  dup2(saved, 1);
  close(saved);
  close(file);
  std::string messages = FileContents(name);
  unlink(name);
  return messages;
}

TEST_F(ShellTest, FoldersThatRefuseTheListingOrTheDeletion) {
  struct Case {
    fs::perms mode;
    const char* command;
    const char* messages;
    std::vector<std::string> left;
  };
  const auto wx = fs::perms::owner_write | fs::perms::owner_exec;
  const auto rx = fs::perms::owner_read | fs::perms::owner_exec;
  const Case cases[] = {
      // Listing refused: the literal name is still deleted, in either case.
      {wx, "del status.dat", "", {"STATUS.DAT", "morv.bul"}},
      {wx, "del STATUS.DAT", "", {"morv.bul", "status.dat"}},
      {wx, "del Morv.bul", "", {"STATUS.DAT", "status.dat"}},  // as typed, upper, lower
      {wx, "del gone.dat", "File not found\r\n", {"STATUS.DAT", "morv.bul", "status.dat"}},
      {wx, "del *.bul", "Access denied\r\n", {"STATUS.DAT", "morv.bul", "status.dat"}},
      // Deletion refused: each file says so, and the next is tried.
      {rx,
       "del *.dat",
       "Access denied\r\nAccess denied\r\n",
       {"STATUS.DAT", "morv.bul", "status.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const fs::path game = folder_.path() / "game";
    fs::create_directory(game);
    for (const char* name : {"status.dat", "STATUS.DAT", "morv.bul"}) Touch((game / name).string());
    fs::current_path(game);
    fs::permissions(game, c.mode);
    std::string messages;
    AsUnprivilegedUser(game, [&] { messages = DeletionMessages(c.command); });
    fs::permissions(game, fs::perms::owner_all);
    fs::current_path(folder_.path());
    EXPECT_EQ(messages, c.messages);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(game)) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    fs::remove_all(game);
  }
}

TEST_F(ShellTest, LinksAreDeletedWhateverTheyPointToNeverTheirTargets) {
  Touch("target.txt");
  fs::create_directory("folder");
  Touch("folder/inside.bul");
  fs::create_directory("dir.bul");
  const struct {
    const char* link;
    const char* target;
  } links[] = {
      {"file.bul", "target.txt"}, {"dangling.bul", "/nonexistent"}, {"folder.bul", "folder"},
      {"dirlink.bul", "dir.bul"},  // a link to a folder whose name matches too
      {"self.bul", "self.bul"},    // a loop
  };
  for (const auto& l : links) fs::create_symlink(l.target, l.link);
  EXPECT_EQ(DeletionMessages("del *.bul"), "");
  for (const auto& l : links) EXPECT_FALSE(fs::is_symlink(l.link)) << l.link;
  EXPECT_TRUE(fs::is_regular_file("target.txt"));
  EXPECT_TRUE(fs::is_regular_file("folder/inside.bul"));
  EXPECT_TRUE(fs::is_directory("dir.bul"));  // a folder itself is never deleted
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
