// SPDX-License-Identifier: MIT
// mrvreset's confirmation as the operator meets it, on a pseudo-terminal
// read by a real terminal emulator, with keys sent as a terminal sends them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/terminal_session.h"
#include "testing/terminfo_entry.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using term_test::ExitCode;
using term_test::PressUntilExit;
using term_test::SessionOptions;
using term_test::TerminalSession;

const std::string kProgram = term_test::Launched(MRVRESET_PATH);
constexpr auto kDeadline = 10s;

// A user's modes as a terminal reports them: Alt as ESC on, autowrap off, a
// steady bar cursor. The run changes all three; every end puts them back.
const term_test::BorrowedModes kUsersModes{true, false, 6};

// ANSI palette indexes.
constexpr int kYellow = 11;
constexpr int kLightRed = 9;
constexpr int kLightMagenta = 13;

// Keys as xterm sends them.
const std::string kLeft = "\x1b[D";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kInsert = "\x1b[2~";
const std::string kDelete = "\x1b[3~";
const std::string kCtrlEnd = "\x1b[1;5F";
const std::string kCtrlLeft = "\x1b[1;5D";

class MrvresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mrvreset_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // A game in progress, plus files that are not the game's.
    const std::map<std::string, std::string> files = {
        {"scores.dat", "alice 100\r\nbob 90\r\n"},
        {"morv.bul", "bulletin\r\n"},
        {"morv.blt", "blt\r\n"},
        {"morvg.blt", "g\r\n"},
        {"success.dat", "3 2\r\n"},
        {"status.dat", "running\r\n"},
        {"today.dat", "** LIST OF TODAY'S USERS IN MORVANDELITH **\r\nalice\r\n"},
        {"extra.bul", "x"},
        {"notes.txt", "keep"}};
    for (const auto& [name, text] : files) std::ofstream(dir_ / name, std::ios::binary) << text;
    before_ = Snapshot();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // Reading a FIFO would wait for a writer.
      files[entry.path().filename().string()] =
          entry.is_fifo() ? "<fifo>" : term_test::ReadFile(entry.path().string());
    }
    return files;
  }
  SessionOptions Options() const {
    SessionOptions options;
    options.argv = {kProgram};
    options.cwd = dir_.string();
    return options;
  }
  static bool WaitForQuestion(TerminalSession& session) {
    return session.WaitUntil(
        [&] {
          return session.RowText(10).substr(17, 45) ==
                     "Are you SURE you want to reset Morvandelith? " &&
                 session.CursorVisible() && session.CursorRow() == 10 && session.CursorCol() == 63;
        },
        kDeadline);
  }
  static bool WaitForNotReset(TerminalSession& session) {
    return session.WaitForText(10, "Morvandelith! has NOT been reset!", kDeadline) &&
           session.WaitForText(12, "Current game is still intact...", kDeadline);
  }
  fs::path dir_;
  std::map<std::string, std::string> before_;
};

TEST_F(MrvresetTest, QuestionScreenThenNotResetScreen) {
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
  const struct {
    int first, last, fg;
    bool blink;
  } parts[] = {{18, 24, kYellow, false},
               {26, 29, kLightRed, true},
               {31, 60, kYellow, false},
               {61, 61, kYellow, false}};
  for (const auto& part : parts) {
    for (int col : {part.first, part.last}) {
      const term_test::Cell cell = session.CellAt(10, col);
      EXPECT_EQ(cell.fg, part.fg) << col;
      EXPECT_EQ(cell.bg, 0) << col;  // black
      EXPECT_EQ(cell.blink, part.blink) << col;
    }
  }
  for (int row : {1, 9, 11, 25}) EXPECT_EQ(session.RowText(row), std::string(80, ' '));

  session.Send("n");
  ASSERT_TRUE(session.WaitForText(10, "? n", kDeadline));
  EXPECT_EQ(session.CellAt(10, 63).fg, kYellow);  // the echo in the colours in force
  session.Send("\r");
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(session.RowText(10).find("Morvandelith!"), 22u);
  EXPECT_EQ(session.CellAt(10, 23).fg, kLightMagenta);
  EXPECT_TRUE(session.CellAt(10, 55).blink);
  EXPECT_EQ(session.RowText(11), std::string(80, ' '));
  EXPECT_EQ(session.RowText(12).find("Current"), 23u);
  EXPECT_EQ(session.CellAt(12, 24).fg, kYellow);
  EXPECT_FALSE(session.CellAt(12, 24).blink);
  EXPECT_EQ(session.CursorRow(), 13);
  EXPECT_EQ(session.CursorCol(), 1);
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_EQ(Snapshot(), before_);
}

TEST_F(MrvresetTest, AnswersThatMeanNoAndAnswersThatAskAgain) {
  const struct {
    const char* keys;
    int questions;  // how often the question is asked in all
  } cases[] = {
      {"n\r", 1},    {"N\r", 1},      {" n \r", 1}, {"\"n\"\r", 1},
      {"x\rn\r", 2}, {"YES\rn\r", 2}, {"\rn\r", 2}, {"no\r\r9\rN\r", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    TerminalSession session(Options());
    std::string keys = c.keys;
    for (int question = 1; question <= c.questions; ++question) {
      ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
      const size_t end = keys.find('\r');
      session.Send(keys.substr(0, end + 1));
      keys.erase(0, end + 1);
      // Asked again: the screen is cleared and the question drawn anew.
      if (question < c.questions) {
        ASSERT_TRUE(session.WaitUntil(
            [&] { return session.RowText(11).find_first_not_of(' ') == std::string::npos; },
            kDeadline));
      }
    }
    ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
    EXPECT_EQ(Snapshot(), before_);
  }
}

TEST_F(MrvresetTest, TwoValuesAreRefusedWithRedoFromStart) {
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session));
  session.Send("y,\r");
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.CursorRow() == 13 && session.CursorCol() == 3; }, kDeadline))
      << session.ScreenText();
  EXPECT_EQ(session.RowText(10).substr(60, 4), "? y,");
  EXPECT_EQ(session.RowText(11), std::string(80, ' '));
  EXPECT_EQ(session.RowText(12).substr(0, 16), "Redo from start ");
  EXPECT_EQ(session.RowText(13).substr(0, 3), "?  ");
  session.Send("n\r");
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
}

TEST_F(MrvresetTest, EditingKeysChangeTheAnswer) {
  const std::string cases[] = {
      "y" + kLeft + "n\r",               // overwrite after moving left
      "yes" + kHome + kCtrlEnd + "n\r",  // Ctrl-End deletes to the end
      "nyy" + kLeft + kLeft + kDelete + kDelete + "\r",
      "xx n" + kCtrlLeft +
          "\x08\x08"
          "\x7f\r",                                // Backspace at 0 deletes under the cursor
      "n" + kHome + kInsert + "  " + kEnd + "\r",  // insert blanks before it
  };
  for (const std::string& keys : cases) {
    SCOPED_TRACE(keys);
    TerminalSession session(Options());
    ASSERT_TRUE(WaitForQuestion(session));
    session.Send(keys);
    ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  }
}

