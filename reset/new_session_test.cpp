// SPDX-License-Identifier: MIT
// mrvreset started by a launcher that makes a new session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "reset/reset_fixtures.h"

namespace reset_test {
namespace {

// Launchers that start a new session (util-linux su -c, setsid) leave
// standard input a terminal that is not the tool's controlling terminal. It
// is the console all the same: raw mode, keys as keys, one screen; and the
// shell that ran the launcher reads its terminal as before.
class NewSessionTest : public MrvresetTest {
 protected:
  void AnswerNoUnder(const std::string& launcher) {
    SessionOptions options = Options();
    options.argv = {"/bin/sh", "-c",
                    launcher + " \"$0\"; echo status-$?; read line && echo read-$line", kProgram};
    TerminalSession session(options);
    ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
    session.Send("n");
    ASSERT_TRUE(session.WaitForText(10, "? n", kDeadline)) << session.ScreenText();
    session.Send("\r");
    ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
    ASSERT_TRUE(session.WaitUntil(
        [&] { return session.ScreenText().find("status-0") != std::string::npos; }, kDeadline))
        << session.ScreenText();
    EXPECT_TRUE(session.ModeIsAsAtStart());
    // Its standard input waits for a line again, as the shell left it.
    session.Send("ok\r");
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
    EXPECT_NE(session.ScreenText().find("read-ok"), std::string::npos) << session.ScreenText();
    EXPECT_EQ(game_.Snapshot(), before_);
  }
};

TEST_F(NewSessionTest, SetsidWait) { AnswerNoUnder("setsid -w"); }

TEST_F(NewSessionTest, SuDashCToAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can switch users without a password";
  if (term_test::UnderLauncher()) {
    GTEST_SKIP() << "su's new session under the emulator's launcher script never shows the "
                    "question; the same path is run natively, and by setsid -w";
  }
  // The user may use the folder; the terminal's device is root's, so the
  // tool cannot open it again by its name.
  ASSERT_EQ(chown(game_.Dir().c_str(), kGameUser, kGameUser), 0);
  AnswerNoUnder("su -s /bin/sh nobody -c");
}

}  // namespace
}  // namespace reset_test
