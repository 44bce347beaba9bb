// SPDX-License-Identifier: MIT
#include "channels.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "errors.h"
#include "testing/fake_system.h"
#include "testing/run_time_test.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

const std::string kHeader = "** LIST OF TODAY'S USERS IN MORVANDELITH **";

// Each test runs in a fresh folder of its own, with no channel open.
class ChannelsTest : public CatchRunTimeErrors {
 protected:
  void SetUp() override {
    CatchRunTimeErrors::SetUp();
    StartChannels();
  }
  void TearDown() override {
    ErrorRaisedBy(CloseAll);
    CatchRunTimeErrors::TearDown();
  }
  static std::string Contents(const std::string& name) { return FileContents(name); }
  static void Write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  ScratchFolder folder_;
};

TEST_F(ChannelsTest, ExistingFileKeepsContentUntilClose) {
  Write("today.dat", "yesterday's users\r\nalice\r\n");
  OpenOutput("today.dat", 1);
  PrintLineTo(1, kHeader);
  EXPECT_EQ(Contents("today.dat"), "yesterday's users\r\nalice\r\n");
  CloseChannel({1});
  EXPECT_EQ(Contents("today.dat"), kHeader + "\r\n");
  EXPECT_EQ(fs::file_size("today.dat"), 45u);
  EXPECT_FALSE(ChannelIsOpen(1));
}

TEST_F(ChannelsTest, NothingPrintedLeavesAnEmptyFile) {
  Write("scores.dat", std::string(5000, 's'));
  OpenOutput("scores.dat", 1);
  OpenOutput("fresh.dat", 2);
  EXPECT_TRUE(fs::exists("fresh.dat"));  // created at the open
  CloseAll();
  EXPECT_EQ(fs::file_size("scores.dat"), 0u);
  EXPECT_EQ(fs::file_size("fresh.dat"), 0u);
}

TEST_F(ChannelsTest, BufferOf512BytesIsWrittenOutWhenFull) {
  Write("big.dat", "old content");
  OpenOutput("big.dat", 3);
  const std::string line(298, 'x');  // 300 bytes with CR LF
  PrintLineTo(3, line);
  EXPECT_EQ(Contents("big.dat"), "old content");
  PrintLineTo(3, line);  // the 513th byte writes the first 512 out
  EXPECT_EQ(fs::file_size("big.dat"), 512u);
  CloseChannel({3});
  EXPECT_EQ(Contents("big.dat"), line + "\r\n" + line + "\r\n");
}

TEST_F(ChannelsTest, OpenErrorsInTheirOrder) {
  fs::create_directory("adir");
  OpenOutput("today.dat", 1);
  struct Case {
    const char* name;
    int channel;
    int error;
  };
  const Case cases[] = {
      {"", 0, kBadFileNameOrNumber},  // the name comes first
      {"a*b", 0, kBadFileName},       // and its characters before the number
      {"x.dat", 0, kBadFileNameOrNumber},
      {"x.dat", 256, kBadFileNameOrNumber},
      {"x.dat", 1, kFileAlreadyOpen},
      {"SCRN:", 1, kFileAlreadyOpen},  // the number before the device
      {"SCRN:", 2, kDeviceUnavailable},
      {"TODAY.DAT", 2, kFileAlreadyOpen},  // same file, other name form
      {"./today.dat", 2, kFileAlreadyOpen},
      {"missing/x.dat", 2, kPathNotFound},
      {"today.dat/x", 2, kPathNotFound},  // a file in the way
      {"adir", 2, kPathFileAccessError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorRaisedBy([&] { OpenOutput(c.name, c.channel); }), c.error) << c.name;
  }
  EXPECT_EQ(ErrorRaisedBy([&] { OpenOutput((folder_.path() / "today.dat").string(), 2); }),
            kFileAlreadyOpen);
  EXPECT_FALSE(fs::exists("x.dat"));
}

TEST_F(ChannelsTest, ReadOnlyFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  Write("ro.dat", "keep");
  fs::permissions("ro.dat", fs::perms::owner_read);
  EXPECT_EQ(ErrorRaisedBy([] { OpenOutput("ro.dat", 1); }), kPathFileAccessError);
  EXPECT_EQ(Contents("ro.dat"), "keep");
}

TEST_F(ChannelsTest, PrintAndCloseOnChannelsNotOpen) {
  EXPECT_EQ(ErrorRaisedBy([] { PrintLineTo(4, "x"); }), kBadFileNameOrNumber);
  EXPECT_EQ(ErrorRaisedBy([] { PrintLineTo(0, "x"); }), kBadFileNameOrNumber);
  EXPECT_EQ(ErrorRaisedBy([] { PrintLineTo(300, "x"); }), kBadFileNameOrNumber);
  OpenOutput("a.dat", 4);
  CloseChannel({4});
  EXPECT_EQ(ErrorRaisedBy([] { CloseChannel({4}); }), 0);  // closed twice: nothing
  EXPECT_EQ(ErrorRaisedBy([] { CloseChannel({9}); }), 0);
  OpenOutput("a.dat", 4);  // the number can be used again
  EXPECT_TRUE(ChannelIsOpen(4));
}

