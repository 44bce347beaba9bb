// SPDX-License-Identifier: MIT
// mrvreset on a terminal that reports every key, press and release, as
// the kitty keyboard protocol does: the pause, Shift alone, the printer
// echo, and a terminal that answers no query.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "reset/reset_fixtures.h"

namespace reset_test {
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

// The tool run as `options` say, on a terminal that answers the kitty
// keyboard protocol's query.
SessionOptions WithKittyKeyboard(SessionOptions options) {
  options.kitty_keyboard = true;
  return options;
}

// The tool on a terminal that answers the kitty keyboard protocol's query.
class FullKeyReportsTest : public ResetProcedureTest {
 protected:
  SessionOptions KittyOptions() const { return WithKittyKeyboard(Options()); }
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
  EXPECT_FALSE(HasOpen(session.Pid(), game_.Dir() / "scores.dat"));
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
    const GameFolder game(kGameInProgress);
    TerminalSession session(WithKittyKeyboard(game.Options(kProgram)));
    ASSERT_TRUE(WaitForQuestion(session));
    ASSERT_TRUE(session.WaitUntil([&] { return session.KittyFlags() == 27; }, kDeadline));
    ASSERT_NO_FATAL_FAILURE(HoldAtTheFirstPause(session, Typed('y'), kEnterPress));
    const auto shown = TypeThenShowThePause(session, c.keys);
    if (c.ends_the_pause) {
      EXPECT_TRUE(PassesTheFirstPauseWithoutWaiting(session, game)) << session.ScreenText();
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
  EXPECT_EQ(game_.Snapshot(), expected);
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

}  // namespace
}  // namespace reset_test
