// SPDX-License-Identifier: MIT
// The Windows programs as an operator meets them: the real .exe files run
// under Wine, which draws the Windows console on a pseudo-terminal that a
// real terminal emulator reads. Keys a terminal cannot type (Ctrl+NumLock,
// Shift alone, Ctrl+PrtSc) go in as console key records through keydriver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "testing/game_folder.h"
#include "testing/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using term_test::ExitCode;
using term_test::FolderFiles;
using term_test::GameFolder;
using term_test::kListHeader;
using term_test::PressUntilExit;
using term_test::SessionOptions;
using term_test::TerminalSession;

// Wine is slower to start than a native program, more so on a loaded
// machine, and its first start makes its prefix (scripts/check-windows
// makes it before the tests).
constexpr auto kDeadline = 60s;

// ANSI palette indexes, as the console's PC colours reach the terminal.
constexpr int kLightRed = 9;
constexpr int kYellow = 11;
constexpr int kLightCyan = 14;

// Key records: "down vk scan char control", control with NumLock on.
constexpr const char* kCtrlDown = "1 17 29 0 40\n";
constexpr const char* kCtrlUp = "0 17 29 0 32\n";
constexpr const char* kNumLockWithCtrl = "1 144 69 0 40\n0 144 69 0 40\n";
constexpr const char* kShiftDown = "1 16 42 0 48\n";
constexpr const char* kShiftUp = "0 16 42 0 32\n";
constexpr const char* kPrtScWithCtrl = "1 44 55 0 296\n0 44 55 0 296\n";
constexpr const char* kLetterY = "1 89 21 121 32\n0 89 21 121 32\n";
constexpr const char* kLetterN = "1 78 49 110 32\n0 78 49 110 32\n";

// The build of the Windows programs, named by the test's environment.
std::string WindowsBuild() {
  const char* build = std::getenv("MORV_WINDOWS_BUILD");
  return build != nullptr ? build : "";
}

// Wine's 64-bit loader, which the build names in MORV_WINE.
std::string WineLoader() {
  const char* loader = std::getenv("MORV_WINE");
  return loader != nullptr ? loader : "/usr/lib/wine/wine64";
}

// A Linux path as Wine names it on its Z: drive.
std::string WinePath(const fs::path& path) {
  std::string name = "Z:" + fs::absolute(path).string();
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// A game in progress, plus a file that is not the game's.
const FolderFiles kGameInProgress = {{"scores.dat", "alice 100\r\nbob 90\r\n"},
                                     {"morv.bul", "bulletin\r\n"},
                                     {"success.dat", "3 2\r\n"},
                                     {"today.dat", kListHeader + "alice\r\n"},
                                     {"notes.txt", "keep"}};

class WindowsToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(WindowsBuild().empty()) << "MORV_WINDOWS_BUILD names no build";
  }

  // The game folder's files, less the FIFO of key records, which is the test's.
  FolderFiles Snapshot() const {
    FolderFiles files = game_.Snapshot();
    files.erase("keys");
    return files;
  }
  // `program` runs under Wine in the game folder; with `driven`, under
  // keydriver, whose key records the test writes with Keys().
  SessionOptions Options(const std::string& program, bool driven = false) {
    SessionOptions options;
    const std::string exe = WindowsBuild() + "/" + program;
    options.argv = {WineLoader(), exe};
    if (driven) {
      const fs::path fifo = game_.Dir() / "keys";
      EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      // Held open for writing, so that keydriver's reads wait for records.
      keys_.Reset(open(fifo.c_str(), O_RDWR));
      options.argv = {WineLoader(), WindowsBuild() + "/testing/keydriver.exe", WinePath(fifo),
                      WinePath(exe)};
    }
    options.cwd = game_.Dir().string();
    options.env = {"WINEDEBUG=-all"};
    if (const char* prefix = std::getenv("WINEPREFIX")) {
      options.env.push_back(std::string("WINEPREFIX=") + prefix);
    }
    return options;
  }
  void Keys(const std::string& records) const {
    ASSERT_EQ(write(keys_.Get(), records.data(), records.size()),
              static_cast<ssize_t>(records.size()));
  }
  // The question shown, and the keyboard taken: Wine switches the terminal
  // to raw on its own time, and what is typed before that is the line
  // discipline's.
  static bool WaitForQuestion(TerminalSession& session) {
    return session.WaitUntil(
        [&] { return term_test::ShowsTheResetQuestion(session) && !session.ModeIsAsAtStart(); },
        kDeadline);
  }
  static void ExpectRow(const TerminalSession& session, int row, int col, const std::string& text,
                        int colour) {
    EXPECT_EQ(session.RowText(row).substr(static_cast<size_t>(col - 1), text.size()), text)
        << session.ScreenText();
    EXPECT_EQ(session.CellAt(row, col).fg, colour) << "row " << row;
  }

  const GameFolder game_{kGameInProgress};
  FolderFiles before_ = Snapshot();
  term_test::UniqueFd keys_;
};

