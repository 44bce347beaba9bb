// SPDX-License-Identifier: MIT
// mrvmaint as a user meets it: on a pseudo-terminal read by a real terminal
// emulator, with its standard output redirected, and with no terminal at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/game_folder.h"
#include "testing/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using term_test::ExitCode;
using term_test::GameFolder;
using term_test::kGameGroup;
using term_test::kGameUser;
using term_test::kListHeader;
using term_test::SessionOptions;
using term_test::TerminalSession;

const std::string kProgram = term_test::Launched(MRVMAINT_PATH);
constexpr auto kDeadline = 10s;

// ANSI palette indexes of the colours the screen uses.
constexpr int kLightCyan = 14;
constexpr int kLightRed = 9;
constexpr int kYellow = 11;

class MrvmaintTest : public ::testing::Test {
 protected:
  SessionOptions Options() const { return game_.Options(kProgram); }
  // Runs mrvmaint from a shell that then shows its exit status and whether
  // the terminal's mode is the one the shell had before.
  SessionOptions OptionsWithShellAfter() const {
    SessionOptions options = Options();
    options.argv = {"/bin/sh", "-c",
                    "before=$(stty -g); \"$0\"; status=$?; "
                    "[ \"$before\" = \"$(stty -g)\" ] && mode=same || mode=changed; "
                    "echo \"status=$status mode=$mode\"",
                    kProgram};
    return options;
  }
  const GameFolder game_;
};

void ExpectBlankExcept(const TerminalSession& session, int row, int from, int to) {
  const std::string text = session.RowText(row);
  EXPECT_EQ(text.find_first_not_of(' '), static_cast<size_t>(from - 1)) << "row " << row;
  EXPECT_EQ(text.find_last_not_of(' '), static_cast<size_t>(to - 1)) << "row " << row;
}

void ExpectRowStartsWith(const TerminalSession& session, int row, const std::string& text) {
  EXPECT_EQ(session.RowText(row).substr(0, text.size()), text) << session.ScreenText();
}

TEST_F(MrvmaintTest, DrawsTheMaintenanceScreenAndRecreatesTheList) {
  game_.Write("today.dat", "alice\r\nbob\r\ncarol\r\n" + std::string(3000, 'z'));
  SessionOptions options = OptionsWithShellAfter();
  options.preload = "old text on row 1\r\nand row 2\r\n";
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForText(15, "mode=", kDeadline)) << session.ScreenText();

  const std::regex first_line(
      "Morvandelith! maintenance firing up at "
      "([01][0-9]|2[0-4]):[0-5][0-9]:[0-5][0-9] on (0[1-9]|1[0-2])-[0-3][0-9]-20[0-9][0-9]");
  EXPECT_TRUE(std::regex_match(session.RowText(10).substr(9, 61), first_line))
      << session.RowText(10);
  EXPECT_EQ(session.RowText(12).substr(24, 30), "Giving users their daily turns");
  EXPECT_EQ(session.RowText(14).substr(28, 21), "Maintenance complete!");
  for (int row = 1; row <= 14; ++row) {
    if (row == 10) {
      ExpectBlankExcept(session, row, 10, 70);
    } else if (row == 12) {
      ExpectBlankExcept(session, row, 25, 54);
    } else if (row == 14) {
      ExpectBlankExcept(session, row, 29, 49);
    } else {
      EXPECT_EQ(session.RowText(row), std::string(80, ' ')) << "row " << row;
    }
  }
  const struct {
    int row, first, last, fg;
  } lines[] = {{10, 10, 70, kLightCyan}, {12, 25, 54, kLightRed}, {14, 29, 49, kYellow}};
  for (const auto& line : lines) {
    for (int col : {line.first, line.last}) {
      const term_test::Cell cell = session.CellAt(line.row, col);
      EXPECT_EQ(cell.fg, line.fg) << line.row << "," << col;
      EXPECT_EQ(cell.bg, 0);  // black: the tool sets no other background
      EXPECT_FALSE(cell.blink);
    }
  }
  // The shell goes on where the tool left its cursor, in the mode it had.
  ExpectRowStartsWith(session, 15, "status=0 mode=same");
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);
}