TEST_F(ChannelsTest, SevenChannelsAtOnce) {
  const char* names[] = {"scores.dat",  "morv.bul",   "morv.blt", "morvg.blt",
                         "success.dat", "status.dat", "today.dat"};
  for (int i = 0; i < 7; ++i) {
    Write(names[i], "data");
    OpenOutput(names[i], i + 1);
  }
  PrintLineTo(7, kHeader);
  CloseAll();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fs::file_size(names[i]), 0u) << names[i];
  EXPECT_EQ(Contents("today.dat"), kHeader + "\r\n");
}

// Lowers a resource limit for one test and puts it back.
class ScopedLimit {
 public:
  ScopedLimit(int resource, rlim_t soft) : resource_(resource) {
    getrlimit(resource_, &saved_);
    rlimit lower = saved_;
    lower.rlim_cur = soft;
    setrlimit(resource_, &lower);
  }
  ~ScopedLimit() { setrlimit(resource_, &saved_); }

 private:
  int resource_;
  rlimit saved_{};
};

int LowestFreeDescriptor() {
  const int fd = dup(0);
  close(fd);
  return fd;
}

TEST_F(ChannelsTest, NoFreeHandleIsTooManyFiles) {
  const int free_fd = LowestFreeDescriptor();
  ScopedLimit limit(RLIMIT_NOFILE, static_cast<rlim_t>(free_fd + 6));
  for (int channel = 1; channel <= 6; ++channel) {
    OpenOutput("f" + std::to_string(channel), channel);
  }
  EXPECT_EQ(ErrorRaisedBy([] { OpenOutput("f7", 7); }), kTooManyFiles);
  EXPECT_FALSE(ChannelIsOpen(7));
}

TEST_F(ChannelsTest, DiskFullIsReportedByTheCloseNotThePrint) {
  signal(SIGXFSZ, SIG_IGN);
  Write("today.dat", "old");
  ScopedLimit limit(RLIMIT_FSIZE, 20);
  OpenOutput("today.dat", 1);
  EXPECT_EQ(ErrorRaisedBy([] { PrintLineTo(1, kHeader); }), 0);
  EXPECT_EQ(ErrorRaisedBy([] { CloseChannel({1}); }), kDiskFull);
  EXPECT_FALSE(ChannelIsOpen(1));  // the failed channel is dropped
  EXPECT_EQ(Contents("today.dat"), kHeader.substr(0, 20));
}

TEST_F(ChannelsTest, DeviceChannelSendsEachLineRawWithoutByte26) {
  int master = -1;
  int slave = -1;
  char slave_name[256];
  ASSERT_EQ(openpty(&master, &slave, slave_name, nullptr, nullptr), 0);
  OpenOutput(slave_name, 5);
  PrintLineTo(5,
              "a\x1a"
              "b");
  char got[16] = {};
  const ssize_t n = read(master, got, sizeof got);
  EXPECT_EQ(std::string(got, static_cast<size_t>(std::max<ssize_t>(n, 0))), "ab\r\n");
  CloseChannel({5});
  termios mode{};
  tcgetattr(slave, &mode);
  EXPECT_NE(mode.c_oflag & OPOST, 0u);  // the terminal's mode is given back
  close(master);
  close(slave);
}

TEST_F(ChannelsTest, NamesAreCaseBlindWhenTheExactNameIsMissing) {
  Write("TODAY.DAT", "yesterday");
  OpenOutput("today.dat", 1);
  PrintLineTo(1, kHeader);
  CloseAll();
  EXPECT_EQ(Contents("TODAY.DAT"), kHeader + "\r\n");
  EXPECT_FALSE(fs::exists("today.dat"));

  // With the exact name there, that is the file, whatever else there is.
  Write("today.dat", "exact");
  OpenOutput("today.dat", 1);
  CloseAll();
  EXPECT_EQ(Contents("today.dat"), "");
  EXPECT_EQ(Contents("TODAY.DAT"), kHeader + "\r\n");

  // Several matches and no exact one: no guess, nothing made or changed.
  Write("Scores.Dat", "a");
  Write("SCORES.DAT", "b");
  EXPECT_EQ(ErrorRaisedBy([] { OpenOutput("scores.dat", 2); }), kBadFileName);
  EXPECT_FALSE(fs::exists("scores.dat"));
  EXPECT_EQ(Contents("Scores.Dat") + Contents("SCORES.DAT"), "ab");

  fs::create_directory("sub");
  Write("sub/Morv.Bul", "b");
  OpenOutput("sub/morv.bul", 3);
  CloseAll();
  EXPECT_EQ(Contents("sub/Morv.Bul"), "");
  EXPECT_FALSE(fs::exists("sub/morv.bul"));
}

