// SPDX-License-Identifier: MIT
// The reset itself, run on from a yes answer on a pseudo-terminal: its
// stages and pauses, the files it empties, deletes and makes, and where a
// failure or another user's link stops it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reset/reset_fixtures.h"

namespace reset_test {
namespace {

TEST_F(ResetProcedureTest, WholeResetEmptiesDeletesAndRecreates) {
  for (const char* name : {"X.BLT", "other.dat", ".hidden.bul"}) {
    std::ofstream(game_.Dir() / name) << "data";
  }
  fs::create_directory(game_.Dir() / "dir.blt");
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

  const auto after = game_.Snapshot();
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
  EXPECT_TRUE(fs::is_directory(game_.Dir() / "dir.blt"));
}

// A key pressed in a pause ends it at once, Ctrl-C too (no break there),
// and that pause only: the next one runs its time.
TEST_F(ResetProcedureTest, AKeyEndsThePauseItIsPressedInAndOnlyThatOne) {
  if (term_test::UnderLauncher()) GTEST_SKIP() << term_test::kCallsHiddenByTheLauncher;
  for (const char* key : {"k", "\x03"}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    const GameFolder game(kGameInProgress);
    TerminalSession session(game.Options(kProgram));
    ASSERT_NO_FATAL_FAILURE(HoldAtTheFirstPause(session));
    const auto shown = TypeThenShowThePause(session, key);
    EXPECT_TRUE(PassesTheFirstPauseWithoutWaiting(session, game)) << session.ScreenText();
    ASSERT_TRUE(session.WaitForText(12, "Reseting", kDeadline)) << session.ScreenText();
    EXPECT_GE(std::chrono::steady_clock::now() - shown, kTwoSecondPause);
    ASSERT_TRUE(Hurry(session, [&] { return FinalScreenShown(session); })) << session.ScreenText();
    EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
    EXPECT_EQ(game.Contents("today.dat"), kListHeader);
  }
}

TEST_F(ResetProcedureTest, EmptyFolderEndsWithTheListAndTwoEmptyFiles) {
  for (const auto& [name, text] : before_) fs::remove(game_.Dir() / name);
  TerminalSession session(Options());
  ASSERT_TRUE(AnswerYesAndHurry(session, [&] { return FinalScreenShown(session); }))
      << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const std::map<std::string, std::string> expected = {
      {"scores.dat", ""}, {"success.dat", ""}, {"today.dat", kListHeader}};
  EXPECT_EQ(game_.Snapshot(), expected);
}

TEST_F(ResetProcedureTest, FileNotFoundStaysWhereThePrintPositionWas) {
  // Bulletins that are FIFOs with a reader: emptied through their channels,
  // but neither a file nor a link matches "*.bul" or "*.blt".
  std::vector<term_test::UniqueFd> readers;
  for (const char* name : {"morv.bul", "morv.blt", "morvg.blt", "extra.bul"}) {
    fs::remove(game_.Dir() / name);
    ASSERT_EQ(mkfifo((game_.Dir() / name).c_str(), 0600), 0);
    readers.emplace_back(open((game_.Dir() / name).c_str(), O_RDONLY | O_NONBLOCK));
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
  EXPECT_FALSE(fs::exists(game_.Dir() / "status.dat"));
  EXPECT_TRUE(fs::is_fifo(game_.Dir() / "morv.bul"));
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
    const GameFolder game(kGameInProgress);
    FolderFiles before = game.Snapshot();
    if (c.directory) {
      fs::remove(game.Dir() / c.directory);
      fs::create_directory(game.Dir() / c.directory);
      before = game.Snapshot();
    }
    if (c.replaced) {
      const std::string text = before.at(c.replaced);
      fs::remove(game.Dir() / c.replaced);
      for (const std::string& name : c.spellings) std::ofstream(game.Dir() / name) << text;
      before = game.Snapshot();
    }
    SessionOptions options = game.Options(kProgram);
    options.rlimits = c.rlimits;
    options.env = c.env;
    TerminalSession session(options);
    ASSERT_TRUE(AnswerYesAndHurry(session, [&] {
      return session.ScreenText().find("Hit any key to return to system") != std::string::npos;
    })) << session.ScreenText();
    EXPECT_NE(session.ScreenText().find(c.report), std::string::npos) << session.ScreenText();
    const std::optional<int> status = PressUntilExit(session, "k");
    EXPECT_EQ(ExitCode(status), c.status);
    auto expected = before;
    for (const std::string& name : c.emptied) expected[name] = "";
    if (std::string(c.name) == "no interpreter") expected["today.dat"] = kListHeader;
    EXPECT_EQ(game.Snapshot(), expected);
  }
}

// A game folder the game's user can write to, the reset run by root: a game
// file that is that user's link stops the reset at its step, and neither
// what the link points to nor any later file is touched.
TEST_F(ResetProcedureTest, AnotherUsersLinkOrAFifoStopsTheResetAtItsStep) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  const fs::path outside = game_.Outside();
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
    const GameFolder game(kGameInProgress);
    std::ofstream(outside, std::ios::binary) << "system file";
    fs::remove(game.Dir() / c.name);
    if (c.fifo) {
      ASSERT_EQ(mkfifo((game.Dir() / c.name).c_str(), 0600), 0);
    } else {
      fs::create_symlink(outside, game.Dir() / c.name);
      ASSERT_EQ(lchown((game.Dir() / c.name).c_str(), kGameUser, kGameUser), 0);
    }
    const FolderFiles before = game.Snapshot();
    TerminalSession session(game.Options(kProgram));
    ASSERT_TRUE(AnswerYesAndHurry(session, [&] {
      return session.ScreenText().find("Hit any key to return to system") != std::string::npos;
    })) << session.ScreenText();
    const std::string report =
        std::string(c.fifo ? "Device unavailable" : "Path/File access error") +
        " in module MRVRESET at address 0001:" + c.step;
    EXPECT_NE(session.ScreenText().find(report), std::string::npos) << session.ScreenText();
    EXPECT_EQ(ExitCode(PressUntilExit(session)), c.fifo ? 68 : 75);
    EXPECT_EQ(morv::FileContents(outside.string()), "system file");
    // Files opened before the step are emptied; the rest keep their data.
    const auto after = game.Snapshot();
    EXPECT_EQ(after.at("notes.txt"), "keep");
    EXPECT_EQ(after.at("extra.bul"), "x");
    if (std::string(c.name) != "today.dat") {
      EXPECT_EQ(after.at("today.dat"), before.at("today.dat"));
    }
    EXPECT_EQ(fs::is_symlink(game.Dir() / c.name), !c.fifo);
  }
  fs::remove(outside);
}