// st sends its usual sequences for Delete, Insert and Ctrl-End only in the
// keys' application mode, which its terminfo entry's smkx turns on: the
// tool turns it on when it takes the terminal and off when it gives it
// back, and reads the keys as the entry and the tables say.
TEST_F(MrvresetTest, KeypadModeOfTheTerminfoEntryIsTakenAndGivenBack) {
  const std::string smkx = "\x1b[?1h\x1b=";
  const std::string rmkx = "\x1b[?1l\x1b>";
  const std::string cases[] = {
      "ny" + kLeft + kDelete + "\r",              // Delete
      "n" + kHome + kInsert + " " + kEnd + "\r",  // Insert: " n"
      "nyy" + kLeft + kLeft + kCtrlEnd + "\r",    // Ctrl-End
      "n\x1bOM",                                  // the keypad's Enter
  };
  for (const std::string& keys : cases) {
    SCOPED_TRACE(keys);
    SessionOptions options = Options();
    options.env = {"TERM=st-256color"};
    TerminalSession session(options);
    ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
    session.Send(keys);
    ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
    const std::string& out = session.Output();
    ASSERT_NE(out.find(smkx), std::string::npos);
    EXPECT_LT(out.find(smkx), out.find("Are you SURE"));
    EXPECT_GT(out.rfind(rmkx), out.rfind(smkx));
    EXPECT_GT(out.rfind(rmkx), out.find("Current game is still intact"));
  }
}

// A terminal the built-in tables do not know, whose entry has no smkx: its
// keys work as its entry says, and no keypad mode is sent.
TEST_F(MrvresetTest, KeysOfAnEntryWithoutKeypadModeAreReadAsItSays) {
  const fs::path folder = fs::temp_directory_path() / ("terminfo." + std::to_string(getpid()));
  ASSERT_TRUE(
      term_test::CompileTerminfoEntry("morv-odd-term|a terminal the tables do not know,\n"
                                      "\tam, colors#8, cols#80, lines#25,\n"
                                      "\tclear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH,\n"
                                      "\tkdch1=\\E[99z, kcub1=\\E[98z,\n",
                                      folder));
  SessionOptions options = Options();
  options.env = {"TERM=morv-odd-term", "TERMINFO=" + folder.string()};
  TerminalSession session(options);
  ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
  session.Send("ny\x1b[98z\x1b[99z\r");  // Left, then Delete: "n"
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(session.Output().find("\x1b="), std::string::npos);
  EXPECT_EQ(session.Output().find("\x1b[?1h"), std::string::npos);
  fs::remove_all(folder);
}

// An answer typed before the tool has the terminal (a paste, a fast typist)
// went through the shell's mode, which turned its Enter into LF: still an
// Enter. Here sh reads the first line and the tool finds "n" LF queued.
TEST_F(MrvresetTest, AnswerTypedBeforeTheToolStartedIsTaken) {
  SessionOptions options = Options();
  options.argv = {"/bin/sh", "-c", "read -r line; exec \"$0\"", kProgram};
  TerminalSession session(options);
  session.Send("go\rn\r");
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
}

// A terminal's late answers in control strings, each ended as terminals end
// them, are no typing: no beep, and nothing of them in the answer.
TEST_F(MrvresetTest, LateControlStringAnswersAreNoTyping) {
  const std::string answers[] = {
      "\x1b]11;rgb:0000/0000/0000\x1b\\",  // OSC 11, the background colour, ST
      "\x1b]11;rgb:0000/0000/0000\a",      // the same ended by BEL
      "\x1b_Gi=31;OK\x1b\\",               // a graphics reply (APC)
      "\x1bP1+r6b646368=1b5b337e\x1b\\",   // XTGETTCAP (DCS)
  };
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer.substr(1));
    TerminalSession session(Options());
    ASSERT_TRUE(WaitForQuestion(session));
    const size_t written = session.Output().size();
    session.Send(answer + "n");
    ASSERT_TRUE(session.WaitForText(10, "Morvandelith? n ", kDeadline)) << session.ScreenText();
    EXPECT_EQ(session.RowText(10).substr(62), "n" + std::string(17, ' '));
    EXPECT_EQ(session.Output().find('\a', written), std::string::npos);
    session.Send("\r");
    ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  }
}

TEST_F(MrvresetTest, KeyLabelsGoWithTheProgram) {
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session));
  session.Send("\x14");  // Ctrl-T
  ASSERT_TRUE(session.WaitForText(25, "1       2       3", kDeadline)) << session.ScreenText();
  EXPECT_EQ(session.RowText(25).substr(72, 3), "10 ");
  session.Send("n\r");
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(session.RowText(25), std::string(80, ' '));
}

TEST_F(MrvresetTest, ScreenIsUpBeforeWaitingOnAPipe) {
  SessionOptions options = Options();
  options.argv = {"/bin/sh", "-c", "(sleep 1; printf 'n\\r') | \"$0\"", kProgram};
  TerminalSession session(options);
  // The question shows while the pipe has nothing yet.
  ASSERT_TRUE(session.WaitForText(10, "reset Morvandelith? ", kDeadline)) << session.ScreenText();
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
}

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
    EXPECT_EQ(Snapshot(), before_);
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
  ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
  AnswerNoUnder("su -s /bin/sh nobody -c");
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

TEST_F(MrvresetTest, LoneEscErasesAWrappedLine) {
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session));
  session.Send(std::string(30, 'q'));
  ASSERT_TRUE(session.WaitForText(11, std::string(12, 'q'), kDeadline));
  session.Send("\x1b");  // nothing follows: the Esc key, not a sequence
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.CursorRow() == 10 && session.CursorCol() == 63; }, kDeadline));
  EXPECT_EQ(session.RowText(10).substr(62), std::string(18, ' '));
  EXPECT_EQ(session.RowText(11), std::string(80, ' '));
  session.Send("n\r");
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
}

TEST_F(MrvresetTest, CursorLeavesTheRightEdgeAfterEighteenCharacters) {
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session));
  session.Send(std::string(18, 'a'));
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.CursorRow() == 11 && session.CursorCol() == 1; }, kDeadline));
  EXPECT_EQ(session.RowText(10).substr(62), std::string(18, 'a'));
  session.Send("b");
  ASSERT_TRUE(session.WaitForText(11, "b", kDeadline));
  EXPECT_EQ(session.CursorCol(), 2);
}

TEST_F(MrvresetTest, ControlCharactersEchoAsGlyphsNeverRaw) {
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session));
  const size_t before = session.Output().size();
  session.Send("\x01\x1a\xc3\xa9");  // Ctrl-A, Ctrl-Z, then é as UTF-8
  ASSERT_TRUE(session.WaitForText(10, "? \u263a\u2192\u00e9", kDeadline)) << session.ScreenText();
  const std::string echoed = session.Output().substr(before);
  EXPECT_EQ(echoed.find('\x01'), std::string::npos);
  EXPECT_EQ(echoed.find('\x1a'), std::string::npos);
}

TEST_F(MrvresetTest, CtrlCBreaksRightBehindTheTypedText) {
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session));
  session.Send("abc" + kLeft + kLeft + "\x03");
  ASSERT_TRUE(session.WaitForText(11, "Hit any key to return to system", kDeadline))
      << session.ScreenText();
  EXPECT_EQ(session.RowText(10).substr(60, 13), "? abc*Break* ");
  const std::optional<int> status = PressUntilExit(session, "k");
  EXPECT_EQ(ExitCode(status), 0);
  EXPECT_EQ(Snapshot(), before_);
}