// Terminfo's bce, read when the screen is drawn, decides how the cleared
// screen gets its black: by the erase itself, or by blanks painted after an
// erase that leaves the terminal's own background (screen, tmux).
TEST_F(MrvmaintTest, TerminfoDecidesWhetherTheBlanksArePainted) {
  const struct {
    const char* term;
    bool bce;
  } cases[] = {{"xterm-256color", true}, {"screen", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    SessionOptions options = Options();
    options.env = {std::string("TERM=") + c.term};
    options.preload = "\x1b[44mblue\x1b[m";  // a background the tool must not keep
    TerminalSession session(options);
    ASSERT_EQ(ExitCode(session.WaitExit(kDeadline)), 0) << session.ScreenText();
    EXPECT_EQ(session.RowText(14).substr(28, 21), "Maintenance complete!");
    int not_black = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) not_black += session.CellAt(row, col).bg != 0;
    }
    EXPECT_EQ(not_black, 0) << "cells whose background is not black";
    const std::string& out = session.Output();
    const auto blanks = std::count(out.begin(), out.end(), ' ');
    if (c.bce) {
      EXPECT_LT(blanks, 80) << "only the blanks within the three lines";
    } else {
      EXPECT_GE(blanks, 25 * 80 - 112) << "every cell outside the three lines";
    }
  }
}

TEST_F(MrvmaintTest, ListThatCannotBeOpenedIsReportedWhereTheShellLeftTheCursor) {
  fs::create_directory(game_.Path("today.dat"));
  SessionOptions options = Options();
  options.preload = "$ mrvmaint\r\n";
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForText(5, "Hit any key to return to system", kDeadline))
      << session.ScreenText();
  EXPECT_EQ(session.RowText(1).substr(0, 10), "$ mrvmaint");  // not cleared
  EXPECT_EQ(session.RowText(2), std::string(80, ' '));
  ExpectRowStartsWith(session, 3, "Path/File access error in module MRVMAINT at address 0002:0001");
  const auto status = term_test::PressUntilExit(session);
  EXPECT_EQ(ExitCode(status), 75);
  // Only the report went to the terminal: no screen was drawn, no mode set.
  EXPECT_EQ(session.Output(),
            "\r\nPath/File access error in module MRVMAINT at address 0002:0001\r\n"
            "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(session.CursorRow(), 6);
  EXPECT_TRUE(fs::is_directory(game_.Path("today.dat")));
}

TEST_F(MrvmaintTest, KeysTypedBeforeTheQuestionDoNotAnswerIt) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  fs::create_directory(game_.Path("today.dat"));
  SessionOptions options = Options();
  // Typed before the tool starts: the shell that starts it takes a line and
  // leaves the rest on the terminal.
  options.argv = {"/bin/sh", "-c", "read -r line; exec \"$0\"", kProgram};
  TerminalSession session(options);
  session.Send("go\rtyped ahead");
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        return session.ScreenText().find("Hit any key to return to system") != std::string::npos;
      },
      kDeadline))
      << session.ScreenText();
  // Still waiting for its key, with the typing gone.
  ASSERT_TRUE(session.WaitUntil(
      [&] { return term_test::BlockedIn(session.Pid()) == term_test::Blocked::kKeys; }, kDeadline))
      << session.ScreenText();
  EXPECT_EQ(session.InputWaiting(), 0);
  EXPECT_EQ(ExitCode(term_test::PressUntilExit(session)), 75);
}

TEST_F(MrvmaintTest, DiskFullAtTheCloseComesAfterTheWholeScreen) {
  game_.Write("today.dat", "yesterday");
  SessionOptions options = OptionsWithShellAfter();
  options.rlimits = {{RLIMIT_FSIZE, 10}};
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForText(18, "Hit any key to return to system", kDeadline))
      << session.ScreenText();
  EXPECT_EQ(session.RowText(14).substr(28, 21), "Maintenance complete!");
  ExpectRowStartsWith(session, 16, "Disk full in module MRVMAINT at address 0002:000D");
  EXPECT_EQ(session.RowText(17), std::string(80, ' '));
  EXPECT_FALSE(session.CursorVisible());
  for (int i = 0; i < 40 && !session.WaitForText(19, "mode=", 250ms); ++i) session.Send("k");
  ExpectRowStartsWith(session, 19, "status=61 mode=same");
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader.substr(0, 10));
}

