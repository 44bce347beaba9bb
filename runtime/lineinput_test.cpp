// SPDX-License-Identifier: MIT
#include "lineinput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console.h"
#include "frame.h"
#include "session.h"
#include "test.h"
#include "testing/fake_system.h"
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
