// SPDX-License-Identifier: MIT
// mrvreset with its standard handles elsewhere than the terminal: answers
// from a pipe, output to a file or a pipe, handles closed or too few.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>

#include "reset/reset_fixtures.h"

namespace reset_test {
namespace {

TEST_F(MrvresetTest, ScreenIsUpBeforeWaitingOnAPipe) {
  SessionOptions options = Options();
  // The shell hands the tool a pipe as standard input that stays empty for a second before it gets
  // "n" and Enter, so the question must be drawn before the tool blocks reading it.
  options.argv = {"/bin/sh", "-c", "(sleep 1; printf 'n\\r') | \"$0\"", kProgram};
  TerminalSession session(options);
  // The question shows while the pipe has nothing yet.
  ASSERT_TRUE(session.WaitForText(10, "reset Morvandelith? ", kDeadline)) << session.ScreenText();
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
}

TEST_F(MrvresetTest, BreakWithOutputRedirectedGoesToTheFileAndAsksNothing) {
  SessionOptions options = Options();
  // Only standard output goes to out.txt; input and the screen stay on the pseudo-terminal.
  options.stdout_path = (game_.Dir() / "out.txt").string();
  TerminalSession session(options);
  // The typing is echoed on the screen, where the question's cursor stands.
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        // Row 10, column 61 is where the question leaves the cursor, so once it is visible there
        // the tool is waiting for the answer.
        return session.CursorVisible() && session.CursorRow() == 10 && session.CursorCol() == 61;
      },
      kDeadline));
  // Ctrl-C after "ab" breaks out of the question; the run still ends with status 0 and no "Hit any
  // key" pause.
  session.Send("ab\x03");
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const std::string out = morv::FileContents((game_.Dir() / "out.txt").string());
  // The last 9 bytes of the file are the prompt's "? " and "*Break*", with no "ab" between them.
  EXPECT_EQ(out.substr(out.size() - 9), "? *Break*") << out;  // the typing was on the screen only
  EXPECT_EQ(session.ScreenText().find("Hit any key"), std::string::npos);
}

TEST_F(MrvresetTest, AnswersFromAPipe) {
  SessionOptions options = Options();
  // "x" is not an answer, so the question is asked again; the line " n" that follows answers no
  // and leaves every game file as it was.
  options.argv = {"/bin/sh", "-c", "printf 'x\\r\\n n\\r' | \"$0\"", kProgram};
  TerminalSession session(options);
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(game_.Snapshot(), before_);
}

TEST_F(MrvresetTest, RedirectedOutputTakesPromptsAnswersAndRedoFromStart) {
  SessionOptions options = Options();
  // "x" repeats the question, " y," gets "Redo from start" and a "? " prompt, and "n" ends it;
  // with output redirected, each answer is written to the file after its prompt, ending in CR LF.
  options.argv = {"/bin/sh", "-c", "printf 'x\\r y,\\rn\\r' | \"$0\" > out.txt", kProgram};
  TerminalSession session(options);
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const std::string question =
      std::string(17, ' ') + "Are you\r\nSURE\r\nyou want to reset Morvandelith? ";
  const std::string expected = question + "x\r\n" + question +
                               " y,\r\n\r\nRedo from start\r\n? n\r\n" + std::string(22, ' ') +
                               "Morvandelith! has NOT been reset!\r\n\r\n" + std::string(23, ' ') +
                               "Current game is still intact...\r\n";
  EXPECT_EQ(morv::FileContents((game_.Dir() / "out.txt").string()), expected);
  // The terminal saw the screen cleared, but no typing echoed on it.
  EXPECT_EQ(session.ScreenText().find_first_not_of("\n "), std::string::npos)
      << session.ScreenText();
}

TEST_F(MrvresetTest, EmptyPipeIsInputPastEndOfFile) {
  SessionOptions options = Options();
  // The pipe closes before Enter, so reading the answer runs past end of file and the tool ends
  // with status 62.
  options.argv = {"/bin/sh", "-c", "printf 'n' | \"$0\"", kProgram};  // no Enter
  TerminalSession session(options);
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 62);
  EXPECT_NE(
      session.ScreenText().find("Input past end of file in module MRVRESET at address 0001:000C"),
      std::string::npos)
      << session.ScreenText();
  EXPECT_EQ(session.ScreenText().find("Hit any key"), std::string::npos);
  EXPECT_EQ(game_.Snapshot(), before_);
}

TEST_F(MrvresetTest, ClosedStandardHandlesAndTooFewHandlesEndWithoutHanging) {
  // Each case gives shell redirections, a limit on open handles (0 for none), the expected exit
  // status and a report to find on the screen.
  const struct {
    const char* redirections;
    rlim_t handles;
    int status;
    const char* report;
  } cases[] = {
      // Standard input is then an empty file: no answer can come.
      {"<&-", 0, 62, "Input past end of file in module MRVRESET at address 0001:000C"},
      {"<&- >&-", 0, 62, ""},
      {"", 5, 67, "Too many files in module MRVRESET at address 0001:0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirections);
    SessionOptions options = Options();
    // exec makes the redirections apply to the tool itself rather than to a shell around it.
    options.argv = {"/bin/sh", "-c", std::string("exec \"$0\" ") + c.redirections, kProgram};
    if (c.handles != 0) options.rlimits = {{RLIMIT_NOFILE, c.handles}};
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check needs handles of its own
    TerminalSession session(options);
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), c.status) << session.ScreenText();
    EXPECT_NE(session.ScreenText().find(c.report), std::string::npos) << session.ScreenText();
    EXPECT_TRUE(session.ModeIsAsAtStart());
    EXPECT_EQ(game_.Snapshot(), before_);
  }
}

TEST_F(MrvresetTest, QuestionReachesAPipeBeforeTheWaitForTheAnswer) {
  SessionOptions options = Options();
  // tee copies the tool's output into out.txt as it arrives, so the file shows what has reached
  // the pipe.
  options.argv = {"/bin/sh", "-c", "\"$0\" | tee out.txt > /dev/null", kProgram};
  TerminalSession session(options);
  const std::string question = "you want to reset Morvandelith? ";
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        return morv::FileContents((game_.Dir() / "out.txt").string()).find(question) !=
               std::string::npos;
      },
      kDeadline))
      << "the question is still held back";
  session.Send("x\r");  // asked again: that question reaches the pipe too
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        const std::string out = morv::FileContents((game_.Dir() / "out.txt").string());
        // The question has been written twice once its first and last positions in the file
        // differ.
        return out.find(question) != out.rfind(question);
      },
      kDeadline));
  session.Send("n\r");
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  auto expected = before_;
  // out.txt is the only file this run adds to the folder; its contents are taken as they are.
  expected["out.txt"] = morv::FileContents((game_.Dir() / "out.txt").string());
  EXPECT_EQ(game_.Snapshot(), expected);
}

TEST_F(MrvresetTest, ReaderOfStandardOutputGoneEndsItQuietly) {
  const auto result = term_test::RunHeadless({kProgram}, game_.Dir().string(), {}, kDeadline,
                                             /*stdout_reader_gone=*/true);
  // With no reader on its standard output, the tool is ended by SIGPIPE and writes nothing to
  // standard error.
  ASSERT_TRUE(WIFSIGNALED(result.status));
  EXPECT_EQ(WTERMSIG(result.status), SIGPIPE);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(game_.Snapshot(), before_);
}

}  // namespace
}  // namespace reset_test
