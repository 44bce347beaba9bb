// SPDX-License-Identifier: MIT
// Shell with an external command, on a pseudo-terminal: the terminal is the
// command's while it runs and the tool's again afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "testing/terminal_session.h"

namespace {

using namespace std::chrono_literals;
using term_test::SessionOptions;
using term_test::TerminalSession;

constexpr auto kDeadline = 10s;

SessionOptions Probe(const std::string& command) {
  SessionOptions options;
  options.argv = {term_test::Launched(SHELL_PROBE_PATH), command};
  options.cwd = "/tmp";
  return options;
}

TEST(ShellTerminalTest, CommandGetsTheTerminalInItsNormalModeAndGivesItBack) {
  TerminalSession session(Probe("stty -a | grep -o ' icanon ' ; printf 'typing: '; read line"));
  ASSERT_TRUE(session.WaitForText(3, "typing: ", kDeadline)) << session.ScreenText();
  EXPECT_EQ(session.RowText(2).substr(0, 8), " icanon ");  // normal mode, from the print position
  EXPECT_TRUE(session.CursorVisible());
  session.Send("abc");
  ASSERT_TRUE(session.WaitForText(3, "typing: abc", kDeadline));  // the terminal echoes
  session.Send("\x03");  // Ctrl-C is the command's: it ends, the tool goes on
  // The tool's output goes on where the command's ended.
  ASSERT_TRUE(session.WaitForText(3, "typing: abc^Cafter", kDeadline)) << session.ScreenText();
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.CursorRow() == 4 && session.CursorCol() == 3; }, kDeadline));
  EXPECT_EQ(session.RowText(4).substr(0, 2), "? ");
  // Raw mode again: Ctrl-C is line input's break, not a signal.
  session.Send("x\x03");
  ASSERT_TRUE(session.WaitForText(4, "? x*Break*", kDeadline)) << session.ScreenText();
  EXPECT_EQ(term_test::ExitCode(term_test::PressUntilExit(session)), 0);
}

TEST(ShellTerminalTest, CommandEndingOnTheBottomRowScrollsTheWindow) {
  TerminalSession session(
      Probe("i=0; while [ $i -lt 30 ]; do echo line$i; i=$((i+1)); done; printf end"));
  // The command left the cursor on row 25: the window scrolls at once and
  // "after" starts on row 24 (its own line end then scrolls it to 23).
  ASSERT_TRUE(session.WaitForText(24, "? ", kDeadline)) << session.ScreenText();
  EXPECT_EQ(session.RowText(23).substr(0, 6), "after ");
  EXPECT_EQ(session.RowText(22).substr(0, 7), "line29 ");
  EXPECT_EQ(session.RowText(25).substr(0, 4), "end ");  // row 25 never scrolls
}

TEST(ShellTerminalTest, EmptyCommandStartsTheShellUntilItEnds) {
  TerminalSession session(Probe(""));
  // Typed once the shell shows its prompt: what is typed before is the tool's.
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.RowText(2).find_first_not_of(' ') != std::string::npos; }, kDeadline));
  session.Send("echo from-the-shell; exit\r");
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.ScreenText().find("after") != std::string::npos; }, kDeadline))
      << session.ScreenText();
  EXPECT_NE(session.ScreenText().find("from-the-shell"), std::string::npos);
}

TEST(ShellTerminalTest, TerminationWhileACommandRunsEndsBoth) {
  TerminalSession session(Probe("printf running; exec sleep 600"));
  ASSERT_TRUE(session.WaitForText(2, "running", kDeadline)) << session.ScreenText();
  session.Signal(SIGTERM);  // to the tool alone, as `kill` sends it
  const auto status = session.WaitExit(kDeadline);
  ASSERT_TRUE(status.has_value()) << "still waiting for the command";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  EXPECT_TRUE(session.ModeIsAsAtStart());
}

TEST(ShellTerminalTest, KeyPressedWhileAPauseIsBeingShownEndsIt) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  TerminalSession session(Probe("--pauses"));
  ASSERT_TRUE(session.WaitForText(1, "first pause", kDeadline)) << session.ScreenText();
  // The second pause's line cannot reach the screen yet: a key pressed
  // meanwhile is pressed as it is shown, not typed ahead of it.
  session.StopOutput(true);
  session.Send("a");
  ASSERT_TRUE(
      session.WaitUntil([&] { return term_test::WaitsForRoomToWrite(session.Pid()); }, kDeadline));
  session.Send("b");
  session.StopOutput(false);
  ASSERT_TRUE(session.WaitForText(3, "after", kDeadline)) << session.ScreenText();
  EXPECT_EQ(term_test::ExitCode(session.WaitExit(kDeadline)), 0);
}

}  // namespace