// Links made by another user, as in a game folder that user can write to.
TEST_F(ChannelsTest, OnlyLinksOfThisUserOrRootAreFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  constexpr uid_t kOtherUser = 65534;
  Write("outside", "keep");
  const struct {
    const char* link;
    const char* target;
    uid_t owner;
    int error;
  } cases[] = {
      {"foreign.dat", "outside", kOtherUser, kPathFileAccessError},
      {"dangling.dat", "made", kOtherUser, kPathFileAccessError},
      {"chain.dat", "foreign.dat", 0, kPathFileAccessError},  // a root link to a foreign one
      {"own.dat", "outside", 0, 0},
      {"own_dangling.dat", "made_by_own", 0, 0},
  };
  for (const auto& c : cases) {
    fs::create_symlink(c.target, c.link);
    ASSERT_EQ(lchown(c.link, c.owner, c.owner), 0);
  }
  int channel = 1;
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorRaisedBy([&] { OpenOutput(c.link, channel++); }), c.error) << c.link;
  }
  EXPECT_EQ(Contents("outside"), "keep");  // opened, never written: the close cuts it
  CloseAll();
  EXPECT_EQ(Contents("outside"), "");
  EXPECT_FALSE(fs::exists("made"));
  EXPECT_TRUE(fs::exists("made_by_own"));
  EXPECT_TRUE(fs::is_symlink("foreign.dat"));
}

TEST_F(ChannelsTest, FifoNeverHoldsTheOpen) {
  ASSERT_EQ(mkfifo("today.dat", 0600), 0);
  EXPECT_EQ(ErrorRaisedBy([] { OpenOutput("today.dat", 1); }), kDeviceUnavailable);
  // With a reader it is a device: nothing to cut, each line sent at once.
  const int reader = open("today.dat", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  OpenOutput("today.dat", 1);
  PrintLineTo(1, kHeader);
  char got[64] = {};
  EXPECT_EQ(read(reader, got, sizeof got), static_cast<ssize_t>(kHeader.size() + 2));
  EXPECT_EQ(ErrorRaisedBy([] { CloseAll(); }), 0);
  close(reader);
}

TEST_F(ChannelsTest, CurrentFolderThatCannotBeGivenIsReportedAsItsCause) {
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(folder_.path() / "gone");
  EXPECT_EQ(ErrorRaisedBy([] { OpenOutput("today.dat", 1); }), kPathNotFound);
  fs::current_path(folder_.path());

  // Deeper than the longest path the system gives.
  const std::string part(250, 'd');
  int depth = 0;
  for (; depth * (part.size() + 1) <= PATH_MAX; ++depth) {
    ASSERT_EQ(mkdir(part.c_str(), 0700), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
  }
  EXPECT_EQ(ErrorRaisedBy([] { OpenOutput("today.dat", 1); }), kBadFileName);
  for (; depth > 0; --depth) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(part.c_str()), 0);
  }
}

// The system's failures, injected: what each open, print and close raises,
// and what the file holds after. These need no real disk, so they run as
// root too.
class ChannelsOverFakeTest : public CatchRunTimeErrors {};