TEST_F(MrvmaintTest, StandardOutputRedirectedGetsTheThreeLines) {
  SessionOptions options = Options();
  options.stdout_path = game_.Path("out.txt");
  TerminalSession session(options);
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const std::regex lines(
      " {9}Morvandelith! maintenance firing up at \\d\\d:\\d\\d:\\d\\d on "
      "\\d\\d-\\d\\d-\\d{4}\r\n {24}Giving users their daily turns\r\n {28}Maintenance "
      "complete!\r\n");
  EXPECT_TRUE(std::regex_match(game_.Contents("out.txt"), lines)) << game_.Contents("out.txt");
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);
}

TEST_F(MrvmaintTest, StandardOutputRedirectedTakesTheReportAndNoKeyIsAsked) {
  fs::create_directory(game_.Path("today.dat"));
  SessionOptions options = Options();
  options.stdout_path = game_.Path("out.txt");
  TerminalSession session(options);
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 75);
  EXPECT_EQ(game_.Contents("out.txt"),
            "\r\nPath/File access error in module MRVMAINT at address 0002:0001\r\n");
  EXPECT_EQ(session.Output(), "");
}

// A terminal that is not the tool's own, as another window's, or the master
// side of a new pseudo-terminal, is a redirection of standard output: the
// lines go there, and nothing is drawn on the tool's terminal.
TEST_F(MrvmaintTest, StandardOutputOnAnotherTerminalGetsTheLines) {
  term_test::UniqueFd other(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(other.Get(), 0);
  ASSERT_EQ(grantpt(other.Get()), 0);
  ASSERT_EQ(unlockpt(other.Get()), 0);
  char name[128];
  ASSERT_EQ(ptsname_r(other.Get(), name, sizeof name), 0);
  // Held open, so that what the tool wrote stays readable after it ends.
  const term_test::UniqueFd other_slave(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(other_slave.Get(), 0);
  const struct {
    const char* name;
    std::string path;
  } cases[] = {{"another terminal", name}, {"a new master side", "/dev/ptmx"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game_.Write("today.dat", "old");
    SessionOptions options = Options();
    options.stdout_path = c.path;
    TerminalSession session(options);
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
    EXPECT_EQ(session.ScreenText().find("Maintenance"), std::string::npos) << session.ScreenText();
    EXPECT_EQ(game_.Contents("today.dat"), kListHeader);
  }
  ASSERT_EQ(fcntl(other.Get(), F_SETFL, O_NONBLOCK), 0);
  std::string got;
  char buf[4096];
  for (ssize_t n = 0; (n = read(other.Get(), buf, sizeof buf)) > 0;) {
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(got.find("Maintenance complete!"), std::string::npos) << got;
  EXPECT_EQ(got.find('\x1b'), std::string::npos) << got;
}

TEST_F(MrvmaintTest, StandardInputRedirectedGetsTheReportOnScreenButNoQuestion) {
  fs::create_directory(game_.Path("today.dat"));
  SessionOptions options = Options();
  options.stdin_path = "/dev/null";
  TerminalSession session(options);
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 75);
  ExpectRowStartsWith(session, 2, "Path/File access error in module MRVMAINT at address 0002:0001");
  EXPECT_EQ(session.ScreenText().find("Hit any key"), std::string::npos);
}

TEST_F(MrvmaintTest, RunsInTheBackgroundWithoutBeingStopped) {
  SessionOptions options = Options();
  options.argv = {"/bin/sh", "-c", "set -m; \"$0\" > out.txt & wait $!; echo \"status=$?\"",
                  kProgram};
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.ScreenText().find("status=") != std::string::npos; }, kDeadline))
      << session.ScreenText();
  EXPECT_NE(session.ScreenText().find("status=0"), std::string::npos) << session.ScreenText();
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);
}

