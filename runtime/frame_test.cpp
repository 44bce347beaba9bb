// SPDX-License-Identifier: MIT
#include "frame.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "channels.h"
#include "console.h"
#include "errors.h"
#include "test.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

// Runs a whole program in a child of the test, in a folder of its own, with
// standard output in the file "stdout"; the test then looks at the files.
class FrameTest : public ::testing::Test {
 protected:
  static void RunWithStdoutInFile(void (*main_program)()) {
    const int fd = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    RunProgram({"TESTPROG", 0x1A3B}, main_program);
  }
  static std::string Contents(const std::string& name) { return FileContents(name); }
  ScratchFolder folder_;
};

TEST_F(FrameTest, ErrorReportNamesModuleAndStatementAndExitsWithTheNumber) {
  EXPECT_EXIT(RunWithStdoutInFile([] {
                StatementCheck(1);
                OpenOutput("kept.dat", 1);
                StatementCheck(2);
                PrintLineTo(1, "printed before the error");
                StatementCheck(3);
                OpenOutput("empty.dat", 2);
                StatementCheck(0x2C);
                PrintItem("abc");
                RaiseError(kPathFileAccessError);
              }),
              ::testing::ExitedWithCode(75), "");
  EXPECT_EQ(Contents("stdout"),
            "abc\r\nPath/File access error in module TESTPROG at address 1A3B:002C\r\n");
  // The end closed every channel with its buffer written out.
  EXPECT_EQ(Contents("kept.dat"), "printed before the error\r\n");
  EXPECT_EQ(Contents("empty.dat"), "");
}

TEST_F(FrameTest, ReportAfterALineEndLeavesAnEmptyLineAndUnknownNumbersAreUnprintable) {
  EXPECT_EXIT(RunWithStdoutInFile([] {
                StatementCheck(5);
                PrintLine("done");
                RaiseError(8);
              }),
              ::testing::ExitedWithCode(8), "");
  EXPECT_EQ(Contents("stdout"),
            "done\r\n\r\nUnprintable error in module TESTPROG at address 1A3B:0005\r\n");
}

TEST_F(FrameTest, EndProgramAndRunningPastTheEndExitWithZero) {
  EXPECT_EXIT(RunWithStdoutInFile([] {
                OpenOutput("a.dat", 1);
                PrintLineTo(1, "a");
                EndProgram();
              }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Contents("a.dat"), "a\r\n");
  EXPECT_EXIT(RunWithStdoutInFile([] { StatementCheck(1); }), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Contents("stdout"), "");
}

TEST_F(FrameTest, DiskFullWhileEndingIsReportedAndTheOtherChannelsStillClose) {
  EXPECT_EXIT(RunWithStdoutInFile([] {
                StatementCheck(1);
                OpenOutput("big.dat", 1);
                OpenOutput("small.dat", 2);
                PrintLineTo(1, std::string(150, 'b'));
                PrintLineTo(2, "s");
                rlimit limit{100, 100};  // room for the report in "stdout"
                setrlimit(RLIMIT_FSIZE, &limit);
                StatementCheck(2);
              }),
              ::testing::ExitedWithCode(61), "");
  EXPECT_EQ(Contents("stdout"), "\r\nDisk full in module TESTPROG at address 1A3B:0002\r\n");
  EXPECT_EQ(fs::file_size("big.dat"), 100u);
  EXPECT_EQ(Contents("small.dat"), "s\r\n");
}

TEST_F(FrameTest, TerminationSignalEndsAtTheNextCheckWithChannelsWritten) {
  EXPECT_EXIT(RunWithStdoutInFile([] {
                StatementCheck(1);
                OpenOutput("a.dat", 1);
                PrintLineTo(1, "written");
                raise(SIGTERM);
                StatementCheck(2);
                PrintLineTo(1, "never reached");
              }),
              ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Contents("a.dat"), "written\r\n");
}

// In strict seccomp mode any system call but read, write and exit kills the
// process, so surviving a million checks proves they make none.
TEST_F(FrameTest, StatementCheckMakesNoSystemCall) {
  EXPECT_EXIT(
      {
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) _exit(3);
        for (int i = 0; i < 1000000; ++i) StatementCheck(i);
        syscall(SYS_exit, 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morv
