// SPDX-License-Identifier: MIT
// mrvreset on terminals of other kinds: one that cannot draw, one without
// colours, one whose modes a user changed, and one that answers nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "reset/reset_fixtures.h"

namespace reset_test {
namespace {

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
    EXPECT_EQ(game_.Snapshot(), before_);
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

}  // namespace
}  // namespace reset_test