TEST_F(MrvmaintTest, InTheBackgroundOnATerminalWithTostopItWaitsForTheForeground) {
  game_.Write("today.dat", "old");
  SessionOptions options = Options();
  options.argv = {"/bin/bash", "--norc", "-i"};
  options.env = {"PS1=ready$ "};
  TerminalSession session(options);
  const auto shows = [&](const std::string& text) {
    return session.WaitUntil([&] { return session.ScreenText().find(text) != std::string::npos; },
                             kDeadline);
  };
  ASSERT_TRUE(shows("ready$"));
  session.Send("stty tostop; echo tostop-$((1+1))\r");
  ASSERT_TRUE(shows("tostop-2"));  // stty has ended: the next child is the job
  session.Send(kProgram + " &\r");
  pid_t job = -1;
  ASSERT_TRUE(session.WaitUntil([&] { return (job = term_test::FirstChildOf(session.Pid())) > 0; },
                                kDeadline));
  // Its drawing stops it: nothing of its screen is on the terminal yet.
  ASSERT_TRUE(session.WaitUntil([&] { return term_test::ProcessState(job) == 'T'; }, kDeadline));
  EXPECT_EQ(session.ScreenText().find("Maintenance"), std::string::npos) << session.ScreenText();
  session.Send("fg\r");
  ASSERT_TRUE(session.WaitForText(14, "Maintenance complete!", kDeadline)) << session.ScreenText();
  ASSERT_TRUE(session.WaitForText(15, "ready$", kDeadline)) << session.ScreenText();
  session.Send("stty -tostop; echo status=$?\r");
  ASSERT_TRUE(shows("status=0")) << session.ScreenText();
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);
}

TEST_F(MrvmaintTest, RunsWithoutAnyTerminalAsUnderCron) {
  game_.Write("today.dat", "old");
  const auto result =
      term_test::RunHeadless({kProgram, "ignored", "args"}, game_.Dir().string(), {}, kDeadline);
  ASSERT_TRUE(WIFEXITED(result.status));
  EXPECT_EQ(WEXITSTATUS(result.status), 0);
  EXPECT_NE(result.stdout_bytes.find("Maintenance complete!\r\n"), std::string::npos);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);

  fs::remove(game_.Path("today.dat"));
  fs::create_directory(game_.Path("today.dat"));
  const auto failed = term_test::RunHeadless({kProgram}, game_.Dir().string(), {}, kDeadline);
  EXPECT_EQ(WEXITSTATUS(failed.status), 75);
}

// The shipped crontab line as cron runs it: by sh -c, in cron's own small
// environment, without a terminal. Cron mails what a job prints, so the
// line prints exactly when the run fails.
TEST_F(MrvmaintTest, ShippedCronLinePrintsExactlyWhenTheRunFails) {
  std::ifstream crontab(MRVMAINT_CRONTAB);
  std::string entry;
  for (std::string line; std::getline(crontab, line);) {
    if (!line.empty() && line[0] != '#') entry = line;
  }
  std::istringstream fields(entry);
  std::string field;
  for (int i = 0; i < 5; ++i) fields >> field;  // minute, hour, day, month, weekday
  std::string command;
  std::getline(fields >> std::ws, command);
  ASSERT_EQ(command.find('%'), std::string::npos) << "cron makes % a line end: " << command;
  const auto replace = [&](const std::string& from, const std::string& to) {
    const size_t at = command.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << command;
    command.replace(at, from.size(), to);
  };
  replace("/srv/morvandelith", game_.Dir().string());
  replace("/usr/bin/mrvmaint", kProgram);
  const std::vector<std::string> cron_env = {"HOME=/root", "LOGNAME=root", "PATH=/usr/bin:/bin",
                                             "SHELL=/bin/sh", "LANG="};
  const auto run = [&] {
    return term_test::RunHeadless({"/bin/sh", "-c", command}, "/", cron_env, kDeadline);
  };

  game_.Write("today.dat", "old");
  const auto good = run();
  EXPECT_EQ(good.stdout_bytes + good.stderr_bytes, "");
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);

  fs::remove(game_.Path("today.dat"));
  fs::create_directory(game_.Path("today.dat"));  // 75, "Path/File access error"
  const auto failed = run();
  const std::string mailed = failed.stdout_bytes + failed.stderr_bytes;
  EXPECT_NE(mailed.find("Path/File access error"), std::string::npos) << mailed;
  EXPECT_NE(mailed.find("status 75"), std::string::npos) << mailed;

  fs::remove_all(game_.Dir());  // the folder itself is gone
  const auto no_folder = run();
  EXPECT_NE(no_folder.stdout_bytes + no_folder.stderr_bytes, "");
  fs::create_directory(game_.Dir());
}

TEST_F(MrvmaintTest, LinesForTheJournalEndInLineFeedsAlone) {
  // As under a systemd service: JOURNAL_STREAM names standard output.
  const auto result = term_test::RunHeadless(
      {"/bin/sh", "-c", "export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1); exec \"$0\"",
       kProgram},
      game_.Dir().string(), {}, kDeadline);
  EXPECT_EQ(WEXITSTATUS(result.status), 0);
  EXPECT_EQ(result.stdout_bytes.find('\r'), std::string::npos);
  EXPECT_NE(result.stdout_bytes.find("Giving users their daily turns\n"), std::string::npos);
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);  // the file keeps its CR LF
}

