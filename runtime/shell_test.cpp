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

// An empty command gives an empty line, not "/C" alone; any other text gets "/C " and the text
// unchanged.
TEST(CommandLineTest, SlashCAndTheText) {
  EXPECT_EQ(CommandLine(""), "");
  EXPECT_EQ(CommandLine("del *.bul"), "/C del *.bul");
}

// Shell in a folder of its own; no terminal is involved.
class ShellTest : public CatchRunTimeErrors {
 protected:
  void SetUp() override {
    CatchRunTimeErrors::SetUp();
    // COMSPEC is cleared before and after each test, so a test that sets it cannot leak its
    // interpreter into the next.
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    CatchRunTimeErrors::TearDown();
  }
  // One byte is written so that each name exists as a regular file.
  static void Touch(const std::string& name) { std::ofstream(name) << "x"; }
  // Relative names in these tests resolve inside this folder, which is restored as the current
  // path after any test moves away from it.
  ScratchFolder folder_;
};

TEST_F(ShellTest, At124CharactersItRunsAt125ItRaisesFiveAndRunsNothing) {
  // Padding with trailing spaces makes the text exactly kMaxCommandLength (124) characters without
  // changing what the interpreter runs; one more space makes 125.
  std::string command = "touch made";
  command.resize(kMaxCommandLength, ' ');
  EXPECT_EQ(ErrorRaisedBy([&] { Shell(command); }), 0);
  EXPECT_TRUE(fs::exists("made"));
  // Removed so that the check after the 125-character call shows nothing ran.
  fs::remove("made");
  command += ' ';
  EXPECT_EQ(ErrorRaisedBy([&] { Shell(command); }), kIllegalFunctionCall);
  EXPECT_FALSE(fs::exists("made"));
}

TEST_F(ShellTest, DeletesMatchingRegularFilesOnly) {
  // The names cover a different case, an extra dot, another extension, a leading-dot name the
  // pattern must skip, and a non-matching extension.
  for (const char* name :
       {"morv.bul", "OTHER.BUL", "a.b.bul", "keep.dat", ".hidden.bul", "x.blt"}) {
    Touch(name);
  }
  // A folder whose name matches must survive.
  fs::create_directory("dir.bul");
  Shell("del *.bul");
  EXPECT_FALSE(fs::exists("morv.bul"));
  EXPECT_FALSE(fs::exists("OTHER.BUL"));
  EXPECT_FALSE(fs::exists("a.b.bul"));
  EXPECT_TRUE(fs::exists("keep.dat"));
  EXPECT_TRUE(fs::exists(".hidden.bul"));
  EXPECT_TRUE(fs::is_directory("dir.bul"));
  // Both command and name are upper case here, yet the lower-case file goes: matching ignores
  // case.
  Shell("ERASE X.BLT");
  EXPECT_FALSE(fs::exists("x.blt"));
}

TEST_F(ShellTest, DeletionMessagesGoWhereTheSystemsOutputGoes) {
  // Flushed first, so output buffered before the redirect does not land in the messages file.
  fflush(stdout);
  const int saved = dup(1);
  const int file = open("messages", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(file, 1);
  Shell("del *.none");
  // "del" with no argument gives the missing-parameter message; both messages end in CR LF.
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
  // The folder is handed to the unprivileged user so that the owner bits of each case's mode are
  // the ones that apply.
  ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(seteuid(kNobody), 0);
  action();
  // An ASSERT failure returns from this function, so the effective user is only restored when
  // every step succeeded.
  ASSERT_EQ(seteuid(0), 0);
}

std::string DeletionMessages(const std::string& command) {
  fflush(stdout);
  // The file lives outside the tested folder, so it is neither listed nor deleted there, and /tmp
  // lets the unprivileged user create it.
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
  // wx lets the owner enter and delete but not list; rx lets them list but not delete.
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
    // status.dat and STATUS.DAT are distinct names here, so each case can show which spelling was
    // deleted.
    for (const char* name : {"status.dat", "STATUS.DAT", "morv.bul"}) Touch((game / name).string());
    fs::current_path(game);
    fs::permissions(game, c.mode);
    std::string messages;
    AsUnprivilegedUser(game, [&] { messages = DeletionMessages(c.command); });
    // Full rights come back before listing and removal, which would fail under wx or rx.
    fs::permissions(game, fs::perms::owner_all);
    fs::current_path(folder_.path());
    EXPECT_EQ(messages, c.messages);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(game)) {
      left.push_back(entry.path().filename().string());
    }
    // The directory order is unspecified; sorting makes upper-case names come before lower-case
    // ones, as in the expected lists.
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
  // create_symlink takes the target first, then the link's name.
  for (const auto& l : links) fs::create_symlink(l.target, l.link);
  EXPECT_EQ(DeletionMessages("del *.bul"), "");
  // is_symlink looks at the link itself without following it, so dangling links and the loop can
  // be checked as well.
  for (const auto& l : links) EXPECT_FALSE(fs::is_symlink(l.link)) << l.link;
  EXPECT_TRUE(fs::is_regular_file("target.txt"));
  EXPECT_TRUE(fs::is_regular_file("folder/inside.bul"));
  EXPECT_TRUE(fs::is_directory("dir.bul"));  // a folder itself is never deleted
}

TEST_F(ShellTest, InterpreterFromComspec) {
  // An interpreter that cannot be started raises error 5.
  setenv("COMSPEC", "/nonexistent/command.com", 1);
  EXPECT_EQ(ErrorRaisedBy([] { Shell("del *.bul"); }), kIllegalFunctionCall);
  setenv("COMSPEC", "/bin/bash", 1);
  Shell("echo $BASH_VERSION > version");
  std::string version;
  std::ifstream("version") >> version;
  // BASH_VERSION is only set under bash; under sh the file would hold only a line end, and the
  // read would leave the string empty.
  EXPECT_FALSE(version.empty());  // bash, not sh, ran it
}

}  // namespace
}  // namespace morv
