// SPDX-License-Identifier: MIT
// What mrvreset's tests on a pseudo-terminal share: the program, a game in
// progress in a folder of each test's own, keys as xterm sends them, the
// question and the screens that end it, and the reset run on from a yes.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "testing/game_folder.h"
#include "testing/terminal_session.h"

namespace reset_test {

namespace fs = std::filesystem;
using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;
using term_test::ExitCode;
using term_test::FolderFiles;
using term_test::GameFolder;
using term_test::kGameGroup;
using term_test::kGameUser;
using term_test::kListHeader;
using term_test::PressUntilExit;
using term_test::SessionOptions;
using term_test::TerminalSession;

inline const std::string kProgram = term_test::Launched(MRVRESET_PATH);
inline constexpr auto kDeadline = 10s;

// A user's modes as a terminal reports them: Alt as ESC on, autowrap off, a
// steady bar cursor. The run changes all three; every end puts them back.
inline const term_test::BorrowedModes kUsersModes{true, false, 6};

// ANSI palette indexes.
inline constexpr int kYellow = 11;
inline constexpr int kLightRed = 9;
inline constexpr int kLightMagenta = 13;

// Keys as xterm sends them.
inline const std::string kLeft = "\x1b[D";
inline const std::string kHome = "\x1b[H";
inline const std::string kEnd = "\x1b[F";
inline const std::string kInsert = "\x1b[2~";
inline const std::string kDelete = "\x1b[3~";
inline const std::string kCtrlEnd = "\x1b[1;5F";
inline const std::string kCtrlLeft = "\x1b[1;5D";

// A game in progress, plus files that are not the game's.
inline const FolderFiles kGameInProgress = {
    {"scores.dat", "alice 100\r\nbob 90\r\n"},
    {"morv.bul", "bulletin\r\n"},
    {"morv.blt", "blt\r\n"},
    {"morvg.blt", "g\r\n"},
    {"success.dat", "3 2\r\n"},
    {"status.dat", "running\r\n"},
    {"today.dat", "** LIST OF TODAY'S USERS IN MORVANDELITH **\r\nalice\r\n"},
    {"extra.bul", "x"},
    {"notes.txt", "keep"}};

// The tool in a folder with a game in progress.
class MrvresetTest : public ::testing::Test {
 protected:
  SessionOptions Options() const { return game_.Options(kProgram); }
  static bool WaitForQuestion(TerminalSession& session) {
    return session.WaitUntil(
        [&] { return term_test::ShowsTheResetQuestion(session) && session.CursorVisible(); },
        kDeadline);
  }
  static bool WaitForNotReset(TerminalSession& session) {
    return session.WaitForText(10, "Morvandelith! has NOT been reset!", kDeadline) &&
           session.WaitForText(12, "Current game is still intact...", kDeadline);
  }
  const GameFolder game_{kGameInProgress};
  FolderFiles before_ = game_.Snapshot();
};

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
  // Whether the process has the file at `path` open.
  static bool HasOpen(pid_t pid, const fs::path& path) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      if (fs::read_symlink(fd.path(), error) == path) return true;
    }
    return false;
  }
  // Whether the tool, with a key there to be read as its first pause began,
  // goes past that pause (on to opening scores.dat in `game`) without ever
  // waiting out time in it. The wait is looked at before the file, so that
  // one seen while the file is not open is the first pause's.
  static bool PassesTheFirstPauseWithoutWaiting(TerminalSession& session, const GameFolder& game) {
    const fs::path scores = game.Dir() / "scores.dat";
    bool waited = false;
    const bool past = session.WaitUntil(
        [&] {
          if (term_test::BlockedIn(session.Pid()) == term_test::Blocked::kTimeLimit &&
              !HasOpen(session.Pid(), scores)) {
            waited = true;
          }
          return waited || HasOpen(session.Pid(), scores);
        },
        kDeadline);
    return past && !waited;
  }
  // What is left of a pause of two seconds once the PC clock's ticks are
  // counted: the tool ends it between its 35th and 36th tick.
  static constexpr auto kTwoSecondPause = 1900ms;
};

}  // namespace reset_test
