// SPDX-License-Identifier: MIT
// The console module on a real console. Run on a pseudo-terminal under
// Wine by the Windows programs' test (a console is needed: ctest gives none).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "runtime/os/terminal.h"

namespace morv::os::windows {
namespace {

HANDLE OpenConsoleHandle(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

INPUT_RECORD Key(bool down, WORD vk, WCHAR ch, DWORD control) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = vk;
  record.Event.KeyEvent.uChar.UnicodeChar = ch;
  record.Event.KeyEvent.dwControlKeyState = control;
  return record;
}

class ConsoleModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = OpenConsoleHandle(L"CONIN$");
    out_ = OpenConsoleHandle(L"CONOUT$");
    ASSERT_NE(in_, INVALID_HANDLE_VALUE);
    ASSERT_NE(out_, INVALID_HANDLE_VALUE);
    ASSERT_EQ(TheTerminal().OpenTerminal(), 0);
  }
  CONSOLE_SCREEN_BUFFER_INFO Info() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    return info;
  }
  CHAR_INFO CellAt(int row, int col) const {  // 0-based in the window
    const SHORT top = Info().srWindow.Top;
    const SHORT left = Info().srWindow.Left;
    CHAR_INFO cell{};
    SMALL_RECT area{static_cast<SHORT>(left + col), static_cast<SHORT>(top + row),
                    static_cast<SHORT>(left + col), static_cast<SHORT>(top + row)};
    ReadConsoleOutputW(out_, &cell, COORD{1, 1}, COORD{0, 0}, &area);
    return cell;
  }
  DWORD CursorSize() const {
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleCursorInfo(out_, &cursor);
    return cursor.dwSize;
  }
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
};

// The console as the user had it comes back after the run, whatever the
// run drew and set.
TEST_F(ConsoleModuleTest, DrawsAtTheWindowsTopLeftAndGivesTheConsoleBackAsFound) {
  DWORD found_in = 0;
  GetConsoleMode(in_, &found_in);
  const WORD found_attr = Info().wAttributes;
  const DWORD found_size = CursorSize();

  TheTerminal().EnterRawMode();
  DWORD mode = 0;
  GetConsoleMode(in_, &mode);
  EXPECT_EQ(mode & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
  EXPECT_NE(mode & ENABLE_WINDOW_INPUT, 0u);

  TheTerminal().WriteTerminal("\x1b[?7l\x1b[3;5H\x1b[0;93;44mHi\x1b[0;5;91mX\x1b[3 q");
  EXPECT_EQ(CellAt(2, 4).Char.UnicodeChar, L'H');
  EXPECT_EQ(CellAt(2, 4).Attributes, 0x1E);
  EXPECT_EQ(CellAt(2, 5).Char.UnicodeChar, L'i');
  // Blink has no place in the console: the colours stay, bit 7 is not sent.
  EXPECT_EQ(CellAt(2, 6).Attributes & 0xFF, (found_attr & 0x70) | 0x0C);
  EXPECT_EQ(Info().dwCursorPosition.X - Info().srWindow.Left, 7);
  EXPECT_EQ(Info().dwCursorPosition.Y - Info().srWindow.Top, 2);
  EXPECT_EQ(CursorSize(), 25u);  // overwrite: the PC's underline
  TheTerminal().WriteTerminal("\x1b[1 q");
  EXPECT_EQ(CursorSize(), 50u);  // insert: its half block

  TheTerminal().RestoreTerminalMode();
  GetConsoleMode(in_, &mode);
  EXPECT_EQ(mode, found_in);
  EXPECT_EQ(Info().wAttributes, found_attr);
  EXPECT_EQ(CursorSize(), found_size);
}

TEST_F(ConsoleModuleTest, KeyRecordsAndAnswersAreReadAsATerminalsBytes) {
  TheTerminal().EnterRawMode();
  TheTerminal().WriteTerminal(
      "\x1b[>27u\x1b[4;2H\x1b[6n");  // every key reported; where is the cursor?
  const INPUT_RECORD records[] = {Key(true, VK_CONTROL, 0, LEFT_CTRL_PRESSED),
                                  Key(true, VK_NUMLOCK, 0, LEFT_CTRL_PRESSED),
                                  Key(true, 'A', L'a', 0), Key(false, 'A', L'a', 0)};
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(in_, records, 4, &written));
  std::string bytes;
  for (int reads = 0; reads < 100 && bytes.find("97;1:3u") == std::string::npos; ++reads) {
    ASSERT_NE(TheTerminal().WaitForInput(-1), Woken::kGone);
    ASSERT_TRUE(TheTerminal().ReadInput(bytes));
  }
  EXPECT_EQ(bytes, "\x1b[4;2R\x1b[57442;5u\x1b[57360;5u\x1b[97;1;97u\x1b[97;1:3u");
  TheTerminal().RestoreTerminalMode();
}

}  // namespace
}  // namespace morv::os::windows
