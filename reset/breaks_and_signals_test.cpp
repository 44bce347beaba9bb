// SPDX-License-Identifier: MIT
// mrvreset interrupted at its question: the break key, a stop, a
// termination while it waits to write, and a crash.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <optional>
#include <string>

#include "reset/reset_fixtures.h"

namespace reset_test {
namespace {

TEST_F(MrvresetTest, CtrlCBreaksRightBehindTheTypedText) {
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session));
  session.Send("abc" + kLeft + kLeft + "\x03");
  ASSERT_TRUE(session.WaitForText(11, "Hit any key to return to system", kDeadline))
      << session.ScreenText();
  EXPECT_EQ(session.RowText(10).substr(60, 13), "? abc*Break* ");
  const std::optional<int> status = PressUntilExit(session, "k");
  EXPECT_EQ(ExitCode(status), 0);
  EXPECT_EQ(game_.Snapshot(), before_);
}

// As session leader, whose parent is in another session, the tool's process
// group is orphaned: the system drops its stop, and nobody would continue
// it. It gives the terminal back, goes on at once and takes it again.
TEST_F(MrvresetTest, StopThatTheSystemDropsLeavesTheToolGoing) {
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session));
  session.Send("ab");
  ASSERT_TRUE(session.WaitForText(10, "? ab", kDeadline));
  const std::string& out = session.Output();
  const size_t before_stop = out.size();
  session.Signal(SIGTSTP);
  // Autowrap comes back on only when the terminal is given back, and goes
  // off again when it is taken; no continue is sent.
  const auto given_back_at = [&] { return out.find("\x1b[?7h", before_stop); };
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        const size_t given_back = given_back_at();
        return given_back != std::string::npos &&
               out.find("\x1b[?7l", given_back) != std::string::npos;
      },
      kDeadline))
      << "never taken again";
  // Raw mode again: Ctrl-C reaches line input as its break.
  session.Send("c\x03");
  ASSERT_TRUE(session.WaitForText(10, "? abc*Break*", kDeadline)) << session.ScreenText();
}

TEST_F(MrvresetTest, TerminationEndsAWriteToATerminalThatStoppedReading) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
  session.StopOutput(true);
  session.Send("n");  // its echo cannot go out
  ASSERT_TRUE(
      session.WaitUntil([&] { return term_test::WaitsForRoomToWrite(session.Pid()); }, kDeadline));
  session.Signal(SIGTERM);
  const auto status = session.WaitExit(kDeadline);
  session.StopOutput(false);
  ASSERT_TRUE(status.has_value()) << "still waiting to write";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  EXPECT_TRUE(session.ModeIsAsAtStart());
  EXPECT_EQ(game_.Snapshot(), before_);
}

// A crash ends the run like any other end: the key-label line goes with it.
TEST_F(MrvresetTest, CrashWithTheKeyLabelsShownLeavesRowTwentyFiveBlank) {
  for (int signal : {SIGSEGV, SIGQUIT}) {
    SCOPED_TRACE(signal);
    TerminalSession session(Options());
    ASSERT_TRUE(WaitForQuestion(session));
    session.Send("\x14");  // Ctrl-T
    ASSERT_TRUE(session.WaitForText(25, "1       2       3", kDeadline)) << session.ScreenText();
    session.Signal(signal);
    const auto status = session.WaitExit(kDeadline);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), signal);
    EXPECT_EQ(session.RowText(25), std::string(80, ' '));
    EXPECT_TRUE(session.CursorVisible());
    EXPECT_NE(session.RowText(10).find("Morvandelith? "), std::string::npos);
    if (term_test::UnderLauncher()) continue;
    EXPECT_EQ(session.CursorRow(), 10);
    EXPECT_EQ(session.CursorCol(), 63);
  }
  if (term_test::UnderLauncher()) {
    GTEST_SKIP() << "the rest is checked, but not where the cursor was left: qemu-user reports "
                    "the death by the signal itself, on the same terminal, from there on";
  }
}

}  // namespace
}  // namespace reset_test