TEST_F(MrvresetTest, BreakWithOutputRedirectedGoesToTheFileAndAsksNothing) {
  SessionOptions options = Options();
  options.stdout_path = (dir_ / "out.txt").string();
  TerminalSession session(options);
  // The typing is echoed on the screen, where the question's cursor stands.
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        return session.CursorVisible() && session.CursorRow() == 10 && session.CursorCol() == 61;
      },
      kDeadline));
  session.Send("ab\x03");
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const std::string out = term_test::ReadFile((dir_ / "out.txt").string());
  EXPECT_EQ(out.substr(out.size() - 9), "? *Break*") << out;  // the typing was on the screen only
  EXPECT_EQ(session.ScreenText().find("Hit any key"), std::string::npos);
}

TEST_F(MrvresetTest, AnswersFromAPipe) {
  SessionOptions options = Options();
  options.argv = {"/bin/sh", "-c", "printf 'x\\r\\n n\\r' | \"$0\"", kProgram};
  TerminalSession session(options);
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(Snapshot(), before_);
}

TEST_F(MrvresetTest, RedirectedOutputTakesPromptsAnswersAndRedoFromStart) {
  SessionOptions options = Options();
  options.argv = {"/bin/sh", "-c", "printf 'x\\r y,\\rn\\r' | \"$0\" > out.txt", kProgram};
  TerminalSession session(options);
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const std::string question =
      std::string(17, ' ') + "Are you\r\nSURE\r\nyou want to reset Morvandelith? ";
  const std::string expected = question + "x\r\n" + question +
                               " y,\r\n\r\nRedo from start\r\n? n\r\n" + std::string(22, ' ') +
                               "Morvandelith! has NOT been reset!\r\n\r\n" + std::string(23, ' ') +
                               "Current game is still intact...\r\n";
  EXPECT_EQ(term_test::ReadFile((dir_ / "out.txt").string()), expected);
  // The terminal saw the screen cleared, but no typing echoed on it.
  EXPECT_EQ(session.ScreenText().find_first_not_of("\n "), std::string::npos)
      << session.ScreenText();
}

TEST_F(MrvresetTest, EmptyPipeIsInputPastEndOfFile) {
  SessionOptions options = Options();
  options.argv = {"/bin/sh", "-c", "printf 'n' | \"$0\"", kProgram};  // no Enter
  TerminalSession session(options);
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 62);
  EXPECT_NE(
      session.ScreenText().find("Input past end of file in module MRVRESET at address 0001:000C"),
      std::string::npos)
      << session.ScreenText();
  EXPECT_EQ(session.ScreenText().find("Hit any key"), std::string::npos);
  EXPECT_EQ(Snapshot(), before_);
}

// The tool as a job of a real job-control shell on the terminal.
class JobControlTest : public MrvresetTest {
 protected:
  SessionOptions Shell(const char* shell) const {
    SessionOptions options = Options();
    options.argv = {shell, "-i"};
    if (std::string(shell) == "/bin/bash") options.argv.insert(options.argv.begin() + 1, "--norc");
    options.env = {"PS1=ready$ ", "ENV=/dev/null", "HOME=" + dir_.string()};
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
    auto files = Snapshot();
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

}  // namespace

namespace {

const std::string kListHeader = "** LIST OF TODAY'S USERS IN MORVANDELITH **\r\n";

// The reset procedure: runs on from a yes answer, a key cutting each pause.
class ResetProcedureTest : public MrvresetTest {
 protected:
  // Answers yes, then presses a key until `done` holds: every pause that
  // sees one ends early.
  static bool AnswerYesAndHurry(TerminalSession& session, const std::function<bool()>& done) {
    if (!WaitForQuestion(session)) return false;
    session.Send("y\r");
    return Hurry(session, done);
  }
  static bool Hurry(TerminalSession& session, const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      if (session.WaitUntil(done, 50ms)) return true;
      session.Send("k");
    }
    return false;
  }
  std::string Contents(const std::string& name) const { return Snapshot().at(name); }
  static void ExpectRow(const TerminalSession& session, int row, int first, const std::string& text,
                        int fg) {
    EXPECT_EQ(session.RowText(row).substr(first - 1, text.size()), text);
    EXPECT_EQ(session.RowText(row).find_first_not_of(' '), static_cast<size_t>(first - 1));
    EXPECT_EQ(session.CellAt(row, first).fg, fg) << row;
    EXPECT_EQ(session.CellAt(row, first).bg, 0) << row;  // black
    EXPECT_FALSE(session.CellAt(row, first).blink);
  }
  static bool FinalScreenShown(const TerminalSession& session) {
    return session.RowText(13).find("There is NO need to run MRVMAINT.EXE first!") !=
           std::string::npos;
  }
  // Holds the tool where its first pause is to be shown, the keys typed
  // before that pause already noted: from the Enter that accepts the yes on
  // the terminal takes no output, so the tool waits to write the pause's screen.
  static void HoldAtTheFirstPause(TerminalSession& session, const std::string& yes = "y",
                                  const std::string& enter = "\r") {
    ASSERT_TRUE(WaitForQuestion(session));
    session.Send(yes);
    // The echo is out once the tool waits for the next key.
    ASSERT_TRUE(session.WaitUntil(
        [&] {
          return session.RowText(10).find("? y") != std::string::npos &&
                 term_test::BlockedIn(session.Pid()) == term_test::Blocked::kKeys;
        },
        kDeadline))
        << session.ScreenText();
    session.StopOutput(true);
    session.Send(enter);
    ASSERT_TRUE(session.WaitUntil([&] { return term_test::WaitsForRoomToWrite(session.Pid()); },
                                  kDeadline));
  }
  // Types `keys` while the tool is held at a pause, then lets the pause be
  // shown: the keys are there to be read from the moment it begins. Gives
  // the moment the output went on, which is before the pause began.
  static std::chrono::steady_clock::time_point TypeThenShowThePause(TerminalSession& session,
                                                                    const std::string& keys) {
    session.Send(keys);
    EXPECT_TRUE(session.WaitUntil(
        [&] { return session.InputWaiting() == static_cast<int>(keys.size()); }, kDeadline));
    const auto shown = std::chrono::steady_clock::now();
    session.StopOutput(false);
    return shown;
  }
  // Whether the process has the file of that name in the test's folder open.
  bool HasOpen(pid_t pid, const std::string& name) const {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      if (fs::read_symlink(fd.path(), error) == dir_ / name) return true;
    }
    return false;
  }
  // Whether the tool, with a key there to be read as its first pause began,
  // goes past that pause (on to opening scores.dat) without ever waiting out
  // time in it. The wait is looked at before the file, so that one seen
  // while the file is not open is the first pause's.
  bool PassesTheFirstPauseWithoutWaiting(TerminalSession& session) const {
    bool waited = false;
    const bool past = session.WaitUntil(
        [&] {
          if (term_test::BlockedIn(session.Pid()) == term_test::Blocked::kTimeLimit &&
              !HasOpen(session.Pid(), "scores.dat")) {
            waited = true;
          }
          return waited || HasOpen(session.Pid(), "scores.dat");
        },
        kDeadline);
    return past && !waited;
  }
  // What is left of a pause of two seconds once the PC clock's ticks are
  // counted: the tool ends it between its 35th and 36th tick.
  static constexpr auto kTwoSecondPause = 1900ms;
};