// The console module's own tests need a console: Wine's, on the pty.
TEST_F(WindowsToolsTest, TheConsoleModulesTestsPassOnAConsole) {
  TerminalSession session(Options("runtime/os/windows/windows_console_test.exe"));
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0) << session.Output();
}

TEST_F(WindowsToolsTest, MaintenanceDrawsItsScreenAndRecreatesTheList) {
  TerminalSession session(Options("maint/mrvmaint.exe"));
  ASSERT_TRUE(session.WaitForText(14, "Maintenance complete!", kDeadline)) << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  ExpectRow(session, 10, 10, "Morvandelith! maintenance firing up at ", kLightCyan);
  ExpectRow(session, 12, 25, "Giving users their daily turns", kLightRed);
  ExpectRow(session, 14, 29, "Maintenance complete!", kYellow);
  auto expected = before_;
  expected["today.dat"] = kListHeader;
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(WindowsToolsTest, ResetAnsweredYesEmptiesDeletesAndRecreates) {
  TerminalSession session(Options("reset/mrvreset.exe"));
  ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
  ExpectRow(session, 10, 18, "Are you ", kYellow);
  ExpectRow(session, 10, 26, "SURE", kLightRed);
  session.Send("y\r");
  ASSERT_TRUE(session.WaitForText(10, "Morvandelith! has been reset", kDeadline))
      << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const std::map<std::string, std::string> expected = {
      {"scores.dat", ""}, {"success.dat", ""}, {"today.dat", kListHeader}, {"notes.txt", "keep"}};
  EXPECT_EQ(Snapshot(), expected);
}

// Names that Windows reads as devices are files of the game folder all the
// same: the reset's del deletes them, never leaving one behind unsaid.
TEST_F(WindowsToolsTest, ResetDeletesBulletinsNamedLikeDevices) {
  for (const char* name : {"con.blt", "nul.bul", "aux.blt", "prn.bul", "com1.bul", "lpt1.blt"}) {
    game_.Write(name, "old");  // made from Linux
  }
  TerminalSession session(Options("reset/mrvreset.exe"));
  ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
  session.Send("y\r");
  ASSERT_TRUE(session.WaitForText(10, "Morvandelith! has been reset", kDeadline))
      << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(session.Output().find("Access denied"), std::string::npos);
  const std::map<std::string, std::string> expected = {
      {"scores.dat", ""}, {"success.dat", ""}, {"today.dat", kListHeader}, {"notes.txt", "keep"}};
  EXPECT_EQ(Snapshot(), expected);
}

// A game folder whose path is 248 characters long, as Windows names it: the
// paths of its files pass MAX_PATH (260), which is no limit of the tools'.
TEST_F(WindowsToolsTest, ResetInAFolderWhoseFilesPathsPassMaxPath) {
  constexpr size_t kFolderLength = 248;
  fs::path game = game_.Dir();
  ASSERT_LT(WinePath(game).size() + 2, kFolderLength);
  for (size_t left = kFolderLength - WinePath(game).size(); left > 0;
       left = kFolderLength - WinePath(game).size()) {
    game /= std::string(left > 101 ? 100 : left - 1, 'g');  // a separator, then the name
  }
  ASSERT_EQ(WinePath(game).size(), kFolderLength);
  fs::create_directories(game);
  for (const auto& [name, text] : before_) std::ofstream(game / name, std::ios::binary) << text;
  SessionOptions options = Options("reset/mrvreset.exe");
  options.cwd = game.string();
  TerminalSession session(options);
  ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
  session.Send("y\r");
  ASSERT_TRUE(session.WaitForText(10, "Morvandelith! has been reset", kDeadline))
      << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  const FolderFiles expected = {
      {"scores.dat", ""}, {"success.dat", ""}, {"today.dat", kListHeader}, {"notes.txt", "keep"}};
  EXPECT_EQ(term_test::FolderSnapshot(game), expected);
}

// Processed input is off: Ctrl-C is a key, and line input breaks on it.
// (The terminal under Wine signals Ctrl-C, which drops what it has not
// passed on yet: the typing is seen taken first.)
TEST_F(WindowsToolsTest, CtrlCIsAKeyThatBreaksTheAnswer) {
  TerminalSession session(Options("reset/mrvreset.exe"));
  ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
  session.Send("abc");
  ASSERT_TRUE(session.WaitForText(10, "? abc", kDeadline)) << session.ScreenText();
  session.Send("\x03");
  ASSERT_TRUE(session.WaitForText(11, "Hit any key to return to system", kDeadline))
      << session.ScreenText();
  EXPECT_EQ(session.RowText(10).substr(60, 13), "? abc*Break* ")
      << testing::PrintToString(session.Output());
  EXPECT_EQ(ExitCode(PressUntilExit(session, "k")), 0);
  EXPECT_EQ(Snapshot(), before_);
}

// Ctrl+NumLock pauses line input; Shift alone does not release it there;
// the y that does is taken away, and the n after it is the answer. The
// letters go in as records too, so that they come after the others.
TEST_F(WindowsToolsTest, CtrlNumLockPausesUntilAKeyThatIsNotPassedOn) {
  TerminalSession session(Options("reset/mrvreset.exe", true));
  ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
  Keys(std::string(kCtrlDown) + kNumLockWithCtrl + kCtrlUp + kShiftDown + kShiftUp + kLetterY +
       kLetterN);
  ASSERT_TRUE(session.WaitForText(10, "? n", kDeadline)) << session.ScreenText();
  EXPECT_EQ(session.CellAt(10, 64).text, " ");
  session.Send("\r");
  ASSERT_TRUE(session.WaitForText(10, "Morvandelith! has NOT been reset!", kDeadline))
      << session.ScreenText();
  EXPECT_EQ(ExitCode(session.WaitExit(kDeadline)), 0);
  EXPECT_EQ(Snapshot(), before_);
}

// Ctrl+PrtSc switches printer echo on; Wine has no printer, so the echo
// ends the reset with the printer's error, after its first step.
TEST_F(WindowsToolsTest, CtrlPrtScSwitchesPrinterEcho) {
  TerminalSession session(Options("reset/mrvreset.exe", true));
  ASSERT_TRUE(WaitForQuestion(session)) << session.ScreenText();
  session.Send("y\r");
  ASSERT_TRUE(session.WaitForText(8, "Erasing", kDeadline)) << session.ScreenText();
  Keys(std::string(kCtrlDown) + kPrtScWithCtrl + kCtrlUp);
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.ScreenText().find("Hit any key") != std::string::npos; }, kDeadline))
      << session.ScreenText();
  EXPECT_NE(session.ScreenText().find("Device I/O error in module MRVRESET at address 0001:0109"),
            std::string::npos)
      << session.ScreenText();
  EXPECT_EQ(ExitCode(PressUntilExit(session, "k")), 57);
  auto expected = before_;
  expected["scores.dat"] = "";
  EXPECT_EQ(Snapshot(), expected);
}

}  // namespace