TEST_F(MrvmaintTest, TerminalIsGivenBackOnSignals) {
  for (int signal : {SIGTERM, SIGHUP, SIGSEGV}) {
    SCOPED_TRACE(signal);
    game_.Write("today.dat", "yesterday");
    SessionOptions options = Options();
    options.rlimits = {{RLIMIT_FSIZE, 10}};  // stops it at "Hit any key", screen drawn
    TerminalSession session(options);
    ASSERT_TRUE(session.WaitForText(18, "Hit any key", kDeadline)) << session.ScreenText();
    EXPECT_FALSE(session.CursorVisible());
    session.Signal(signal);
    const auto status = session.WaitExit(kDeadline);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), signal);
    EXPECT_TRUE(session.CursorVisible());
    const std::string& out = session.Output();
    EXPECT_GT(out.rfind("\x1b[?7h"), out.rfind("\x1b[?7l"));  // autowrap on again
  }
}

// A game folder the game's user can write to, the tool run by root.
TEST_F(MrvmaintTest, ListThatIsAnotherUsersLinkIsRefusedAndItsTargetKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const fs::path outside = game_.Outside();
  std::ofstream(outside, std::ios::binary) << "system file";
  const struct {
    const char* name;
    fs::path target;
    uid_t owner;
    int status;
  } cases[] = {
      {"today.dat", outside, kGameUser, 75},
      {"today.dat", game_.Dir() / "elsewhere", kGameUser, 75},  // dangling: nothing made
      {"TODAY.DAT", outside, kGameUser, 75},                    // its case-blind match
      {"today.dat", game_.Dir() / "kept", 0, 0},                // root's own link is followed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (" -> " + c.target.string()));
    fs::create_symlink(c.target, game_.Path(c.name));
    ASSERT_EQ(lchown(game_.Path(c.name).c_str(), c.owner, c.owner), 0);
    const auto result = term_test::RunHeadless({kProgram}, game_.Dir().string(), {}, kDeadline);
    EXPECT_EQ(WEXITSTATUS(result.status), c.status) << result.stdout_bytes;
    EXPECT_EQ(morv::FileContents(outside.string()), "system file");
    EXPECT_FALSE(fs::exists(game_.Dir() / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(game_.Path(c.name)));
    fs::remove(game_.Path(c.name));
  }
  EXPECT_EQ(game_.Contents("kept"), kListHeader);
  fs::remove(outside);
}

// The sysop, as root, keeps the list behind root's own link,
// today.dat -> data/today.real; the game's user, who owns the game folder,
// then puts a link of its own in place of `data`. Root's run refuses that
// link on the way and writes nothing outside, whether the file there exists.
TEST_F(MrvmaintTest, AnotherUsersLinkInPlaceOfAFolderOnTheWayIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can switch to the game's user";
  const fs::path outside = game_.Outside();
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "outside file exists" : "outside file missing");
    const GameFolder game;
    fs::create_directory(outside);
    if (exists) std::ofstream(outside / "today.real", std::ios::binary) << "system file";
    ASSERT_EQ(chown(game.Dir().c_str(), kGameUser, kGameUser), 0);
    fs::create_directory(game.Dir() / "data");
    fs::create_symlink("data/today.real", game.Path("today.dat"));
    // Followed while the folder is root's.
    auto result = term_test::RunHeadless({kProgram}, game.Dir().string(), {}, kDeadline);
    ASSERT_EQ(WEXITSTATUS(result.status), 0) << result.stdout_bytes;
    ASSERT_EQ(game.Contents("data/today.real"), kListHeader);

    ASSERT_TRUE(term_test::RunAsUser(kGameUser, [&] {
      return rename(game.Path("data").c_str(), game.Path("data.old").c_str()) == 0 &&
             symlink(outside.c_str(), game.Path("data").c_str()) == 0;
    }));
    result = term_test::RunHeadless({kProgram}, game.Dir().string(), {}, kDeadline);
    EXPECT_EQ(WEXITSTATUS(result.status), 75) << result.stdout_bytes;
    EXPECT_NE(result.stdout_bytes.find("Path/File access error in module MRVMAINT at address "
                                       "0002:0001"),
              std::string::npos)
        << result.stdout_bytes;
    if (exists) {
      EXPECT_EQ(morv::FileContents((outside / "today.real").string()), "system file");
    } else {
      EXPECT_FALSE(fs::exists(outside / "today.real"));
    }
    fs::remove_all(outside);
  }
}