TEST_F(ResetProcedureTest, WholeResetEmptiesDeletesAndRecreates) {
  for (const char* name : {"X.BLT", "other.dat", ".hidden.bul"}) {
    std::ofstream(dir_ / name) << "data";
  }
  fs::create_directory(dir_ / "dir.blt");
  TerminalSession session(Options());
  ASSERT_TRUE(AnswerYesAndHurry(
      session, [&] { return session.RowText(14).find("Giving") != std::string::npos; }));
  ExpectRow(session, 8, 22, "Erasing current player's scores...", 10);
  ExpectRow(session, 10, 22, "Deleting current bulletin files...", 9);
  ExpectRow(session, 12, 20, "Reseting current SAVED/KILLED totals...", 14);
  ExpectRow(session, 14, 22, "Giving users their daily turns...", 11);
  EXPECT_EQ(session.RowText(10).find("Are you"), std::string::npos);  // the question is gone
  ASSERT_TRUE(Hurry(session, [&] { return FinalScreenShown(session); }));
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);

  ExpectRow(session, 10, 25, "Morvandelith! has been reset", 13);
  ExpectRow(session, 11, 28, "and is ready for play!", 13);
  EXPECT_EQ(session.RowText(12), std::string(80, ' '));
  ExpectRow(session, 13, 18, "There is NO need to run MRVMAINT.EXE first!", 14);
  EXPECT_EQ(session.CursorRow(), 14);
  EXPECT_EQ(session.CursorCol(), 1);

  const auto after = Snapshot();
  const std::map<std::string, std::string> expected = {
      {"scores.dat", ""},    {"success.dat", ""},   {"today.dat", kListHeader},
      {"notes.txt", "keep"}, {"other.dat", "data"}, {".hidden.bul", "data"},
      {"dir.blt", ""}};
  EXPECT_EQ(after.size(), expected.size());
  for (const auto& [name, text] : expected) {
    ASSERT_EQ(after.count(name), 1u) << name;
    if (name != "dir.blt") {
      EXPECT_EQ(after.at(name), text) << name;
    }
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "dir.blt"));
}

// A key pressed in a pause ends it at once, Ctrl-C too (no break there),
// and that pause only: the next one runs its time.
TEST_F(ResetProcedureTest, AKeyEndsThePauseItIsPressedInAndOnlyThatOne) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  for (const char* key : {"k", "\x03"}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    TearDown();
    SetUp();
    TerminalSession session(Options());
    ASSERT_NO_FATAL_FAILURE(HoldAtTheFirstPause(session));
    const auto shown = TypeThenShowThePause(session, key);
    EXPECT_TRUE(PassesTheFirstPauseWithoutWaiting(session)) << session.ScreenText();
    ASSERT_TRUE(session.WaitForText(12, "Reseting", kDeadline)) << session.ScreenText();
    EXPECT_GE(std::chrono::steady_clock::now() - shown, kTwoSecondPause);
    ASSERT_TRUE(Hurry(session, [&] { return FinalScreenShown(session); })) << session.ScreenText();
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
    EXPECT_EQ(Contents("today.dat"), kListHeader);
  }
}