TEST_F(ChannelsOverFakeTest, SystemFailuresAreTheirRunTimeErrors) {
  struct Case {
    const char* label;
    std::function<void(fake::FakeSystem&)> setup;
    size_t line;  // the length of the line printed, before CR LF
    int open_error;
    int print_error;
    int close_error;
    std::string content;  // f.dat's after the close
  };
  const std::string old = "old content";
  // 602 bytes: the 513th writes the first 512 out, the close the rest.
  constexpr size_t kLong = 600;
  const std::string long_line = std::string(kLong, 'x') + "\r\n";
  const Case cases[] = {
      {"nothing fails", [](fake::FakeSystem&) {}, kLong, 0, 0, 0, long_line},
      {"read-only file", [](fake::FakeSystem& s) { s.read_only = {"f.dat"}; }, kLong, 75, 0, 0,
       old},
      {"read-only file system", [](fake::FakeSystem& s) { s.Fail(fake::Call::kOpen, EROFS); },
       kLong, 70, 0, 0, old},
      {"no handle left", [](fake::FakeSystem& s) { s.Fail(fake::Call::kOpen, EMFILE); }, kLong, 67,
       0, 0, old},
      // Cut at the first write-out, so the full disk leaves it empty.
      {"disk full at the print's write-out",
       [](fake::FakeSystem& s) { s.Fail(fake::Call::kWrite, ENOSPC, 1); }, kLong, 0, 61, 0, ""},
      {"disk full at the close's write-out",
       [](fake::FakeSystem& s) { s.Fail(fake::Call::kWrite, ENOSPC, 2); }, kLong, 0, 0, 61,
       std::string(512, 'x')},
      {"quota at the close's write-out",
       [](fake::FakeSystem& s) { s.Fail(fake::Call::kWrite, EDQUOT, 1); }, 10, 0, 0, 61, ""},
      {"device fault at the close", [](fake::FakeSystem& s) { s.Fail(fake::Call::kClose, EIO); },
       kLong, 0, 0, 57, long_line},
      {"disk full told by the close",
       [](fake::FakeSystem& s) { s.Fail(fake::Call::kClose, ENOSPC); }, kLong, 0, 0, 61, long_line},
      // A sync that fails is the close's failure: the file is not known to be on the disk.
      {"device fault at the sync", [](fake::FakeSystem& s) { s.Fail(fake::Call::kSync, EIO); },
       kLong, 0, 0, 57, long_line},
      {"disk full told by the sync", [](fake::FakeSystem& s) { s.Fail(fake::Call::kSync, ENOSPC); },
       kLong, 0, 0, 61, long_line},
      {"sync refused", [](fake::FakeSystem& s) { s.Fail(fake::Call::kSync, EACCES); }, kLong, 0, 0,
       75, long_line},
      // A file that cannot be cut keeps its content; the print that found
      // it out leaves the channel open, the close drops it.
      {"cut refused at the print",
       [](fake::FakeSystem& s) { s.Fail(fake::Call::kTruncate, EACCES); }, kLong, 0, 75, 0, old},
      {"cut refused at the close",
       [](fake::FakeSystem& s) { s.Fail(fake::Call::kTruncate, EPERM); }, 10, 0, 0, 75, old},
      {"cut fails on the device", [](fake::FakeSystem& s) { s.Fail(fake::Call::kTruncate, EIO); },
       10, 0, 0, 57, old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::FakeSystem system;
    system.files["f.dat"] = old;
    c.setup(system);
    StartChannels();
    const std::string line(c.line, 'x');
    EXPECT_EQ(ErrorRaisedBy([] { OpenOutput("f.dat", 1); }), c.open_error);
    EXPECT_EQ(ChannelIsOpen(1), c.open_error == 0);
    if (ChannelIsOpen(1)) {
      EXPECT_EQ(ErrorRaisedBy([&] { PrintLineTo(1, line); }), c.print_error);
      // Disk full drops the channel at once; other failures leave it to the close.
      EXPECT_EQ(ChannelIsOpen(1), c.print_error != kDiskFull);
      EXPECT_EQ(ErrorRaisedBy([] { CloseChannel({1}); }), c.close_error);
    }
    EXPECT_FALSE(ChannelIsOpen(1));
    EXPECT_FALSE(system.IsOpen("f.dat"));
    EXPECT_EQ(system.files["f.dat"], c.content);
  }
}

// A file's close puts it on the disk before the descriptor goes, so that a
// reported success survives a power cut; a device has nothing to sync.
TEST_F(ChannelsOverFakeTest, EveryFileIsSyncedBeforeItsClose) {
  fake::FakeSystem system;
  system.devices = {"prn.dev"};
  system.files = {{"a.dat", "old"}, {"prn.dev", ""}};
  StartChannels();
  OpenOutput("a.dat", 1);
  OpenOutput("b.dat", 2);
  OpenOutput("prn.dev", 3);
  PrintLineTo(1, "x");
  CloseChannel({2});
  CloseAll();
  const std::vector<fake::Journaled> expected = {{"sync", "b.dat", 0},
                                                 {"close", "b.dat", 0},
                                                 {"sync", "a.dat", 0},
                                                 {"close", "a.dat", 0},
                                                 {"close", "prn.dev", 0}};
  EXPECT_EQ(system.journal, expected);
  EXPECT_EQ(system.files["a.dat"], "x\r\n");
}

TEST_F(ChannelsOverFakeTest, AFolderSyncThatFailsIsItsRunTimeError) {
  const struct {
    int error;
    int number;
  } cases[] = {{0, 0}, {EIO, kDeviceIoError}, {ENOSPC, kDiskFull}, {EACCES, 75}};
  for (const auto& c : cases) {
    fake::FakeSystem system;
    if (c.error != 0) system.Fail(fake::Call::kSyncFolder, c.error);
    EXPECT_EQ(ErrorRaisedBy(SyncCurrentFolder), c.number) << c.error;
    ASSERT_EQ(system.journal.size(), 1u);
    EXPECT_EQ(system.journal[0].call, "sync folder");
  }
}

}  // namespace
}  // namespace morv