// Root's run in a folder of the game's: a list it makes is the game's, so the
// game's own user can still write it; a list that was there keeps its owner.
TEST_F(MrvmaintTest, ListRootMakesBelongsToTheGameFolderOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file for another user";
  ASSERT_EQ(chown(game_.Dir().c_str(), kGameUser, kGameGroup), 0);
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "list exists" : "list missing");
    if (exists) {
      fs::remove(game_.Path("today.dat"));
      game_.Write("today.dat", "old\r\n");  // root's
    }
    const auto result = term_test::RunHeadless({kProgram}, game_.Dir().string(), {}, kDeadline);
    ASSERT_EQ(WEXITSTATUS(result.status), 0) << result.stdout_bytes;
    struct stat info {};
    ASSERT_EQ(stat(game_.Path("today.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, exists ? 0 : kGameUser);
    EXPECT_EQ(info.st_gid, exists ? 0 : kGameGroup);
    EXPECT_EQ(game_.Contents("today.dat"), kListHeader);
  }
  // The game's user writes what root made for it.
  fs::remove(game_.Path("today.dat"));
  ASSERT_EQ(
      WEXITSTATUS(term_test::RunHeadless({kProgram}, game_.Dir().string(), {}, kDeadline).status),
      0);
  EXPECT_TRUE(term_test::RunAsUser(kGameUser, [&] {
    return std::ofstream(game_.Path("today.dat"), std::ios::app).write("bob\r\n", 5).flush().good();
  }));
}

// The list is on the disk before the run counts as done: its descriptor is
// synced before it is closed, as the system's own trace of the run shows.
TEST_F(MrvmaintTest, ListIsSyncedBeforeItIsClosed) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << "the trace would show the emulator's calls";
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "list exists" : "list missing");
    if (exists) game_.Write("today.dat", "old\r\n");
    const std::string trace = (game_.Dir() / "trace.txt").string();
    // The leak check of a sanitized build cannot run under a tracer.
    const auto result = term_test::RunHeadless(
        {"/usr/bin/strace", "-o", trace, "-e", "trace=openat,fsync,close", kProgram},
        game_.Dir().string(), {"ASAN_OPTIONS=detect_leaks=0"}, kDeadline);
    ASSERT_EQ(WEXITSTATUS(result.status), 0) << result.stderr_bytes;
    EXPECT_EQ(game_.Contents("today.dat"), kListHeader);
    // The last open of the list that gave a descriptor, then what came of it.
    std::istringstream lines(morv::FileContents(trace));
    std::vector<std::string> after;
    std::string fd;
    const std::regex opened(R"(^openat\(AT_FDCWD, "today\.dat", .*\) = (\d+)$)");
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (std::regex_match(line, match, opened)) {
        fd = match[1];
        after.clear();
      } else if (!fd.empty() && line.find("(" + fd + ")") != std::string::npos) {
        after.push_back(line.substr(0, line.find(')') + 1));
      }
    }
    ASSERT_FALSE(fd.empty()) << morv::FileContents(trace);
    ASSERT_GE(after.size(), 2u) << morv::FileContents(trace);
    EXPECT_EQ(after[0], "fsync(" + fd + ")");
    EXPECT_EQ(after[1], "close(" + fd + ")");
    fs::remove(trace);
  }
}

TEST_F(MrvmaintTest, FifoInPlaceOfTheListNeverHangs) {
  ASSERT_EQ(mkfifo(game_.Path("today.dat").c_str(), 0600), 0);
  const auto headless = term_test::RunHeadless({kProgram}, game_.Dir().string(), {}, kDeadline);
  EXPECT_FALSE(headless.timed_out);
  EXPECT_EQ(WEXITSTATUS(headless.status), 68);  // "Device unavailable"

  // On a terminal, a termination signal still ends the wait for a key.
  TerminalSession session(Options());
  ASSERT_TRUE(session.WaitForText(4, "Hit any key", kDeadline)) << session.ScreenText();
  ExpectRowStartsWith(session, 2, "Device unavailable in module MRVMAINT at address 0002:0001");
  EXPECT_FALSE(session.ModeIsAsAtStart());  // raw while it waits
  session.Signal(SIGTERM);
  const auto status = session.WaitExit(kDeadline);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  EXPECT_TRUE(session.ModeIsAsAtStart());
}