TEST_F(ResetProcedureTest, EmptyFolderEndsWithTheListAndTwoEmptyFiles) {
  for (const auto& [name, text] : before_) fs::remove(dir_ / name);
  TerminalSession session(Options());
  ASSERT_TRUE(AnswerYesAndHurry(session, [&] { return FinalScreenShown(session); }))
      << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const std::map<std::string, std::string> expected = {
      {"scores.dat", ""}, {"success.dat", ""}, {"today.dat", kListHeader}};
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(ResetProcedureTest, FileNotFoundStaysWhereThePrintPositionWas) {
  // Bulletins that are FIFOs with a reader: emptied through their channels,
  // but neither a file nor a link matches "*.bul" or "*.blt".
  std::vector<term_test::UniqueFd> readers;
  for (const char* name : {"morv.bul", "morv.blt", "morvg.blt", "extra.bul"}) {
    fs::remove(dir_ / name);
    ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0600), 0);
    readers.emplace_back(open((dir_ / name).c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_GE(readers.back().Get(), 0);
  }
  TerminalSession session(Options());
  ASSERT_TRUE(AnswerYesAndHurry(session, [&] {
    return session.RowText(14).find("Giving") != std::string::npos;
  })) << session.ScreenText();
  // No key now: the messages stay on the screen through the last pause.
  ASSERT_TRUE(session.WaitForText(16, "File not found", kDeadline)) << session.ScreenText();
  EXPECT_EQ(session.RowText(15).substr(0, 15), "File not found ");  // "del *.bul"
  EXPECT_EQ(session.RowText(17), std::string(80, ' '));             // status.dat was there
  ASSERT_TRUE(session.WaitUntil([&] { return FinalScreenShown(session); }, kDeadline));
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_FALSE(fs::exists(dir_ / "status.dat"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "morv.bul"));
}

TEST_F(ResetProcedureTest, FailuresLeaveWhatTheirStepSays) {
  struct Case {
    const char* name;
    const char* directory;  // made a directory before the run
    std::vector<std::pair<int, rlim_t>> rlimits;
    std::vector<std::string> env;
    const char* report;
    int status;
    std::vector<std::string> emptied;  // the rest keep their data
    const char* replaced = nullptr;    // missing, with these spellings of it in its place
    std::vector<std::string> spellings = {};
  };
  const Case cases[] = {
      {"stage 1",
       "scores.dat",
       {},
       {},
       "Path/File access error in module MRVRESET at address 0001:0106",
       75,
       {}},
      // Which one is meant cannot be told: the step fails, and the steps
      // before it have already done their work.
      {"two spellings of success.dat",
       nullptr,
       {},
       {},
       "Bad file name in module MRVRESET at address 0001:0111",
       64,
       {"scores.dat", "morv.bul", "morv.blt", "morvg.blt"},
       "success.dat",
       {"SUCCESS.DAT", "Success.Dat"}},
      {"stage 4",
       "today.dat",
       {},
       {},
       "Path/File access error in module MRVRESET at address 0001:0117",
       75,
       {"scores.dat", "morv.bul", "morv.blt", "morvg.blt", "success.dat", "status.dat"}},
      {"no interpreter",
       nullptr,
       {},
       {"COMSPEC=/nonexistent/command.com"},
       "Illegal function call in module MRVRESET at address 0001:011A",
       5,
       {"scores.dat", "morv.bul", "morv.blt", "morvg.blt", "success.dat", "status.dat",
        "today.dat"}},
      // Standard handles, the terminal, the signal pipe and six channels: no seventh.
      {"handles",
       nullptr,
       {{RLIMIT_NOFILE, 12}},
       {},
       "Too many files in module MRVRESET at address 0001:0117",
       67,
       {"scores.dat", "morv.bul", "morv.blt", "morvg.blt", "success.dat", "status.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.directory) {
      fs::remove(dir_ / c.directory);
      fs::create_directory(dir_ / c.directory);
      before_ = Snapshot();
    }
    if (c.replaced) {
      const std::string text = before_.at(c.replaced);
      fs::remove(dir_ / c.replaced);
      for (const std::string& name : c.spellings) std::ofstream(dir_ / name) << text;
      before_ = Snapshot();
    }
    SessionOptions options = Options();
    options.rlimits = c.rlimits;
    options.env = c.env;
    TerminalSession session(options);
    ASSERT_TRUE(AnswerYesAndHurry(session, [&] {
      return session.ScreenText().find("Hit any key to return to system") != std::string::npos;
    })) << session.ScreenText();
    EXPECT_NE(session.ScreenText().find(c.report), std::string::npos) << session.ScreenText();
    const std::optional<int> status = PressUntilExit(session, "k");
    EXPECT_EQ(ExitCode(status), c.status);
    auto expected = before_;
    for (const std::string& name : c.emptied) expected[name] = "";
    if (std::string(c.name) == "no interpreter") expected["today.dat"] = kListHeader;
    EXPECT_EQ(Snapshot(), expected);
  }
}

// A game folder the game's user can write to, the reset run by root: a game
// file that is that user's link stops the reset at its step, and neither
// what the link points to nor any later file is touched.
TEST_F(ResetProcedureTest, AnotherUsersLinkOrAFifoStopsTheResetAtItsStep) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  constexpr uid_t kGameUser = 65534;
  const fs::path outside = dir_.parent_path() / (dir_.filename().string() + ".outside");
  const struct {
    const char* name;
    const char* step;
    bool fifo;
  } cases[] = {
      {"scores.dat", "0106", false}, {"morv.bul", "010A", false},    {"morv.blt", "010B", false},
      {"morvg.blt", "010C", false},  {"success.dat", "0111", false}, {"status.dat", "0112", false},
      {"today.dat", "0117", false},  {"scores.dat", "0106", true},   {"today.dat", "0117", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.fifo ? " as a FIFO" : " as a link"));
    TearDown();
    SetUp();
    std::ofstream(outside, std::ios::binary) << "system file";
    fs::remove(dir_ / c.name);
    if (c.fifo) {
      ASSERT_EQ(mkfifo((dir_ / c.name).c_str(), 0600), 0);
    } else {
      fs::create_symlink(outside, dir_ / c.name);
      ASSERT_EQ(lchown((dir_ / c.name).c_str(), kGameUser, kGameUser), 0);
    }
    before_ = Snapshot();
    TerminalSession session(Options());
    ASSERT_TRUE(AnswerYesAndHurry(session, [&] {
      return session.ScreenText().find("Hit any key to return to system") != std::string::npos;
    })) << session.ScreenText();
    const std::string report =
        std::string(c.fifo ? "Device unavailable" : "Path/File access error") +
        " in module MRVRESET at address 0001:" + c.step;
    EXPECT_NE(session.ScreenText().find(report), std::string::npos) << session.ScreenText();
    EXPECT_EQ(ExitCode(PressUntilExit(session)), c.fifo ? 68 : 75);
    EXPECT_EQ(term_test::ReadFile(outside.string()), "system file");
    // Files opened before the step are emptied; the rest keep their data.
    const auto after = Snapshot();
    EXPECT_EQ(after.at("notes.txt"), "keep");
    EXPECT_EQ(after.at("extra.bul"), "x");
    if (std::string(c.name) != "today.dat") {
      EXPECT_EQ(after.at("today.dat"), before_.at("today.dat"));
    }
    EXPECT_EQ(fs::is_symlink(dir_ / c.name), !c.fifo);
  }
  fs::remove(outside);
}

// The sysop, as root, keeps a game file behind root's own link,
// name -> data/name.real; the game's user, who owns the game folder, puts a
// link of its own in place of `data`. The reset stops at that file's step
// with what lies behind the link untouched.
TEST_F(ResetProcedureTest, AnotherUsersLinkInPlaceOfAFolderOnTheWayStopsTheReset) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can switch to the game's user";
  constexpr uid_t kGameUser = 65534;
  const fs::path outside = dir_.parent_path() / (dir_.filename().string() + ".outside");
  const struct {
    const char* name;
    const char* step;
  } cases[] = {{"scores.dat", "0106"}, {"success.dat", "0111"}, {"today.dat", "0117"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    fs::create_directory(outside);
    std::ofstream(outside / (std::string(c.name) + ".real"), std::ios::binary) << "system file";
    ASSERT_EQ(chown(dir_.c_str(), kGameUser, kGameUser), 0);
    fs::create_directory(dir_ / "data");
    fs::rename(dir_ / c.name, dir_ / "data" / (std::string(c.name) + ".real"));
    fs::create_symlink("data/" + std::string(c.name) + ".real", dir_ / c.name);
    ASSERT_TRUE(term_test::RunAsUser(kGameUser, [&] {
      return rename((dir_ / "data").c_str(), (dir_ / "data.old").c_str()) == 0 &&
             symlink(outside.c_str(), (dir_ / "data").c_str()) == 0;
    }));
    TerminalSession session(Options());
    ASSERT_TRUE(AnswerYesAndHurry(session, [&] {
      return session.ScreenText().find("Hit any key to return to system") != std::string::npos;
    })) << session.ScreenText();
    const std::string report =
        std::string("Path/File access error in module MRVRESET at address 0001:") + c.step;
    EXPECT_NE(session.ScreenText().find(report), std::string::npos) << session.ScreenText();
    EXPECT_EQ(ExitCode(PressUntilExit(session)), 75);
    EXPECT_EQ(term_test::ReadFile((outside / (std::string(c.name) + ".real")).string()),
              "system file");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    fs::remove_all(outside);
  }
}

// Root's reset in a folder of the game's: the files it makes are the
// game's; those that were there keep their owner.
TEST_F(ResetProcedureTest, FilesRootMakesBelongToTheGameFolderOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file for another user";
  constexpr uid_t kGameUser = 65534;
  constexpr gid_t kGameGroup = 12345;
  ASSERT_EQ(chown(dir_.c_str(), kGameUser, kGameGroup), 0);
  fs::remove(dir_ / "scores.dat");
  fs::remove(dir_ / "today.dat");
  TerminalSession session(Options());
  ASSERT_TRUE(AnswerYesAndHurry(session, [&] { return FinalScreenShown(session); }))
      << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const struct {
    const char* name;
    uid_t uid;
    gid_t gid;
  } cases[] = {
      {"scores.dat", kGameUser, kGameGroup},
      {"today.dat", kGameUser, kGameGroup},
      {"success.dat", 0, 0},
  };
  for (const auto& c : cases) {
    struct stat info {};
    ASSERT_EQ(stat((dir_ / c.name).c_str(), &info), 0) << c.name;
    EXPECT_EQ(info.st_uid, c.uid) << c.name;
    EXPECT_EQ(info.st_gid, c.gid) << c.name;
  }
  EXPECT_EQ(Contents("today.dat"), kListHeader);
}

