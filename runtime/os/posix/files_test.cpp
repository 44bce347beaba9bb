// SPDX-License-Identifier: MIT
#include "runtime/os/files.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace morv::os {
namespace {

namespace fs = std::filesystem;

// Another user, as the game's user is to root.
constexpr uid_t kOtherUser = 65534;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morv_files_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    outside_ = dir_ / "outside";
    fs::create_directory(outside_);
    Put(outside_ / "today.real", "system file");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A link made by `owner`.
  static void Link(const fs::path& target, const fs::path& link, uid_t owner) {
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
  }
  // Opens and closes `path` in the scratch folder; the errno, or 0.
  int OpenError(const std::string& path, bool create) const {
    const std::string cwd = fs::current_path();
    fs::current_path(dir_);
    const OpenedFile file = TheFiles().OpenForOutput(path, create);
    fs::current_path(cwd);
    if (file.fd >= 0) {
      EXPECT_EQ(TheFiles().CloseFile(file.fd), 0);
    }
    return file.error;
  }

  fs::path dir_;
  fs::path outside_;
};

// The sysop's layout, today.dat -> data/today.real, with `data` swapped by
// the game's user for a link of its own: that link, met on the way to the
// trusted link's target, is refused like a last name's.
TEST_F(FilesTest, AnotherUsersLinkInAFolderOnTheWayIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const struct {
    const char* what;
    const char* path;
  } cases[] = {
      {"through root's link", "today.dat"},
      {"named directly", "data/today.real"},
      {"deeper", "deep/data/today.real"},
      {"after a dot-dot", "data/../data/today.real"},
  };
  fs::create_directory(dir_ / "deep");
  Link("data/today.real", dir_ / "today.dat", 0);
  Link(outside_, dir_ / "data", kOtherUser);
  Link(outside_, dir_ / "deep" / "data", kOtherUser);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool create : {false, true}) {
      EXPECT_EQ(OpenError(c.path, create), EACCES) << create;
    }
  }
  fs::remove(outside_ / "today.real");
  EXPECT_EQ(OpenError("today.dat", true), EACCES);  // nothing made in its place
  EXPECT_TRUE(fs::is_empty(outside_));
}

// Root's own links and this user's are followed wherever they are, chains
// and relative targets included, up to the kernel's limit of links.
TEST_F(FilesTest, TrustedLinksOnTheWayAreFollowed) {
  const uid_t me = geteuid();
  fs::create_directories(dir_ / "real" / "sub");
  Link("real", dir_ / "data", me);
  Link("../data/sub", dir_ / "real" / "up", me);
  Link(dir_ / "data" / "up" / "list.real", dir_ / "today.dat", me);
  EXPECT_EQ(OpenError("today.dat", true), 0);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "real" / "sub" / "list.real"));
  EXPECT_EQ(OpenError("today.dat", false), 0);

  Link("loop2", dir_ / "loop1", me);
  Link("loop1", dir_ / "loop2", me);
  EXPECT_EQ(OpenError("loop1/x", true), ELOOP);
  EXPECT_EQ(OpenError("loop1", true), ELOOP);
}

// The walk fails as the kernel's own would.
TEST_F(FilesTest, WalkFailuresAreTheKernelsErrors) {
  Put(dir_ / "file", "x");
  fs::create_directory(dir_ / "folder");
  const struct {
    const char* path;
    bool create;
    int error;
  } cases[] = {
      {"missing/new", true, ENOENT}, {"file/new", true, ENOTDIR}, {"folder", false, EISDIR},
      {"folder/", true, EISDIR},     {"", true, ENOENT},          {"absent", false, ENOENT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenError(c.path, c.create), c.error) << c.path;
  }
  EXPECT_EQ(OpenError((dir_ / "folder" / "new").string(), true), 0);  // from the root
  EXPECT_TRUE(fs::exists(dir_ / "folder" / "new"));
}

// Root makes a missing file the game's: it takes the owner and group of the
// folder it is made in. A file that was there keeps its own.
TEST_F(FilesTest, AFileRootMakesBelongsToItsFolderOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  constexpr gid_t kGameGroup = 12345;
  const fs::path game = dir_ / "game";
  fs::create_directories(game / "data");
  ASSERT_EQ(chown(game.c_str(), kOtherUser, kGameGroup), 0);
  ASSERT_EQ(chown((game / "data").c_str(), kOtherUser + 1, kGameGroup + 1), 0);
  Put(game / "kept.dat", "root's");
  ASSERT_EQ(chmod((game / "kept.dat").c_str(), 0600), 0);
  Link("data/list.real", game / "today.dat", 0);
  const struct {
    const char* name;
    const char* made;  // where the file stands
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {
      {"new.dat", "new.dat", kOtherUser, kGameGroup, 0},
      {"today.dat", "data/list.real", kOtherUser + 1, kGameGroup + 1, 0},  // the target's folder
      {"kept.dat", "kept.dat", 0, 0, 0600},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenError("game/" + std::string(c.name), true), 0) << c.name;
    struct stat info {};
    ASSERT_EQ(lstat((game / c.made).c_str(), &info), 0) << c.made;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.made;
    EXPECT_EQ(info.st_uid, c.uid) << c.made;
    EXPECT_EQ(info.st_gid, c.gid) << c.made;
    if (c.mode != 0) {
      EXPECT_EQ(info.st_mode & 07777, c.mode) << c.made;
    }
  }
}

// A user that is not root owns what it makes, as always.
TEST_F(FilesTest, AFileAUserMakesIsItsOwn) {
  EXPECT_EQ(OpenError("new.dat", true), 0);
  struct stat info {};
  ASSERT_EQ(stat((dir_ / "new.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
}

}  // namespace
}  // namespace morv::os