TEST_F(MrvmaintTest, ClosedStandardHandlesAndTooFewHandles) {
  const struct {
    const char* redirections;
    std::vector<std::pair<int, rlim_t>> rlimits;
    int status;
  } cases[] = {
      {"<&-", {}, 0},
      {">&- 2>&-", {}, 0},
      {"<&- >&- 2>&-", {}, 0},
      {"", {{RLIMIT_NOFILE, 5}}, 67},  // no handle left for the terminal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirections);
    fs::remove(game_.Path("today.dat"));
    SessionOptions options = Options();
    options.argv = {"/bin/sh", "-c", std::string("exec \"$0\" ") + c.redirections, kProgram};
    options.rlimits = c.rlimits;
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check needs handles of its own
    TerminalSession session(options);
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), c.status) << session.ScreenText();
    EXPECT_EQ(game_.Contents("today.dat"), c.status == 0 ? kListHeader : "");
  }
}

TEST_F(MrvmaintTest, ListWithADosCasedNameIsTheOneRecreated) {
  game_.Write("TODAY.DAT", "alice\r\n");
  auto result = term_test::RunHeadless({kProgram}, game_.Dir().string(), {}, kDeadline);
  EXPECT_EQ(WEXITSTATUS(result.status), 0);
  EXPECT_EQ(game_.Contents("TODAY.DAT"), kListHeader);
  EXPECT_FALSE(fs::exists(game_.Path("today.dat")));

  // Two such files and no exact name: which one is meant cannot be told.
  game_.Write("Today.Dat", "bob\r\n");
  result = term_test::RunHeadless({kProgram}, game_.Dir().string(), {}, kDeadline);
  EXPECT_EQ(WEXITSTATUS(result.status), 64);
  EXPECT_NE(result.stdout_bytes.find("Bad file name in module MRVMAINT at address 0002:0001"),
            std::string::npos);
  EXPECT_EQ(game_.Contents("TODAY.DAT"), kListHeader);
  EXPECT_EQ(game_.Contents("Today.Dat"), "bob\r\n");
  EXPECT_FALSE(fs::exists(game_.Path("today.dat")));
}

TEST_F(MrvmaintTest, HangupIgnoredAtStartStaysIgnored) {
  fs::create_directory(game_.Path("today.dat"));  // holds it at "Hit any key"
  SessionOptions options = Options();
  options.argv = {"/bin/sh", "-c", "trap '' HUP; exec \"$0\"", kProgram};
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForText(4, "Hit any key", kDeadline)) << session.ScreenText();
  session.Signal(SIGHUP);
  EXPECT_EQ(ExitCode(term_test::PressUntilExit(session)), 75);  // not ended by the signal
}

// The terminal goes away while "Hit any key" waits, its hang-up signal
// ignored: the run still ends with the error it reported.
TEST_F(MrvmaintTest, HangupAtHitAnyKeyKeepsTheReportedErrorsStatus) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  fs::create_directory(game_.Path("today.dat"));  // 75, then "Hit any key"
  SessionOptions options = Options();
  options.argv = {"/bin/sh", "-c", "trap '' HUP; exec \"$0\"", kProgram};
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForText(4, "Hit any key", kDeadline)) << session.ScreenText();
  ASSERT_TRUE(session.WaitUntil(
      [&] { return term_test::BlockedIn(session.Pid()) == term_test::Blocked::kKeys; }, kDeadline));
  session.HangUp();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 75);
}

TEST_F(MrvmaintTest, StandardOutputOnAFullDiskIsAFailure) {
  game_.Write("today.dat", "old");
  const auto result = term_test::RunHeadless({"/bin/sh", "-c", "exec \"$0\" > /dev/full", kProgram},
                                             game_.Dir().string(), {}, kDeadline);
  EXPECT_EQ(WEXITSTATUS(result.status), 61);
  // The report cannot go where the lines could not: it goes to standard error.
  EXPECT_EQ(result.stderr_bytes, "\r\nDisk full in module MRVMAINT at address 0002:000D\r\n");
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);
}