TEST_F(ResetProcedureTest, LastStageIsOnTheScreenBeforeTheDeletions) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  TerminalSession session(Options());
  ASSERT_TRUE(AnswerYesAndHurry(
      session, [&] { return session.RowText(12).find("Reseting") != std::string::npos; }));
  // From here the terminal takes no output: the tool stops at its next
  // drawing, which must come before the bulletins are deleted.
  session.StopOutput(true);
  session.Send("k");  // ends the third pause
  ASSERT_TRUE(
      session.WaitUntil([&] { return term_test::WaitsForRoomToWrite(session.Pid()); }, kDeadline));
  EXPECT_EQ(Contents("today.dat"), kListHeader);  // the stage's files are written
  EXPECT_EQ(Contents("extra.bul"), "x");          // and nothing deleted yet
  session.StopOutput(false);
  ASSERT_TRUE(session.WaitForText(14, "Giving users their daily turns...", kDeadline));
  ASSERT_TRUE(Hurry(session, [&] { return FinalScreenShown(session); }));
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_FALSE(fs::exists(dir_ / "extra.bul"));
}

TEST_F(ResetProcedureTest, ResizeDuringAPauseRepaintsTheStage) {
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session));
  session.Send("y\r");
  ASSERT_TRUE(session.WaitForText(8, "Erasing", kDeadline));
  session.Resize(30, 80, 4);
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        return session.RowText(8).find("Erasing") == 21 &&
               session.RowText(12).find_first_not_of(' ') == std::string::npos;
      },
      kDeadline))
      << session.ScreenText();
  ASSERT_TRUE(Hurry(session, [&] { return FinalScreenShown(session); })) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(Contents("today.dat"), kListHeader);
}

// A resize or a continue during a pause redraws with the cursor hidden; the
// shape the question set must still be given back at the end.
TEST_F(ResetProcedureTest, ShapeIsGivenBackAfterARedrawDuringAPause) {
  for (const char* redraw : {"resize", "continue"}) {
    SCOPED_TRACE(redraw);
    SessionOptions options = Options();
    options.changed_modes = true;
    TerminalSession session(options);
    ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
    ASSERT_TRUE(session.WaitUntil([&] { return session.Modes().cursor_style == 3; }, kDeadline));
    session.Send("y\r");
    ASSERT_TRUE(session.WaitForText(8, "Erasing", kDeadline)) << session.ScreenText();
    if (std::string(redraw) == "resize") {
      session.Resize(30, 80, 4);
    } else {
      session.Signal(SIGCONT);
    }
    // Nothing pressed: every pause runs its time.
    EXPECT_EQ(ExitCode(session.WaitExit(30s)), 0);
    EXPECT_EQ(session.Modes(), kUsersModes) << Describe(session.Modes());
  }
}

TEST_F(ResetProcedureTest, DosCasedGameFilesAreTheOnesReset) {
  for (const auto& [name, text] : before_) fs::remove(dir_ / name);
  const std::map<std::string, std::string> files = {{"SCORES.DAT", "alice 100\r\n"},
                                                    {"MORV.BUL", "b"},
                                                    {"MORV.BLT", "b"},
                                                    {"MORVG.BLT", "g"},
                                                    {"SUCCESS.DAT", "3"},
                                                    {"STATUS.DAT", "s"},
                                                    {"TODAY.DAT", "alice\r\n"},
                                                    {"EXTRA.BUL", "x"},
                                                    {"NOTES.TXT", "keep"}};
  for (const auto& [name, text] : files) std::ofstream(dir_ / name, std::ios::binary) << text;
  TerminalSession session(Options());
  ASSERT_TRUE(AnswerYesAndHurry(session, [&] { return FinalScreenShown(session); }))
      << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const std::map<std::string, std::string> expected = {
      {"SCORES.DAT", ""}, {"SUCCESS.DAT", ""}, {"TODAY.DAT", kListHeader}, {"NOTES.TXT", "keep"}};
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(MrvresetTest, ClosedStandardHandlesAndTooFewHandlesEndWithoutHanging) {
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
    options.argv = {"/bin/sh", "-c", std::string("exec \"$0\" ") + c.redirections, kProgram};
    if (c.handles != 0) options.rlimits = {{RLIMIT_NOFILE, c.handles}};
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check needs handles of its own
    TerminalSession session(options);
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), c.status) << session.ScreenText();
    EXPECT_NE(session.ScreenText().find(c.report), std::string::npos) << session.ScreenText();
    EXPECT_TRUE(session.ModeIsAsAtStart());
    EXPECT_EQ(Snapshot(), before_);
  }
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
  EXPECT_EQ(Snapshot(), before_);
}

TEST_F(MrvresetTest, QuestionReachesAPipeBeforeTheWaitForTheAnswer) {
  SessionOptions options = Options();
  options.argv = {"/bin/sh", "-c", "\"$0\" | tee out.txt > /dev/null", kProgram};
  TerminalSession session(options);
  const std::string question = "you want to reset Morvandelith? ";
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        return term_test::ReadFile((dir_ / "out.txt").string()).find(question) != std::string::npos;
      },
      kDeadline))
      << "the question is still held back";
  session.Send("x\r");  // asked again: that question reaches the pipe too
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        const std::string out = term_test::ReadFile((dir_ / "out.txt").string());
        return out.find(question) != out.rfind(question);
      },
      kDeadline));
  session.Send("n\r");
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  auto expected = before_;
  expected["out.txt"] = term_test::ReadFile((dir_ / "out.txt").string());
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(MrvresetTest, ResizeRepaintsTheModelAtTheTopLeft) {
  TerminalSession session(Options());
  ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
  session.Send("ab");
  ASSERT_TRUE(session.WaitForText(10, "? ab", kDeadline));
  // Taller and wider, with three old lines pulled into view above.
  session.Resize(30, 100, 3);
  const auto repainted = [&] {
    for (int row : {1, 9, 11, 13}) {
      if (session.RowText(row).find_first_not_of(' ') != std::string::npos) return false;
    }
    return session.RowText(10).substr(17, 47) == "Are you SURE you want to reset Morvandelith? ab";
  };
  ASSERT_TRUE(session.WaitUntil(repainted, kDeadline)) << session.ScreenText();
  session.Send("c");  // the echo goes on the question's row, as the model has it
  ASSERT_TRUE(session.WaitForText(10, "Morvandelith? abc", kDeadline)) << session.ScreenText();
  EXPECT_EQ(session.CursorRow(), 10);
  // Smaller: the part that fits.
  session.Resize(20, 60, 2);
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        return session.RowText(10) ==
                   std::string(17, ' ') + "Are you SURE you want to reset Morvandelith" &&
               session.RowText(12).find_first_not_of(' ') == std::string::npos;
      },
      kDeadline))
      << session.ScreenText();
  session.Send("\x7f\x7f\x7fn\r");
  ASSERT_TRUE(session.WaitForText(10, "Morvandelith! has NOT been reset!", kDeadline))
      << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(Snapshot(), before_);
}

