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
#include <string>

#include "errors.h"
#include "test.h"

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
  EXPECT_EQ(ErrorRaisedBy([&] { OpenOutput((folder_.path() / "today.dat").string(), 2); }), kFileAlreadyOpen);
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

}  // namespace
}  // namespace morv