// The sysop, as root, keeps a game file behind root's own link,
// name -> data/name.real; the game's user, who owns the game folder, puts a
// link of its own in place of `data`. The reset stops at that file's step
// with what lies behind the link untouched.
TEST_F(ResetProcedureTest, AnotherUsersLinkInPlaceOfAFolderOnTheWayStopsTheReset) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can switch to the game's user";
  const fs::path outside = game_.Outside();
  const struct {
    const char* name;
    const char* step;
  } cases[] = {{"scores.dat", "0106"}, {"success.dat", "0111"}, {"today.dat", "0117"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GameFolder game(kGameInProgress);
    fs::create_directory(outside);
    std::ofstream(outside / (std::string(c.name) + ".real"), std::ios::binary) << "system file";
    ASSERT_EQ(chown(game.Dir().c_str(), kGameUser, kGameUser), 0);
    fs::create_directory(game.Dir() / "data");
    fs::rename(game.Dir() / c.name, game.Dir() / "data" / (std::string(c.name) + ".real"));
    fs::create_symlink("data/" + std::string(c.name) + ".real", game.Dir() / c.name);
    ASSERT_TRUE(term_test::RunAsUser(kGameUser, [&] {
      return rename((game.Dir() / "data").c_str(), (game.Dir() / "data.old").c_str()) == 0 &&
             symlink(outside.c_str(), (game.Dir() / "data").c_str()) == 0;
    }));
    TerminalSession session(game.Options(kProgram));
    ASSERT_TRUE(AnswerYesAndHurry(session, [&] {
      return session.ScreenText().find("Hit any key to return to system") != std::string::npos;
    })) << session.ScreenText();
    const std::string report =
        std::string("Path/File access error in module MRVRESET at address 0001:") + c.step;
    EXPECT_NE(session.ScreenText().find(report), std::string::npos) << session.ScreenText();
    EXPECT_EQ(ExitCode(PressUntilExit(session)), 75);
    EXPECT_EQ(morv::FileContents((outside / (std::string(c.name) + ".real")).string()),
              "system file");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    fs::remove_all(outside);
  }
}

// Root's reset in a folder of the game's: the files it makes are the
// game's; those that were there keep their owner.
TEST_F(ResetProcedureTest, FilesRootMakesBelongToTheGameFolderOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file for another user";
  ASSERT_EQ(chown(game_.Dir().c_str(), kGameUser, kGameGroup), 0);
  fs::remove(game_.Dir() / "scores.dat");
  fs::remove(game_.Dir() / "today.dat");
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
    ASSERT_EQ(stat((game_.Dir() / c.name).c_str(), &info), 0) << c.name;
    EXPECT_EQ(info.st_uid, c.uid) << c.name;
    EXPECT_EQ(info.st_gid, c.gid) << c.name;
  }
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);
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
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);  // the stage's files are written
  EXPECT_EQ(game_.Contents("extra.bul"), "x");          // and nothing deleted yet
  session.StopOutput(false);
  ASSERT_TRUE(session.WaitForText(14, "Giving users their daily turns...", kDeadline));
  ASSERT_TRUE(Hurry(session, [&] { return FinalScreenShown(session); }));
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_FALSE(fs::exists(game_.Dir() / "extra.bul"));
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
  EXPECT_EQ(game_.Contents("today.dat"), kListHeader);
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
  for (const auto& [name, text] : before_) fs::remove(game_.Dir() / name);
  const std::map<std::string, std::string> files = {{"SCORES.DAT", "alice 100\r\n"},
                                                    {"MORV.BUL", "b"},
                                                    {"MORV.BLT", "b"},
                                                    {"MORVG.BLT", "g"},
                                                    {"SUCCESS.DAT", "3"},
                                                    {"STATUS.DAT", "s"},
                                                    {"TODAY.DAT", "alice\r\n"},
                                                    {"EXTRA.BUL", "x"},
                                                    {"NOTES.TXT", "keep"}};
  for (const auto& [name, text] : files)
    std::ofstream(game_.Dir() / name, std::ios::binary) << text;
  TerminalSession session(Options());
  ASSERT_TRUE(AnswerYesAndHurry(session, [&] { return FinalScreenShown(session); }))
      << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const std::map<std::string, std::string> expected = {
      {"SCORES.DAT", ""}, {"SUCCESS.DAT", ""}, {"TODAY.DAT", kListHeader}, {"NOTES.TXT", "keep"}};
  EXPECT_EQ(game_.Snapshot(), expected);
}

}  // namespace
}  // namespace reset_test