TEST_F(MrvresetTest, ReaderOfStandardOutputGoneEndsItQuietly) {
  const auto result = term_test::RunHeadless({kProgram}, dir_.string(), {}, kDeadline,
                                             /*stdout_reader_gone=*/true);
  ASSERT_TRUE(WIFSIGNALED(result.status));
  EXPECT_EQ(WTERMSIG(result.status), SIGPIPE);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(Snapshot(), before_);
}

}  // namespace

namespace {

// Keys as a terminal sends them when it reports every key.
std::string Press(int code, int mods = 1) {
  return "\x1b[" + std::to_string(code) + ";" + std::to_string(mods) + "u";
}
std::string Release(int code) { return "\x1b[" + std::to_string(code) + ";1:3u"; }
std::string Typed(char c) {
  return "\x1b[" + std::to_string(int(c)) + ";;" + std::to_string(int(c)) + "u" + Release(c);
}
const std::string kEnterPress = Press(13);
const std::string kCtrlDown = Press(57442, 5);
const std::string kCtrlUp = Release(57442);
const std::string kNumLockWithCtrl = Press(57360, 5 + 128);
const std::string kShiftDown = Press(57441, 2);
const std::string kShiftUp = Release(57441);

// The tool on a terminal that answers the kitty keyboard protocol's query.
class FullKeyReportsTest : public ResetProcedureTest {
 protected:
  SessionOptions KittyOptions() const {
    SessionOptions options = Options();
    options.kitty_keyboard = true;
    return options;
  }
};

TEST_F(FullKeyReportsTest, ProtocolIsOnWhileTheToolRunsAndOffAfterwards) {
  TerminalSession session(KittyOptions());
  ASSERT_TRUE(WaitForQuestion(session));
  ASSERT_TRUE(session.WaitUntil([&] { return session.KittyFlags() == 27; }, kDeadline));
  session.Send(Typed('n') + kEnterPress);
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(session.KittyFlags(), 0);
  EXPECT_GT(session.Output().rfind("\x1b[<u"), session.Output().rfind("\x1b[>27u"));
}

TEST_F(FullKeyReportsTest, PauseHoldsLineInputUntilAKeyThatIsNotPassedOn) {
  TerminalSession session(KittyOptions());
  ASSERT_TRUE(WaitForQuestion(session));
  ASSERT_TRUE(session.WaitUntil([&] { return session.KittyFlags() == 27; }, kDeadline));
  // Paused: Shift goes on but does not release; the y then releases the
  // pause and is taken away; the n is typed.
  session.Send(kCtrlDown + kNumLockWithCtrl + Release(57360) + kCtrlUp + kShiftDown + kShiftUp);
  session.Send(Typed('y'));
  session.Send(Typed('n'));
  ASSERT_TRUE(session.WaitForText(10, "? n", kDeadline)) << session.ScreenText();
  EXPECT_EQ(session.CellAt(10, 64).text, " ");  // nothing after it
  session.Send(kEnterPress);
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
}

TEST_F(FullKeyReportsTest, PauseHoldsTheResetAtTheNextStatement) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  TerminalSession session(KittyOptions());
  ASSERT_TRUE(WaitForQuestion(session));
  ASSERT_TRUE(session.WaitUntil([&] { return session.KittyFlags() == 27; }, kDeadline));
  ASSERT_NO_FATAL_FAILURE(HoldAtTheFirstPause(session, Typed('y'), kEnterPress));
  // Ctrl ends the pause; NumLock with it holds the tool before its next step:
  // it waits for a key with no time limit, scores.dat not yet opened.
  TypeThenShowThePause(session, kCtrlDown + kNumLockWithCtrl + kCtrlUp + kShiftDown + kShiftUp);
  ASSERT_TRUE(session.WaitUntil(
      [&] { return term_test::BlockedIn(session.Pid()) == term_test::Blocked::kKeys; }, kDeadline))
      << session.ScreenText();
  EXPECT_FALSE(HasOpen(session.Pid(), "scores.dat"));
  EXPECT_EQ(session.RowText(10).find("Deleting"), std::string::npos);
  session.Send(Typed('k'));
  ASSERT_TRUE(session.WaitForText(10, "Deleting", kDeadline)) << session.ScreenText();
}

TEST_F(FullKeyReportsTest, ShiftAloneEndsAPauseReleasesAndRepeatsDoNot) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  const struct {
    const char* name;
    std::string keys;
    bool ends_the_pause;
  } cases[] = {{"press", kShiftDown, true},
               {"release and repeat", kShiftUp + "\x1b[57441;2:2u", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    TerminalSession session(KittyOptions());
    ASSERT_TRUE(WaitForQuestion(session));
    ASSERT_TRUE(session.WaitUntil([&] { return session.KittyFlags() == 27; }, kDeadline));
    ASSERT_NO_FATAL_FAILURE(HoldAtTheFirstPause(session, Typed('y'), kEnterPress));
    const auto shown = TypeThenShowThePause(session, c.keys);
    if (c.ends_the_pause) {
      EXPECT_TRUE(PassesTheFirstPauseWithoutWaiting(session)) << session.ScreenText();
    } else {
      ASSERT_TRUE(session.WaitForText(10, "Deleting", kDeadline)) << session.ScreenText();
      EXPECT_GE(std::chrono::steady_clock::now() - shown, kTwoSecondPause);
    }
  }
}

TEST_F(FullKeyReportsTest, HitAnyKeyWantsAKeyThatIsTypedNotAModifierAlone) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  TerminalSession session(KittyOptions());
  ASSERT_TRUE(WaitForQuestion(session));
  ASSERT_TRUE(session.WaitUntil([&] { return session.KittyFlags() == 27; }, kDeadline));
  session.Send(kCtrlDown + Press('c', 5) + Release('c') + kCtrlUp);  // the break
  ASSERT_TRUE(session.WaitForText(11, "Hit any key to return to system", kDeadline))
      << session.ScreenText();
  // Shift, Ctrl, Alt and the lock keys alone, releases and a letter's
  // repeat, sent again and again past the quiet time before the wait.
  std::string not_keys = "\x1b[107;1:2u";
  const struct {
    int code, mods;  // a modifier's press already tells it held
  } alone[] = {{57441, 2}, {57447, 2},  {57442, 5}, {57448, 5},  {57443, 3},
               {57449, 3}, {57358, 65}, {57359, 1}, {57360, 129}};
  for (const auto& key : alone) not_keys += Press(key.code, key.mods) + Release(key.code);
  // Each time: every byte taken in, and the tool back at its wait for a key
  // (not ended).
  for (int i = 0; i < 6; ++i) {
    session.Send(not_keys);
    ASSERT_TRUE(session.WaitUntil(
        [&] {
          return session.InputWaiting() == 0 &&
                 term_test::BlockedIn(session.Pid()) == term_test::Blocked::kKeys;
        },
        kDeadline))
        << i;
    ASSERT_FALSE(session.WaitExit(0ms).has_value()) << i;
  }
  EXPECT_EQ(ExitCode(PressUntilExit(session, Typed('k'))), 0);
  EXPECT_EQ(session.KittyFlags(), 0);
}

