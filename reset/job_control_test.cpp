// SPDX-License-Identifier: MIT
// mrvreset as a job of a real job-control shell on the terminal: started
// in the background, stopped, continued and killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "reset/reset_fixtures.h"

namespace reset_test {
namespace {

// The tool as a job of a real job-control shell on the terminal.
class JobControlTest : public MrvresetTest {
 protected:
  SessionOptions Shell(const char* shell) const {
    SessionOptions options = Options();
    options.argv = {shell, "-i"};
    if (std::string(shell) == "/bin/bash") options.argv.insert(options.argv.begin() + 1, "--norc");
    options.env = {"PS1=ready$ ", "ENV=/dev/null", "HOME=" + game_.Dir().string()};
    return options;
  }
  static bool WaitForScreen(TerminalSession& session, const std::string& text) {
    return session.WaitUntil([&] { return session.ScreenText().find(text) != std::string::npos; },
                             kDeadline);
  }
  // Runs a command line at the prompt and waits for what it prints last
  // (which the typed line itself must not show).
  static bool Run(TerminalSession& session, const std::string& line, const std::string& shows) {
    session.Send(line + "\r");
    return WaitForScreen(session, shows);
  }
  // The shell's prompt on a row below `row`: the job has ended.
  static bool WaitForPromptBelow(TerminalSession& session, int row,
                                 std::chrono::milliseconds deadline = kDeadline) {
    return session.WaitUntil(
        [&] {
          for (int r = row + 1; r <= 25; ++r) {
            if (session.RowText(r).find("ready$") != std::string::npos) return true;
          }
          return false;
        },
        deadline);
  }
  // Presses a key until the tool that asks "Hit any key" has ended and the
  // shell's prompt shows below `row`; keys pressed meanwhile that reached the
  // shell are taken off its line.
  static bool PressUntilThePromptIsBelow(TerminalSession& session, int row) {
    for (int i = 0; i < 40; ++i) {
      session.Send("k");
      if (WaitForPromptBelow(session, row, 250ms)) {
        session.Send("\x15");  // Ctrl-U
        return true;
      }
    }
    return false;
  }
  // The shell's job, once it has started.
  static pid_t Job(TerminalSession& session) {
    pid_t job = -1;
    session.WaitUntil([&] { return (job = term_test::FirstChildOf(session.Pid())) > 0; },
                      kDeadline);
    return job;
  }
  static bool WaitForState(TerminalSession& session, pid_t pid, char state) {
    return session.WaitUntil([&] { return term_test::ProcessState(pid) == state; }, kDeadline);
  }
  // Answers no, lets the tool end, and tells whether the terminal's mode is
  // the one the shell had before it.
  bool AnswerNoAndCompareModes(TerminalSession& session) {
    session.Send("n\r");
    if (!WaitForNotReset(session)) return false;
    // Typed before the shell has its terminal back, a line would be taken
    // in the tool's raw mode (CR not made a line end) and sit there.
    if (!WaitForPromptBelow(session, 12)) return false;
    return Run(session, "stty -g > after.txt; cmp -s before.txt after.txt && echo same-$((6*7))",
               "same-42");
  }
  static std::string WithEscShown(std::string bytes) {
    for (size_t at = bytes.find('\x1b'); at != std::string::npos; at = bytes.find('\x1b', at)) {
      bytes.replace(at, 1, "\\e");
    }
    return bytes;
  }
  std::map<std::string, std::string> Files() const {
    auto files = game_.Snapshot();
    files.erase("before.txt");
    files.erase("after.txt");
    files.erase("stopped.txt");
    return files;
  }
};

TEST_F(JobControlTest, StartedInTheBackgroundItWaitsForTheForeground) {
  for (const char* shell : {"/bin/bash", "/bin/dash"}) {
    SCOPED_TRACE(shell);
    TerminalSession session(Shell(shell));
    ASSERT_TRUE(WaitForScreen(session, "ready$"));
    ASSERT_TRUE(Run(session, "stty -g > before.txt; echo saved-$((1+1))", "saved-2"));
    session.Send(kProgram + " &\r");
    const pid_t job = Job(session);
    ASSERT_GT(job, 0);
    // It needs the keyboard: job control stops it, having asked nothing.
    ASSERT_TRUE(WaitForState(session, job, 'T')) << session.ScreenText();
    ASSERT_TRUE(Run(session, "echo shell-got-$((6*7))", "shell-got-42")) << session.ScreenText();
    EXPECT_EQ(session.ScreenText().find("not found"), std::string::npos) << session.ScreenText();
    EXPECT_EQ(session.Output().find("\x1b[c"), std::string::npos);  // no query from the background
    // Stopped before its question is drawn: the screen is the shell's.
    EXPECT_EQ(session.Output().find("Are you"), std::string::npos) << session.ScreenText();
    session.Send("fg\r");
    ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
    EXPECT_TRUE(AnswerNoAndCompareModes(session)) << session.ScreenText();
    EXPECT_EQ(Files(), before_);
  }
}

// The shells' `kill %1` sends a stopped job SIGTERM, then SIGCONT: the
// termination wins over waiting for the foreground, and the job ends at
// once without a byte to the terminal from the background.
TEST_F(JobControlTest, KillOfTheStoppedBackgroundJobEndsItAtOnce) {
  for (const char* shell : {"/bin/bash", "/bin/zsh"}) {
    SCOPED_TRACE(shell);
    if (access(shell, X_OK) != 0) {
      ADD_FAILURE() << shell << " is not installed (scripts/deps)";
      continue;
    }
    SessionOptions options = Shell(shell);
    if (std::string(shell) == "/bin/zsh") options.argv = {shell, "-f", "-i"};
    TerminalSession session(options);
    ASSERT_TRUE(WaitForScreen(session, "ready$"));
    session.Send(kProgram + " &\r");
    const pid_t job = Job(session);
    ASSERT_GT(job, 0);
    ASSERT_TRUE(WaitForState(session, job, 'T')) << session.ScreenText();
    ASSERT_TRUE(Run(session, "echo stopped-$((6*7))", "stopped-42")) << session.ScreenText();
    const size_t from = session.Output().size();
    session.Send("kill %1\r");
    // Ended by the termination: while the shell has not reaped it yet, its
    // status says so; once reaped, the shell says so before a later prompt.
    char state = 0;
    EXPECT_TRUE(session.WaitUntil(
        [&] {
          state = term_test::ProcessState(job);
          return state == 'Z' || state == '?';
        },
        kDeadline))
        << "still " << state;
    const std::optional<int> status = term_test::ExitStatusOfZombie(job);
    if (status.has_value()) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    } else {
      ASSERT_TRUE(Run(session, "echo after-$((6*7))", "after-42")) << session.ScreenText();
      EXPECT_TRUE(session.WaitUntil(
          [&] { return session.ScreenText().find("erminated") != std::string::npos; }, kDeadline))
          << session.ScreenText();
    }
    // Neither a query, nor the question, nor the tool's modes.
    const std::string after = session.Output().substr(from);
    for (const char* tools : {"\x1b[c", "\x1b[6n", "\x1b[?u", "\x1b[?7l", "Are you", "SURE"}) {
      EXPECT_EQ(after.find(tools), std::string::npos) << WithEscShown(after);
    }
    EXPECT_EQ(Files(), before_);
  }
}

TEST_F(JobControlTest, EveryStopGivesTheTerminalBackAndEveryContinueTakesItOnce) {
  struct Case {
    const char* shell;
    bool stop_first;  // kill -TSTP, then fg; else a lone kill -CONT
  };
  for (const Case& c :
       {Case{"/bin/bash", true}, Case{"/bin/dash", true}, Case{"/bin/dash", false}}) {
    SCOPED_TRACE(std::string(c.shell) + (c.stop_first ? " stop, fg" : " lone continue"));
    SessionOptions options = Shell(c.shell);
    options.kitty_keyboard = true;  // its keyboard mode must be pushed once, popped once
    TerminalSession session(options);
    ASSERT_TRUE(WaitForScreen(session, "ready$"));
    ASSERT_TRUE(Run(session, "stty -g > before.txt; echo saved-$((1+1))", "saved-2"));
    session.Send(kProgram + "\r");
    ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
    session.Send("ab");
    ASSERT_TRUE(session.WaitForText(10, "? ab", kDeadline));
    const pid_t job = Job(session);
    if (c.stop_first) {
      kill(job, SIGTSTP);
      ASSERT_TRUE(WaitForState(session, job, 'T'));
      // What it wrote before stopping may still be on its way.
      EXPECT_TRUE(session.WaitUntil([&] { return session.KittyFlags() == 0; }, kDeadline));
      // The shell has its terminal: what is typed there is its own.
      ASSERT_TRUE(Run(session, "echo back-$((6*7))", "back-42")) << session.ScreenText();
      session.Send("fg\r");
    } else {
      kill(job, SIGCONT);
    }
    // Taken again, and the screen drawn from the model: the typing is there.
    ASSERT_TRUE(session.WaitForText(10, "? ab", kDeadline)) << session.ScreenText();
    ASSERT_TRUE(session.WaitUntil([&] { return session.KittyFlags() != 0; }, kDeadline));
    session.Send("\x7f\x7f");  // raw mode again: the editor takes the keys
    EXPECT_TRUE(AnswerNoAndCompareModes(session)) << session.ScreenText();
    EXPECT_EQ(session.KittyFlags(), 0);
    EXPECT_EQ(Files(), before_);
  }
}

// A stop from the job's terminal: the signal that its Ctrl-Z sends the
// foreground job's process group (in the tool's raw mode Ctrl-Z is a key),
// and the shell's `fg` to go on.
TEST_F(JobControlTest, StopAndContinueGiveTheTerminalBackAndTakeItAgain) {
  for (const char* shell : {"/bin/bash", "/bin/dash"}) {
    SCOPED_TRACE(shell);
    SessionOptions options = Shell(shell);
    options.kitty_keyboard = true;
    TerminalSession session(options);
    ASSERT_TRUE(WaitForScreen(session, "ready$"));
    ASSERT_TRUE(Run(session, "stty -g > before.txt; echo saved-$((1+1))", "saved-2"));
    session.Send(kProgram + "\r");
    ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
    ASSERT_TRUE(session.WaitUntil([&] { return session.KittyFlags() == 27; }, kDeadline));
    session.Send("ab");
    ASSERT_TRUE(session.WaitForText(10, "? ab", kDeadline));
    const pid_t job = Job(session);
    ASSERT_GT(job, 0);
    ASSERT_EQ(kill(-job, SIGTSTP), 0);

    // It stops, and the shell reports it.
    ASSERT_TRUE(WaitForState(session, job, 'T')) << session.ScreenText();
    ASSERT_TRUE(WaitForScreen(session, "Stopped")) << session.ScreenText();
    // The terminal as the tool found it; what it wrote before it stopped
    // may still be on its way.
    EXPECT_TRUE(session.WaitUntil([&] { return session.KittyFlags() == 0; }, kDeadline));
    EXPECT_TRUE(session.Modes().autowrap);
    EXPECT_FALSE(session.Modes().alt_escape);
    EXPECT_TRUE(session.CursorVisible());
    ASSERT_TRUE(Run(session,
                    "stty -g > stopped.txt; cmp -s before.txt stopped.txt && echo stopped-$((6*7))",
                    "stopped-42"))
        << "the mode is not the one the shell had before\n"
        << session.ScreenText();
    // The shell's own lines, on a screen it clears.
    ASSERT_TRUE(Run(session, "printf '\\033[H\\033[2J'; echo shell-$((6*7))", "shell-42"));
    ASSERT_EQ(session.ScreenText().find("Morvandelith"), std::string::npos);

    session.Send("fg\r");
    // Taken again, and the whole screen drawn from the model: the question
    // with its typing, in its colours, and nothing of the shell's.
    ASSERT_TRUE(session.WaitUntil(
        [&] {
          for (int row = 1; row <= 25; ++row) {
            if (row != 10 && session.RowText(row) != std::string(80, ' ')) return false;
          }
          return session.RowText(10).substr(17, 47) ==
                     "Are you SURE you want to reset Morvandelith? ab" &&
                 session.CursorRow() == 10 && session.CursorCol() == 65 && session.CursorVisible();
        },
        kDeadline))
        << session.ScreenText();
    EXPECT_EQ(session.CellAt(10, 18).fg, kYellow);
    EXPECT_EQ(session.CellAt(10, 26).fg, kLightRed);
    EXPECT_TRUE(session.CellAt(10, 26).blink);
    EXPECT_EQ(session.CellAt(10, 64).fg, kYellow);  // the typing
    EXPECT_TRUE(session.WaitUntil([&] { return session.KittyFlags() == 27; }, kDeadline));
    EXPECT_FALSE(session.Modes().autowrap);
    // Line input again, in raw mode: Ctrl-C is its break, behind the typing.
    session.Send("c\x03");
    ASSERT_TRUE(session.WaitForText(10, "? abc*Break*", kDeadline)) << session.ScreenText();
    ASSERT_TRUE(session.WaitForText(11, "Hit any key to return to system", kDeadline))
        << session.ScreenText();
    ASSERT_TRUE(PressUntilThePromptIsBelow(session, 11)) << session.ScreenText();
    EXPECT_TRUE(Run(session,
                    "stty -g > after.txt; cmp -s before.txt after.txt && echo ended-$((6*7))",
                    "ended-42"))
        << session.ScreenText();
    EXPECT_EQ(session.KittyFlags(), 0);
    EXPECT_EQ(Files(), before_);
  }
}

// A stop that comes while the tool waits for its terminal's answers, with
// the answers already there, unread: they must still tell it what to give
// back, and must not be left for the shell to read as typing. The tool is
// held at its questions (the terminal takes no output) while the answers,
// the user's modes, are typed and the stop is sent; the terminal answers
// nothing itself.
TEST_F(JobControlTest, StopWhileTheAnswersAreUnreadStillGivesTheUsersModesBack) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  SessionOptions options = Shell("/bin/bash");
  options.silent = true;
  TerminalSession session(options);
  ASSERT_TRUE(WaitForScreen(session, "ready$"));
  session.Send("/bin/sh -c 'read -r line; exec \"$0\"' " + kProgram + "\r");
  const pid_t job = Job(session);
  ASSERT_GT(job, 0);
  ASSERT_TRUE(session.WaitUntil([&] { return term_test::ProcessState(job) == 'S'; }, kDeadline));
  session.StopOutput(true);
  session.Send("\r");
  ASSERT_TRUE(session.WaitUntil([&] { return term_test::WaitsForRoomToWrite(job); }, kDeadline));
  const std::string answers = "\x1b[?1036;1$y\x1b[?7;2$y\x1bP1$r6 q\x1b\\\x1b[?62;22c";
  session.Send(answers);
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.InputWaiting() == static_cast<int>(answers.size()); }, kDeadline));
  ASSERT_EQ(kill(-job, SIGTSTP), 0);
  session.StopOutput(false);
  ASSERT_TRUE(WaitForState(session, job, 'T')) << session.ScreenText();
  ASSERT_TRUE(WaitForScreen(session, "Stopped")) << session.ScreenText();
  EXPECT_TRUE(session.WaitUntil([&] { return session.Modes() == kUsersModes; }, kDeadline))
      << Describe(session.Modes());
  ASSERT_TRUE(Run(session, "echo shell-$((6*7))", "shell-42"));
  EXPECT_EQ(session.ScreenText().find("1036;1"), std::string::npos) << session.ScreenText();
}

