// SPDX-License-Identifier: MIT
#include "frame.h"

#ifdef __linux__
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <string>

#include "channels.h"
#include "console.h"
#include "errors.h"
#include "lineinput.h"
#include "testing/fake_run.h"
#include "testing/launcher.h"
#include "testing/run_time_test.h"

namespace morv {
namespace {

fake::FakeSystem* g_system = nullptr;

// Whole runs of a program in the test process, over the fake system.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { g_system = &system_; }
  void TearDown() override { g_system = nullptr; }
  static fake::ProgramEnded Run(void (*main_program)()) {
    return fake::RunProgramOverFake(main_program);
  }
  // The text of a row of the console.
  static std::string Row(int row) {
    std::string text;
    for (const Cell& cell : ConsoleScreen().cells[row - 1]) text += static_cast<char>(cell.ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  void Headless() {
    system_.has_terminal = false;
    system_.stdin_is_terminal = false;
    system_.stdout_is_terminal = false;
  }
  fake::FakeSystem system_;
};

TEST_F(FrameTest, ErrorReportNamesModuleAndStatementAndExitsWithTheNumber) {
  Headless();
  system_.files["kept.dat"] = "old";
  system_.files["empty.dat"] = "old";
  const fake::ProgramEnded end = Run([] {
    StatementCheck(1);
    OpenOutput("kept.dat", 1);
    StatementCheck(2);
    PrintLineTo(1, "printed before the error");
    StatementCheck(3);
    OpenOutput("empty.dat", 2);
    StatementCheck(0x2C);
    PrintItem("abc");
    RaiseError(kPathFileAccessError);
  });
  EXPECT_EQ(end.status, 75);
  EXPECT_EQ(system_.stdout_bytes,
            "abc\r\nPath/File access error in module TESTPROG at address 1A3B:002C\r\n");
  // The end closed every channel with its buffer written out.
  EXPECT_EQ(system_.files["kept.dat"], "printed before the error\r\n");
  EXPECT_EQ(system_.files["empty.dat"], "");
  EXPECT_FALSE(system_.IsOpen("kept.dat") || system_.IsOpen("empty.dat"));
}

// Printer echo sends what the console prints to the printer; a printer that
// fails is "Device I/O error", echo goes off, and the report of it goes to
// the screen only, even where the printer would take it.
TEST_F(FrameTest, PrinterEchoAndItsFailure) {
  const auto program = [] {
    SetPrinterEcho(true);
    StatementCheck(5);
    PrintLine("to the printer");
  };
  EXPECT_EQ(Run(program).status, 0);
  EXPECT_EQ(system_.printed, "to the printer\r\n");

  fake::FakeSystem failing;
  g_system = &failing;
  failing.printer_error = EIO;
  failing.printer_fails_once = true;
  failing.Type("k", 1000000);  // for "Hit any key"
  EXPECT_EQ(Run(program).status, kDeviceIoError);
  EXPECT_EQ(failing.printed, "");
  EXPECT_FALSE(PrinterEchoOn());
  EXPECT_NE(failing.terminal.find("Device I/O error in module TESTPROG at address 1A3B:0005"),
            std::string::npos);
}

TEST_F(FrameTest, ExitStatusAndReportOfEachWayToEnd) {
  static int g_number;
  const struct {
    int number;  // raised after "done"; 0: the program runs to its end
    std::string out;
    int status;
  } cases[] = {
      {0, "done\r\n", 0},
      {8, "done\r\n\r\nUnprintable error in module TESTPROG at address 1A3B:0005\r\n", 8},
      {300, "done\r\n\r\nUnprintable error in module TESTPROG at address 1A3B:0005\r\n", 255},
      {kDiskFull, "done\r\n\r\nDisk full in module TESTPROG at address 1A3B:0005\r\n", 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    fake::FakeSystem system;
    system.has_terminal = false;
    g_number = c.number;
    const fake::ProgramEnded end = Run([] {
      StatementCheck(5);
      PrintLine("done");
      if (g_number != 0) RaiseError(g_number);
    });
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(system.stdout_bytes, c.out);
  }
}

TEST_F(FrameTest, DiskFullWhileEndingIsReportedAndTheOtherChannelsStillClose) {
  Headless();
  system_.Fail(fake::Call::kWrite, ENOSPC, 1, "big.dat");
  const fake::ProgramEnded end = Run([] {
    StatementCheck(1);
    OpenOutput("big.dat", 1);
    OpenOutput("small.dat", 2);
    PrintLineTo(1, std::string(150, 'b'));
    PrintLineTo(2, "s");
    StatementCheck(2);
  });
  EXPECT_EQ(end.status, 61);
  EXPECT_EQ(system_.stdout_bytes, "\r\nDisk full in module TESTPROG at address 1A3B:0002\r\n");
  EXPECT_EQ(system_.files["big.dat"], "");
  EXPECT_EQ(system_.files["small.dat"], "s\r\n");
  EXPECT_FALSE(system_.IsOpen("big.dat") || system_.IsOpen("small.dat"));
}

TEST_F(FrameTest, TerminationSignalEndsAtTheNextCheckWithChannelsWritten) {
  Headless();
  const fake::ProgramEnded end = Run([] {
    StatementCheck(1);
    OpenOutput("a.dat", 1);
    PrintLineTo(1, "written");
    g_system->Terminate(15);
    PrintLineTo(1, "before the check");
    StatementCheck(2);
    PrintLineTo(1, "never reached");
  });
  EXPECT_EQ(end.signal, 15);
  EXPECT_EQ(system_.files["a.dat"], "written\r\nbefore the check\r\n");
  EXPECT_EQ(system_.stdout_bytes, "");
}

TEST_F(FrameTest, ReportOnTheScreenThenHitAnyKeyAfterItsQuietTime) {
  // A key during the quiet time is thrown away; the next one answers.
  system_.Type("q", 100000);
  system_.Type("x", 500000);
  const fake::ProgramEnded end = Run([] {
    StatementCheck(1);
    ClearScreen();
    Locate(10);
    PrintItem("abc");
    StatementCheck(7);
    RaiseError(kFileNotFound);
  });
  EXPECT_EQ(end.status, 53);
  EXPECT_EQ(system_.Elapsed(), 500000);
  EXPECT_EQ(Row(10), "abc");
  EXPECT_EQ(Row(11), "File not found in module TESTPROG at address 1A3B:0007");
  EXPECT_EQ(Row(12), "");
  EXPECT_EQ(Row(13), "Hit any key to return to system");
  EXPECT_EQ(ConsoleScreen().row, 14);
  EXPECT_EQ(ConsoleScreen().col, 1);
  // Given back: the terminal's mode, a visible cursor, autowrap.
  EXPECT_FALSE(system_.raw);
  const std::string tail = system_.terminal.substr(system_.terminal.rfind("Hit any key"));
  EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[?7h"), std::string::npos);
}

TEST_F(FrameTest, TerminationDuringHitAnyKeyEndsTheWaitAndTheRun) {
  system_.Terminate(1, 300000);
  const fake::ProgramEnded end = Run([] {
    ClearScreen();
    RaiseError(kFileNotFound);
  });
  EXPECT_EQ(end.signal, 1);
  EXPECT_EQ(system_.Elapsed(), 300000);
  EXPECT_FALSE(system_.raw);
}

TEST_F(FrameTest, NoKeyIsAskedForWhenStandardInputOrOutputIsNotTheConsole) {
  for (const bool stdin_terminal : {false, true}) {
    fake::FakeSystem system;
    system.stdin_is_terminal = stdin_terminal;
    system.stdout_is_terminal = !stdin_terminal;
    // Waiting for a key would throw WaitsForever: nothing is typed.
    const fake::ProgramEnded end = Run([] { RaiseError(kFileNotFound); });
    EXPECT_EQ(end.status, 53);
    EXPECT_EQ(system.Elapsed(), 0);
  }
}

TEST_F(FrameTest, StopGivesTheTerminalBackAndTheContinueTakesItAndRedraws) {
  const fake::ProgramEnded end = Run([] {
    ClearScreen();
    PrintLine("shown");
    StatementCheck(1);
    g_system->Ask(os::Request::kStop);
    StatementCheck(2);
  });
  EXPECT_EQ(end.status, 0);
  ASSERT_EQ(system_.stops, 1);
  EXPECT_FALSE(system_.raw_at_stop);
  EXPECT_NE(system_.terminal_at_stop.rfind("\x1b[?25h"), std::string::npos);
  // After the continue: taken again (autowrap off) and the model drawn anew.
  const std::string after = system_.terminal.substr(system_.terminal_at_stop.size());
  EXPECT_NE(after.find("\x1b[?7l"), std::string::npos);
  EXPECT_NE(after.find("shown"), std::string::npos);
}

TEST_F(FrameTest, AStopWhileTheTerminalsAnswersAreUnreadGivesTheUsersModesBack) {
  // The terminal's answers and the stop arrive together, while the run waits
  // for the answers at its first key wait.
  system_.answers_queries = false;
  system_.Type("\x1b[?1036;1$y\x1b[?7;2$y\x1bP1$r6 q\x1b\\\x1b[?62;22c", 100000);
  system_.Ask(os::Request::kStop, 100000);
  system_.Type("x\r", 300000);
  static std::string g_line;
  const fake::ProgramEnded end = Run([] {
    ClearScreen();
    g_line = InputLine("", true, false);
  });
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(g_line, "x");  // the answers were no typing
  ASSERT_EQ(system_.stops, 1);
  // Given back as the terminal had them: Alt as ESC on, autowrap off, its
  // cursor style 6.
  const std::string given_back =
      system_.terminal_at_stop.substr(system_.terminal_at_stop.rfind("\x1b[?25h") - 20);
  EXPECT_NE(given_back.find("\x1b[?1036h"), std::string::npos) << given_back;
  EXPECT_NE(given_back.find("\x1b[6 q"), std::string::npos) << given_back;
  EXPECT_EQ(given_back.find("\x1b[?7h"), std::string::npos) << given_back;
}

#ifdef __linux__
// In strict seccomp mode any system call but read, write and exit kills the
// process, so surviving a million checks proves they make none.
TEST(StatementCheckTest, MakesNoSystemCall) {
  if (term_test::UnderLauncher()) {
    GTEST_SKIP() << "qemu-user refuses PR_SET_SECCOMP (EINVAL): strict mode would stop the "
                    "system calls that the emulator makes itself";
  }
  EXPECT_EXIT(
      {
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) _exit(3);
        for (int i = 0; i < 1000000; ++i) StatementCheck(i);
        syscall(SYS_exit, 0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace morv