TEST_F(FullKeyReportsTest, PrinterEchoWithoutAPrinterIsDeviceIoError) {
  if (fs::exists("/dev/lp0")) GTEST_SKIP() << "this machine has a printer";
  TerminalSession session(KittyOptions());
  ASSERT_TRUE(WaitForQuestion(session));
  session.Send(Typed('y') + kEnterPress);
  ASSERT_TRUE(session.WaitForText(8, "Erasing", kDeadline));
  session.Send(kCtrlDown + Press(57361, 5) + kCtrlUp);  // Ctrl-PrtSc
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.ScreenText().find("Hit any key") != std::string::npos; }, kDeadline))
      << session.ScreenText();
  EXPECT_NE(session.ScreenText().find("Device I/O error in module MRVRESET at address 0001:0109"),
            std::string::npos)
      << session.ScreenText();
  EXPECT_EQ(ExitCode(PressUntilExit(session, Typed('k'))), 57);
  EXPECT_EQ(session.KittyFlags(), 0);
  auto expected = before_;
  expected["scores.dat"] = "";
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(FullKeyReportsTest, SilentTerminalCostsTheFirstWaitOneShortTimeOut) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  SessionOptions options = Options();
  options.silent = true;
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForText(10, "Morvandelith? ", kDeadline)) << session.ScreenText();
  const auto questions_asked = [&] {
    const std::string& out = session.Output();
    size_t count = 0;
    for (size_t at = out.find("\x1b[c"); at != std::string::npos; at = out.find("\x1b[c", at + 1)) {
      ++count;
    }
    return count;
  };
  // Typed while the tool waits for answers that never come: taken once it
  // gives them up. Asked again, it waits for keys with no second round of
  // questions, and no wait until then has more than the short time limit.
  session.Send("x\r");
  std::chrono::microseconds longest_limit{0};
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        if (const auto limit = term_test::TimeLimitOfWait(session.Pid())) {
          longest_limit = std::max(longest_limit, *limit);
        }
        const std::string& out = session.Output();
        const size_t first = out.find("reset Morvandelith");
        return first != std::string::npos &&
               out.find("reset Morvandelith", first + 1) != std::string::npos &&
               session.RowText(10).substr(60, 3) == "?  " &&
               term_test::BlockedIn(session.Pid()) == term_test::Blocked::kKeys;
      },
      kDeadline))
      << session.ScreenText();
  EXPECT_LE(longest_limit, 200ms);
  EXPECT_EQ(questions_asked(), 1u);
  session.Send("n\r");
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(questions_asked(), 1u);
  EXPECT_EQ(session.Output().find("\x1b[>"), std::string::npos);  // nothing pushed
}

// The question on a terminal that cannot draw (TERM "dumb", empty or unset):
// plain lines, and the typing echoed as plain text that backs up with BS
// over what changed.
TEST_F(MrvresetTest, TerminalThatCannotDrawGetsPlainLinesAndPlainEcho) {
  const struct {
    const char* name;
    std::vector<std::string> env;
    bool unset;
  } terminals[] = {
      {"dumb", {"TERM=dumb"}, false}, {"empty", {"TERM="}, false}, {"unset", {}, true}};
  const std::string question =
      std::string(17, ' ') + "Are you\r\nSURE\r\nyou want to reset Morvandelith? ";
  const std::string not_reset = std::string(22, ' ') + "Morvandelith! has NOT been reset!\r\n\r\n" +
                                std::string(23, ' ') + "Current game is still intact...\r\n";
  for (const auto& terminal : terminals) {
    SCOPED_TRACE(terminal.name);
    SessionOptions options = Options();
    options.env = terminal.env;
    if (terminal.unset) options.argv.insert(options.argv.begin(), {"/usr/bin/env", "-u", "TERM"});
    TerminalSession session(options);
    ASSERT_TRUE(session.WaitUntil(
        [&] { return session.Output().find("Morvandelith? ") != std::string::npos; }, kDeadline))
        << session.Output();
    // "ny", Backspace, then Home and "N" over the "n" (overwrite mode).
    session.Send("ny\x7f" + kHome + "N\r");
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
    std::string expected = question;
    expected += "ny\b \b\bN\r\n";
    expected += not_reset;
    EXPECT_EQ(session.Output(), expected);
    EXPECT_EQ(Snapshot(), before_);
  }
}

// NO_COLOR and a terminfo entry without colours: the blinking light red
// "SURE" and the rest show in the terminal's own colours, without blink.
TEST_F(MrvresetTest, NoColourAskedOrKnownLeavesColoursAndBlinkOut) {
  for (const char* env : {"NO_COLOR=1", "TERM=vt100"}) {
    SCOPED_TRACE(env);
    SessionOptions options = Options();
    options.env = {env};
    TerminalSession session(options);
    ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
    session.Send("n");
    ASSERT_TRUE(session.WaitForText(10, "? n", kDeadline)) << session.ScreenText();
    for (int col : {18, 26, 29, 61, 63}) {
      const term_test::Cell cell = session.CellAt(10, col);
      EXPECT_EQ(cell.fg, term_test::kDefaultColor) << col;
      EXPECT_EQ(cell.bg, term_test::kDefaultColor) << col;
      EXPECT_FALSE(cell.blink) << col;
    }
    session.Send("\r");
    ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
    EXPECT_FALSE(session.CellAt(10, 55).blink);
    EXPECT_EQ(session.CellAt(12, 24).fg, term_test::kDefaultColor);
    const std::vector<int> sgr = term_test::SgrParameters(session.Output());
    EXPECT_EQ(std::count_if(sgr.begin(), sgr.end(), term_test::IsColourOrBlink), 0)
        << session.Output();
  }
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

TEST_F(MrvresetTest, EveryEndPutsTheTerminalsModesBackAsTheyWere) {
  struct Case {
    const char* name;
    const char* keys;
    bool asks_for_a_key;  // the break asks "Hit any key" before the end
  };
  for (const Case& c : {Case{"answered no", "n\r", false}, Case{"break", "\x03", true}}) {
    SCOPED_TRACE(c.name);
    SessionOptions options = Options();
    options.changed_modes = true;
    TerminalSession session(options);
    ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
    // While it waits: Alt as ESC, and the underline of overwrite mode.
    ASSERT_TRUE(session.WaitUntil([&] { return session.Modes().cursor_style == 3; }, kDeadline));
    EXPECT_TRUE(session.Modes().alt_escape);
    session.Send(c.keys);
    const std::optional<int> status =
        c.asks_for_a_key ? PressUntilExit(session) : session.WaitExit(kDeadline);
    EXPECT_EQ(ExitCode(status), 0);
    EXPECT_EQ(session.Modes(), kUsersModes) << Describe(session.Modes());
  }
}

// Where the terminal says nothing, terminfo's reset of the cursor shape (Se:
// a steady block for xterm-256color), Alt as ESC off, autowrap on.
TEST_F(MrvresetTest, SilentTerminalGetsTerminfosDefaultsBack) {
  SessionOptions options = Options();
  options.silent = true;
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForText(10, "Morvandelith? ", kDeadline)) << session.ScreenText();
  session.Send("n\r");
  ASSERT_TRUE(WaitForNotReset(session)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(session.Modes(), (term_test::BorrowedModes{false, true, 2}))
      << Describe(session.Modes());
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