TEST_F(JobControlTest, StopPutsTheTerminalsModesBackAndTheContinueTakesThem) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  SessionOptions options = Shell("/bin/bash");
  options.changed_modes = true;
  TerminalSession session(options);
  ASSERT_TRUE(WaitForScreen(session, "ready$"));
  session.Send(kProgram + "\r");
  ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
  ASSERT_TRUE(session.WaitUntil([&] { return session.Modes().cursor_style == 3; }, kDeadline));
  const pid_t job = Job(session);
  // Stopped once it has the terminal's answers, which tell it what to give back.
  ASSERT_TRUE(session.WaitUntil(
      [&] { return term_test::BlockedIn(job) == term_test::Blocked::kKeys; }, kDeadline));
  kill(job, SIGTSTP);
  ASSERT_TRUE(WaitForState(session, job, 'T'));
  ASSERT_TRUE(session.WaitUntil([&] { return session.Modes() == kUsersModes; }, kDeadline))
      << Describe(session.Modes());
  session.Send("fg\r");
  ASSERT_TRUE(session.WaitUntil([&] { return session.Modes().cursor_style == 3; }, kDeadline));
  session.Send("n\r");
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  ASSERT_TRUE(WaitForPromptBelow(session, 12));  // the tool has ended
  EXPECT_EQ(session.Modes(), kUsersModes) << Describe(session.Modes());
}

}  // namespace
}  // namespace reset_test
