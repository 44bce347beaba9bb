// SPDX-License-Identifier: MIT
#include "terminal_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "testing/test_files.h"

namespace term_test {
namespace {

using std::chrono::milliseconds;
// Waits end well before this unless something is stuck.
constexpr milliseconds kDeadline{10000};

SessionOptions Shell(const std::string& script) {
  SessionOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

std::string TrimRight(std::string text) {
  // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

using morv::ScratchFolder;

TEST(TerminalSessionScreen, ReportsTextColoursAndAttributesPerCell) {
  // A C (96) gives the bright foreground 14, 44 the blue background 4. "0;5" resets then sets
  // blink, and "0;1;7" resets then sets bold and reverse.
  TerminalSession s(Shell(R"sh(printf 'A\033[96mB\033[44mC\033[0;5mD\033[0;1;7mE\033[0m中F')sh"));
  ASSERT_EQ(ExitCode(s.WaitExit(kDeadline)), 0);

  // The wide character fills two columns, so 80 columns hold 81 bytes.
  EXPECT_EQ(s.RowText(1), "ABCDE中F" + std::string(72, ' '));
  const Cell plain = s.CellAt(1, 1);
  EXPECT_EQ(plain.fg, kDefaultColor);
  EXPECT_EQ(plain.bg, kDefaultColor);
  EXPECT_FALSE(plain.blink);
  const Cell bright = s.CellAt(1, 2);
  EXPECT_EQ(bright.fg, 14);
  EXPECT_EQ(bright.bg, kDefaultColor);
  const Cell on_blue = s.CellAt(1, 3);
  EXPECT_EQ(on_blue.fg, 14);
  EXPECT_EQ(on_blue.bg, 4);
  const Cell blinking = s.CellAt(1, 4);
  EXPECT_TRUE(blinking.blink);
  EXPECT_EQ(blinking.fg, kDefaultColor);
  EXPECT_EQ(blinking.bg, kDefaultColor);
  const Cell bold_reverse = s.CellAt(1, 5);
  EXPECT_TRUE(bold_reverse.bold);
  EXPECT_TRUE(bold_reverse.reverse);
  EXPECT_FALSE(bold_reverse.blink);
  EXPECT_EQ(s.CellAt(1, 6).text, "中");
  // The second column of the wide character holds no text of its own.
  EXPECT_EQ(s.CellAt(1, 7).text, "");
  EXPECT_EQ(s.CellAt(1, 8).text, "F");
  EXPECT_EQ(s.CellAt(2, 1).text, " ");
  // Row 26 lies beyond the default screen.
  EXPECT_THROW(s.CellAt(26, 1), std::out_of_range);
}

TEST(TerminalSessionScreen, TracksCursorPositionAndVisibility) {
  // The read keeps the process alive, so the cursor stays hidden until Enter is sent.
  TerminalSession s(Shell(R"sh(printf '\033[?25l\033[5;10Hxy'; read line; printf '\033[?25h')sh"));
  ASSERT_TRUE(s.WaitForText(5, "xy", kDeadline)) << s.ScreenText();
  EXPECT_FALSE(s.CursorVisible());
  EXPECT_EQ(s.CursorRow(), 5);
  // The cursor goes to column 10, and writing "xy" moves it to column 12.
  EXPECT_EQ(s.CursorCol(), 12);

  s.Send("\r");
  EXPECT_TRUE(s.WaitUntil([&] { return s.CursorVisible(); }, kDeadline));
}

TEST(TerminalSessionScreen, WaitStopsAtDeadlineOrWhenThePtyHangsUp) {
  using Clock = std::chrono::steady_clock;
  TerminalSession idle(Shell("printf waiting; exec cat"));
  ASSERT_TRUE(idle.WaitForText(1, "waiting", kDeadline));
  const Clock::time_point start = Clock::now();
  // The text never appears, so the wait must run its full 200 ms before failing.
  EXPECT_FALSE(idle.WaitForText(1, "never", milliseconds(200)));
  EXPECT_GE(Clock::now() - start, milliseconds(200));

  // Once the pty has hung up neither waiting nor typing can make progress,
  // so both must return at once: a wait that ran out its clock instead
  // would outlast the test's own time limit.
  TerminalSession done(Shell("printf finished"));
  // The child has finished, so OutputEnded ends the wait long before the hour.
  EXPECT_FALSE(done.WaitForText(1, "never", std::chrono::hours(1)));
  EXPECT_NO_THROW(done.Send("ignored"));
  EXPECT_EQ(TrimRight(done.RowText(1)), "finished");
}

TEST(TerminalSessionProcess, TellsWhatAProcessIsBlockedInAndWhatItHasNotRead) {
  if (UnderLauncher()) {
    GTEST_SKIP() << "this test program runs under MORV_TOOL_LAUNCHER too: it knows the target's "
                    "system call numbers, while /proc/PID/syscall shows the build machine's";
  }
  TerminalSession s(Shell("printf go; exec sleep 30"));
  ASSERT_TRUE(s.WaitForText(1, "go", kDeadline));
  // sleep 30 blocks in a wait that has a time limit.
  ASSERT_TRUE(s.WaitUntil([&] { return BlockedIn(s.Pid()) == Blocked::kTimeLimit; }, kDeadline));
  const std::optional<std::chrono::microseconds> limit = TimeLimitOfWait(s.Pid());
  ASSERT_TRUE(limit.has_value());
  // The limit as the process passed it, not as much as is left of it.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*limit).count(), 30);
  EXPECT_FALSE(WaitsForRoomToWrite(s.Pid()));

  // In this mode a line counts once it is complete.
  s.Send("abc\r");
  // ICRNL turns "\r" into "\n", so the complete line "abc\n" is 4 bytes.
  EXPECT_TRUE(s.WaitUntil([&] { return s.InputWaiting() == 4; }, kDeadline));

  TerminalSession reader(
      Shell("printf go; dd bs=1 count=2 of=/dev/null 2>/dev/null; printf read; exec sleep 30"));
  ASSERT_TRUE(reader.WaitForText(1, "go", kDeadline));
  pid_t dd = -1;
  ASSERT_TRUE(reader.WaitUntil(
      [&] { return (dd = FirstChildOf(reader.Pid())) > 0 && ProcessState(dd) == 'S'; }, kDeadline));
  EXPECT_FALSE(TimeLimitOfWait(dd).has_value());  // a read waits without one
  reader.Send("abc\r");
  ASSERT_TRUE(reader.WaitForText(2, "read", kDeadline)) << reader.ScreenText();
  // dd reads two single bytes of "abc\n", leaving "c\n".
  EXPECT_EQ(reader.InputWaiting(), 2);  // what dd left of the line
}

TEST(TerminalSessionIo, DeliversSentKeysThroughTheLineDiscipline) {
  TerminalSession s(Shell(R"sh(printf ready; read line; printf '\ngot[%s]' "$line")sh"));
  ASSERT_TRUE(s.WaitForText(1, "ready", kDeadline));
  s.Send("hello\r");
  ASSERT_EQ(ExitCode(s.WaitExit(kDeadline)), 0) << s.ScreenText();
  // The tty echoes the keys; ICRNL turns Enter into the newline read wants.
  EXPECT_EQ(TrimRight(s.RowText(1)), "readyhello");
  // The echoed Enter moves to row 2, and the script's own '\n' moves to row 3.
  EXPECT_EQ(TrimRight(s.RowText(3)), "got[hello]");
}

TEST(TerminalSessionIo, AnswersCursorPositionQueryAfterPreload) {
  SessionOptions options = Shell(R"sh(stty raw -echo
printf '\033[6n'
r=''
while c=$(dd bs=1 count=1 2>/dev/null) && [ -n "$c" ]; do
  r="$r$c"
  [ "$c" = R ] && break
done
stty -raw echo
printf '\r\nreply=%s' "${r#?}")sh");
  // After the preload the cursor is at row 2, column 4, so the query's answer is ESC "[2;4R". The
  // script drops the ESC with ${r#?} and reads raw without echo, so the answer is not shown twice.
  options.preload = "$ run\r\nabc";
  TerminalSession s(options);
  ASSERT_EQ(ExitCode(s.WaitExit(kDeadline)), 0) << s.ScreenText();
  EXPECT_EQ(TrimRight(s.RowText(1)), "$ run");
  EXPECT_EQ(TrimRight(s.RowText(2)), "abc");
  EXPECT_EQ(TrimRight(s.RowText(3)), "reply=[2;4R");
  // Output must begin with the child's query, so no preload bytes are in it.
  EXPECT_EQ(s.Output().rfind("\033[6n", 0), 0u) << "preload leaked into Output";
}

TEST(TerminalSessionIo, RedirectsStdinAndStdoutToFiles) {
  const ScratchFolder dir(ScratchFolder::Enter::kNo);
  dir.Put("in", "from-file\n");
  dir.Put("out", "stale content that must be truncated\n");
  SessionOptions options = Shell(R"sh(read x; printf 'out:%s\n' "$x"; )sh"
                                 R"sh([ -t 0 ] || printf 'stdin-not-tty' >&2)sh");
  options.stdin_path = dir.Path("in");
  options.stdout_path = dir.Path("out");
  TerminalSession s(options);
  ASSERT_EQ(ExitCode(s.WaitExit(kDeadline)), 0);
  // Writing to the file truncated its old content.
  EXPECT_EQ(dir.Read("out"), "out:from-file\n");
  // Only stderr still goes to the tty. The test fails because stdin is a file.
  EXPECT_EQ(s.Output(), "stdin-not-tty");
}

TEST(TerminalSessionProcess, StartsChildWithSizeDirectoryEnvironmentAndLimits) {
  const ScratchFolder dir(ScratchFolder::Enter::kNo);
  // As pwd shows it, with no link on the way.
  const std::string where = std::filesystem::canonical(dir.path()).string();
  SessionOptions options = Shell(R"sh(printf '%s|%s|%s|%s|%s|%s|' "$(stty size)" "$(pwd)" )sh"
                                 R"sh("$TERM" "$FOO" "$(ulimit -n)" )sh"
                                 R"sh("$( (exec 3</dev/tty) && echo tty)"; )sh"
                                 R"sh(ls /proc/self/fd | tr '\n' ' ')sh");
  options.rows = 10;
  options.cols = 60;
  options.cwd = where;
  options.env = {"FOO=bar"};
  options.rlimits = {{RLIMIT_NOFILE, 64}};
  TerminalSession s(options);
  ASSERT_EQ(ExitCode(s.WaitExit(kDeadline)), 0) << s.Output();
  // ls sees only the standard streams and its own directory handle: neither
  // the master nor the parent's copy of the slave leaks into the child.
  EXPECT_EQ(s.Output(), "10 60|" + where + "|xterm-256color|bar|64|tty|0 1 2 3 ");
  // Rows keep trailing blanks, so a row's length is the column count.
  EXPECT_EQ(s.RowText(10).size(), 60u);
}

TEST(TerminalSessionProcess, ReportsExitStatusAndSignals) {
  TerminalSession exits(Shell("exit 7"));
  EXPECT_EQ(ExitCode(exits.WaitExit(kDeadline)), 7);

  TerminalSession waits(Shell("printf go; exec cat"));
  ASSERT_TRUE(waits.WaitForText(1, "go", kDeadline));
  // cat still runs, so a 50 ms wait times out.
  EXPECT_FALSE(waits.WaitExit(milliseconds(50)).has_value());
  waits.Signal(SIGTERM);
  const std::optional<int> status = waits.WaitExit(kDeadline);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

TEST(TerminalSessionProcess, WaitExitKeepsOutputWrittenRightBeforeExit) {
  // Far more than the pty buffers, so the last chunk is still in flight when
  // the child is already gone.
  TerminalSession s(Shell("seq 1 5000"));
  ASSERT_EQ(ExitCode(s.WaitExit(kDeadline)), 0);
  std::string expected;
  // ONLCR turns each newline into "\r\n".
  for (int i = 1; i <= 5000; ++i) expected += std::to_string(i) + "\r\n";
  EXPECT_EQ(s.Output().size(), expected.size());
  EXPECT_TRUE(s.Output() == expected);
  // After scrolling, the last of the 24 rows shows the final number.
  EXPECT_EQ(TrimRight(s.RowText(24)), "5000");
}

TEST(TerminalSessionProcess, ThrowsWhenProgramCannotStart) {
  SessionOptions options;
  options.argv = {"/nonexistent/program"};
  // The failure to start the program surfaces from the constructor as an exception.
  EXPECT_THROW(TerminalSession{options}, std::system_error);
}

TEST(RunHeadlessTest, HasNoControllingTerminal) {
  const HeadlessResult result =
      RunHeadless({"/bin/sh", "-c", "exec 3</dev/tty"}, "", {}, kDeadline);
  EXPECT_FALSE(result.timed_out);
  ASSERT_TRUE(WIFEXITED(result.status));
  EXPECT_NE(WEXITSTATUS(result.status), 0);
  EXPECT_NE(result.stderr_bytes, "");
}

TEST(RunHeadlessTest, CapturesStreamsStatusAndEnvironment) {
  const HeadlessResult result =
      RunHeadless({"/bin/sh", "-c",
                   R"sh(printf '%s|%s|%s' "${TERM-unset}" "$FOO" "$(pwd)"; )sh"
                   R"sh(printf err >&2; exit 3)sh"},
                  "/", {"FOO=bar"}, kDeadline);
  EXPECT_FALSE(result.timed_out);
  ASSERT_TRUE(WIFEXITED(result.status));
  EXPECT_EQ(WEXITSTATUS(result.status), 3);
  // TERM is not set for headless runs, and "/" becomes the working folder.
  EXPECT_EQ(result.stdout_bytes, "unset|bar|/");
  EXPECT_EQ(result.stderr_bytes, "err");
}

TEST(RunHeadlessTest, KillsProgramAtDeadline) {
  const HeadlessResult result =
      RunHeadless({"/usr/bin/tail", "-f", "/dev/null"}, "", {}, milliseconds(200));
  EXPECT_TRUE(result.timed_out);
  ASSERT_TRUE(WIFSIGNALED(result.status));
  EXPECT_EQ(WTERMSIG(result.status), SIGKILL);
}

// MORV_TOOL_LAUNCHER set for the scope, as ctest sets it in a cross build;
// what it was is put back at the end.
class LauncherSetTo {
 public:
  explicit LauncherSetTo(const char* launcher) {
    // saved_ is only filled when the variable exists, so an empty value and an unset one are put
    // back differently.
    if (const char* value = std::getenv("MORV_TOOL_LAUNCHER")) saved_ = value;
    setenv("MORV_TOOL_LAUNCHER", launcher, 1);
  }
  ~LauncherSetTo() {
    if (saved_) {
      setenv("MORV_TOOL_LAUNCHER", saved_->c_str(), 1);
    } else {
      unsetenv("MORV_TOOL_LAUNCHER");
    }
  }
  LauncherSetTo(const LauncherSetTo&) = delete;
  LauncherSetTo& operator=(const LauncherSetTo&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(LaunchedTest, StartsTheProgramThroughTheLauncherWithItsArguments) {
  const ScratchFolder dir(ScratchFolder::Enter::kNo);
  // A name the launch script must quote.
  const std::string program = dir.Path("it's a program");
  // The link's name holds a quote and blanks, which the launch script must quote.
  std::filesystem::create_symlink("/bin/sh", program);
  const std::string script = R"sh(printf '%s|%s|%s|%s' "$LAUNCHED" "$0" "$1" "$#"; exit 4)sh";
  // Two blanks between the words must still split into separate words.
  const LauncherSetTo launcher("/usr/bin/env  LAUNCHED=yes");  // blanks between words
  const std::string launched = Launched(program);
  EXPECT_NE(launched, program);
  const HeadlessResult result =
      RunHeadless({launched, "-c", script, "zero", "one two"}, "", {}, kDeadline);
  EXPECT_EQ(ExitCode(result.status), 4) << result.stderr_bytes;
  // sh -c takes "zero" as $0, and "one two" stays a single argument, so $# is 1.
  EXPECT_EQ(result.stdout_bytes, "yes|zero|one two|1");
}

TEST(LaunchedTest, WithoutALauncherIsTheProgramItself) {
  // An empty launcher and one of only blanks both count as none.
  for (const char* launcher : {"", "  "}) {
    const LauncherSetTo set(launcher);
    EXPECT_FALSE(UnderLauncher());
    EXPECT_EQ(Launched("/bin/true"), "/bin/true");
  }
}

}  // namespace
}  // namespace term_test
