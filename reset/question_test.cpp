// SPDX-License-Identifier: MIT
// mrvreset's question as the operator meets it: its screen, the answers
// that mean no or ask again, and the line editor's keys, on a
// pseudo-terminal read by a real terminal emulator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "reset/reset_fixtures.h"
#include "testing/terminfo_entry.h"

namespace reset_test {
namespace {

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
  EXPECT_EQ(game_.Snapshot(), before_);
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
    EXPECT_EQ(game_.Snapshot(), before_);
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
  EXPECT_EQ(game_.Snapshot(), before_);
}

}  // namespace
}  // namespace reset_test
