// SPDX-License-Identifier: MIT
#include "lineinput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console.h"
#include "errors.h"
#include "frame.h"
#include "session.h"
#include "testing/fake_run.h"
#include "testing/run_time_test.h"
#include "text.h"

namespace morv {
namespace {

TEST(ConvertLineTest, ValueOfTheAcceptedLine) {
  const struct {
    std::string line;
    std::optional<std::string> value;
  } cases[] = {
      {"", ""},
      {"    ", ""},
      {" y ", "y"},
      {"Y", "Y"},
      {"  \"y\"  ", "y"},
      {"\" y", " y"},      // no closing quote: to the end of the line
      {"\" y \"", " y "},  // blanks inside the quotes belong to the value
      {"y x", "y x"},
      {"y,", std::nullopt},
      {"y,x", std::nullopt},
      {"y,  ", std::nullopt},
      {",", std::nullopt},
      {"\"y\" x", std::nullopt},  // text after the closing quote
      {"\"y\",", std::nullopt},
      {"\"a,b\"", "a,b"},    // a comma inside quotes is text
      {"\t\n y", "y"},       // tabs and line feeds lead like blanks
      {"y\t", "y\t"},        // only spaces trail away
      {"a\"b\"", "a\"b\""},  // quotes inside an unquoted value are text
      {std::string(255, 'z') + " ", std::string(255, 'z')},
      {std::string(254, 'z') + ",", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertLine(c.line), c.value) << c.line;
}

std::string g_printer;

void CapturePrinter(std::string_view bytes) { g_printer += bytes; }

// Line input on the screen, its keys read from standard input.
class InputLineTest : public CatchRunTimeErrors {
 protected:
  void SetUp() override {
    CatchRunTimeErrors::SetUp();
    SetConsoleFlagsForTesting(false, true);
  }
  void TearDown() override {
    SetConsoleFlagsForTesting(false, false);
    CatchRunTimeErrors::TearDown();
  }
};

TEST_F(InputLineTest, PrinterEchoGetsTheLineEndsThatTheScreenGets) {
  const struct {
    int row, col;  // where the prompt starts
    std::string keys;
    bool line_end;
    std::string value;
    std::string printed;
    int row_after, col_after;  // the screen's cursor: the same line ends
  } cases[] = {
      {10, 61, "y,\rn\r", true, "n", "? y,\r\n\r\nRedo from start\r\n? n\r\n", 14, 1},
      {10, 61, "n\r", false, "n", "? n", 10, 64},
      // The prompt ends at the right edge: the field starts on the next row.
      {10, 79, "n\r", true, "n", "? \r\nn\r\n", 12, 1},
      // A field begun on row 25 goes on in the window.
      {25, 61, std::string(20, 'w') + "\r", true, std::string(20, 'w'),
       "? " + std::string(18, 'w') + "\r\nww\r\n", 24, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    fake::FakeSystem system;
    system.stdin_bytes = c.keys;
    StartConsole({true, nullptr, nullptr, CapturePrinter, RaiseError});
    ClearScreen();
    Locate(c.row, c.col);
    SetPrinterEcho(true);
    g_printer.clear();
    EXPECT_EQ(InputLine("", true, c.line_end), c.value);
    EXPECT_EQ(g_printer, c.printed);
    EXPECT_EQ(ConsoleScreen().row, c.row_after);
    EXPECT_EQ(ConsoleScreen().col, c.col_after);
  }
}

// Line input in a whole run on the fake terminal.
class InputLineRunTest : public ::testing::Test {
 protected:
  void SetUp() override { g_system = &system_; }
  void TearDown() override { g_system = nullptr; }
  // Runs a program that asks once on row 10; how it ended.
  static fake::ProgramEnded Ask() {
    g_value = "(none)";
    return fake::RunProgramOverFake([] {
      ClearScreen();
      Locate(10, 1);
      g_value = InputLine("Name", true, true);
    });
  }
  static std::string Row(int row) {
    std::string text;
    for (const Cell& cell : ConsoleScreen().cells[row - 1]) text += static_cast<char>(cell.ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  static inline fake::FakeSystem* g_system = nullptr;
  static inline std::string g_value;
  fake::FakeSystem system_;
};

TEST_F(InputLineRunTest, TheTypedLineIsEchoedAndItsValueReturned) {
  system_.Type("  yes \r", 100000);
  EXPECT_EQ(Ask().status, 0);
  EXPECT_EQ(g_value, "yes");
  EXPECT_EQ(Row(10), "Name?   yes");
  EXPECT_EQ(system_.Elapsed(), 100000);
}

// A paste longer than a line beeps for its refused characters once for
// each batch of keys read together, not once for each character.
TEST_F(InputLineRunTest, RefusedKeysReadTogetherRingOnce) {
  system_.Type(std::string(300, 'x'), 100000);
  system_.Type(std::string(10, 'y'), 200000);
  system_.Type("\r", 300000);
  EXPECT_EQ(Ask().status, 0);
  EXPECT_EQ(g_value, std::string(g_value.size(), 'x'));
  EXPECT_EQ(std::count(system_.terminal.begin(), system_.terminal.end(), '\a'), 2);
}

// With every key reported (the kitty keyboard protocol), Ctrl+NumLock holds
// the run until a key that is typed; Shift, Ctrl, Alt, Ins and the lock keys
// do not end the hold, and no key pressed during it reaches the line. The
// key under test comes during the hold, then "n" and Enter: the answer is
// "n" where the key ended the hold, and empty where "n" had to.
TEST_F(InputLineRunTest, WhatEndsACtrlNumLockHold) {
  const auto press = [](int code, int mods) {
    return "\x1b[" + std::to_string(code) + ";" + std::to_string(mods) + "u";
  };
  const auto release = [](int code) { return "\x1b[" + std::to_string(code) + ";1:3u"; };
  const auto typed = [&](char c) {
    return "\x1b[" + std::to_string(int(c)) + ";;" + std::to_string(int(c)) + "u" + release(c);
  };
  const struct {
    const char* key;
    std::string bytes;
    bool ends_the_hold;
  } cases[] = {
      {"a letter", typed('k'), true},
      {"Enter", press(13, 1) + release(13), true},
      {"Left", "\x1b[D", true},
      {"Shift", press(57441, 2) + release(57441), false},
      {"Ctrl", press(57442, 5) + release(57442), false},
      {"Alt", press(57443, 3) + release(57443), false},
      {"Ins", "\x1b[2~", false},
      {"Caps Lock", press(57358, 65) + release(57358), false},
      {"Scroll Lock", press(57359, 1) + release(57359), false},
      {"Num Lock", press(57360, 129) + release(57360), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    fake::FakeSystem system;
    g_system = &system;
    system.answers_queries = false;
    system.Type("\x1b[?0u\x1b[?62;22c", 1000);                    // the full reports are known
    system.Type(press(57360, 5 + 128) + release(57360), 100000);  // Ctrl+NumLock
    system.Type(c.bytes, 200000);
    system.Type(typed('n'), 300000);
    system.Type(press(13, 1) + release(13), 400000);
    EXPECT_EQ(Ask().status, 0);
    EXPECT_EQ(g_value, c.ends_the_hold ? "n" : "");
  }
}

TEST_F(InputLineRunTest, ALineOfTwoValuesIsRefusedAndAskedAgain) {
  system_.Type("a,b\r");
  system_.Type("n\r", 1000);
  EXPECT_EQ(Ask().status, 0);
  EXPECT_EQ(g_value, "n");
  EXPECT_EQ(Row(10), "Name? a,b");
  EXPECT_EQ(Row(11), "");
  EXPECT_EQ(Row(12), "Redo from start");
  EXPECT_EQ(Row(13), "Name? n");
}

TEST_F(InputLineRunTest, CtrlCEndsTheRunWithTheBreakReport) {
  system_.Type("ab\x03");
  system_.Type("k", 1000000);  // for "Hit any key"
  const fake::ProgramEnded end = Ask();
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(g_value, "(none)");
  EXPECT_EQ(Row(10), "Name? ab*Break*");
  EXPECT_EQ(Row(11), "Hit any key to return to system");
  EXPECT_EQ(system_.Elapsed(), 1000000);
  EXPECT_FALSE(system_.raw);
}

TEST_F(InputLineRunTest, InputThatEndsFirstIsErrorSixtyTwo) {
  {
    SCOPED_TRACE("the terminal hangs up");
    system_.HangUp(100000);
    EXPECT_EQ(Ask().status, kInputPastEndOfFile);
  }
  {
    SCOPED_TRACE("redirected standard input ends");
    fake::FakeSystem system;
    system.stdin_is_terminal = false;
    system.stdin_bytes = "no line end";
    EXPECT_EQ(Ask().status, kInputPastEndOfFile);
  }
}

TEST(UpperCaseTest, OnlyLettersAToZChange) {
  EXPECT_EQ(UpperCase(""), "");
  EXPECT_EQ(UpperCase("yes, No 9 z"), "YES, NO 9 Z");
  std::string high;
  for (int code = 128; code < 256; ++code) high += static_cast<char>(code);
  EXPECT_EQ(UpperCase(high), high);
  EXPECT_EQ(UpperCase("`a{z@"), "`A{Z@");  // the neighbours of a and z stay
}

}  // namespace
}  // namespace morv