TEST_F(MrvmaintTest, ReaderOfStandardOutputGoneEndsItQuietly) {
  game_.Write("today.dat", "old");
  const auto result = term_test::RunHeadless({kProgram}, game_.Dir().string(), {}, kDeadline,
                                             /*stdout_reader_gone=*/true);
  ASSERT_TRUE(WIFSIGNALED(result.status));
  EXPECT_EQ(WTERMSIG(result.status), SIGPIPE);
  EXPECT_EQ(result.stderr_bytes, "");
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);  // written before the lines went out
}

// How a terminal that cannot draw is met: TERM "dumb", empty or unset.
struct PlainTerminal {
  const char* name;
  std::vector<std::string> env;
  bool unset;
};
const PlainTerminal kPlainTerminals[] = {
    {"dumb", {"TERM=dumb"}, false}, {"empty", {"TERM="}, false}, {"unset", {}, true}};

SessionOptions OnPlainTerminal(SessionOptions options, const PlainTerminal& terminal) {
  options.env = terminal.env;
  if (terminal.unset) options.argv.insert(options.argv.begin(), {"/usr/bin/env", "-u", "TERM"});
  return options;
}

TEST_F(MrvmaintTest, TerminalThatCannotDrawGetsTheLinesAsPlainText) {
  const std::regex lines(
      " {9}Morvandelith! maintenance firing up at \\d\\d:\\d\\d:\\d\\d on "
      "\\d\\d-\\d\\d-\\d{4}\r\n {24}Giving users their daily turns\r\n {28}Maintenance "
      "complete!\r\n");
  for (const PlainTerminal& terminal : kPlainTerminals) {
    SCOPED_TRACE(terminal.name);
    game_.Write("today.dat", "yesterday");
    TerminalSession session(OnPlainTerminal(Options(), terminal));
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
    EXPECT_EQ(session.Output().find('\x1b'), std::string::npos);
    EXPECT_TRUE(std::regex_match(session.Output(), lines)) << session.Output();
    EXPECT_EQ(game_.Contents("today.dat"), kListHeader);
  }
}

// As with standard output redirected, the report is a plain line and no key
// is asked for.
TEST_F(MrvmaintTest, ReportOnATerminalThatCannotDrawIsAPlainLine) {
  fs::create_directory(game_.Path("today.dat"));
  SessionOptions options = Options();
  options.env = {"TERM=dumb"};
  TerminalSession session(options);
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 75);
  EXPECT_EQ(session.Output(),
            "\r\nPath/File access error in module MRVMAINT at address 0002:0001\r\n");
}

// NO_COLOR (when not empty) and a terminfo entry without colours leave the
// screen in the terminal's own colours; the text is the same.
TEST_F(MrvmaintTest, NoColourAskedOrKnownGivesTheTerminalsOwnColours) {
  const struct {
    std::vector<std::string> env;
    bool coloured;
  } cases[] = {{{"NO_COLOR=1"}, false},
               {{"NO_COLOR=1", "TERM=screen"}, false},
               {{"TERM=vt100"}, false},
               {{"NO_COLOR="}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.back());
    SessionOptions options = Options();
    options.env = c.env;
    options.preload = "\x1b[44mblue\x1b[m";  // a background the erase must not keep
    TerminalSession session(options);
    ASSERT_EQ(ExitCode(session.WaitExit(kDeadline)), 0) << session.ScreenText();
    EXPECT_EQ(session.RowText(12).substr(24, 30), "Giving users their daily turns");
    EXPECT_EQ(session.RowText(14).substr(28, 21), "Maintenance complete!");
    const std::vector<int> sgr = term_test::SgrParameters(session.Output());
    EXPECT_EQ(std::any_of(sgr.begin(), sgr.end(), term_test::IsColourOrBlink), c.coloured);
    const struct {
      int row, col;
      bool text;
    } cells[] = {{1, 1, false}, {10, 10, true}, {12, 25, true}, {14, 49, true}, {25, 80, false}};
    for (const auto& at : cells) {
      const term_test::Cell cell = session.CellAt(at.row, at.col);
      EXPECT_EQ(cell.bg, c.coloured ? 0 : term_test::kDefaultColor) << at.row << "," << at.col;
      if (at.text) {
        EXPECT_EQ(cell.fg == term_test::kDefaultColor, !c.coloured) << at.row;
      }
    }
  }
}

}  // namespace
