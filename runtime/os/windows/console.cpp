// SPDX-License-Identifier: MIT
// The terminal on Windows is the console: its input and screen buffer,
// taken for a run and given back as found. There is no job control, so a
// run is always in the foreground.
#include "console.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "clock.h"
#include "errors.h"
#include "runtime/os/terminal.h"
#include "runtime/terminal/consolesink.h"
#include "runtime/terminal/keyrecords.h"
#include "signals.h"

namespace morv::os::windows {
namespace {

// The console is a terminal of this program's own making: the terminal
// layer turns its escape sequences into cells and its key records into keys.
using terminal::ConsoleCell;
using terminal::ConsoleSink;
using terminal::CursorShape;
using terminal::KeyRecord;
using terminal::KeyTranslator;
using terminal::kScreenCols;
using terminal::kScreenRows;

// Cursor sizes, in percent of the cell: the PC's underline and its
// insert-mode half block.
constexpr DWORD kUnderlineSize = 25;
constexpr DWORD kHalfBlockSize = 50;
// The console has no blink: bit 7 would brighten the background instead.
constexpr WORD kShownAttrBits = 0x7F;
// The most records one ReadConsoleInputW call takes; ReadInput loops for more while any are
// waiting.
constexpr DWORD kRecordsAtOnce = 64;
// The console draws in its own 16 colours and erases in the background set.
constexpr int kConsoleColours = 16;

// The one console's state, shared by the terminal methods, the watcher thread and the crash
// filter. The found_* fields hold what OpenTerminal found, for GiveBackConsole to put back.
struct ConsoleState {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD found_in_mode = 0;
  DWORD found_out_mode = 0;
  WORD found_attr = 7;
  CONSOLE_CURSOR_INFO found_cursor{25, TRUE};
  // Set by EnterRawMode and cleared by GiveBackConsole, so each does its work once per take.
  bool taken = false;
  COORD origin{0, 0};  // the window's top left: the model's row 1, column 1
  std::unique_ptr<ConsoleSink> sink;
  KeyTranslator keys;
  std::string answers;  // the sink's answers, read as input
  // Set when a resize record is read; TakeResize's exchange makes each change count once.
  std::atomic<bool> resized{false};
  void (*on_resize)() = nullptr;
  // The watch: a thread that reports arrivals, re-armed by each read.
  HANDLE watcher = nullptr;
  // Manual-reset: once UnwatchInput sets it, it ends either of the watcher's waits.
  HANDLE stop_watch = nullptr;
  // Auto-reset: each ReadInput lets the watcher wait for one more arrival.
  HANDLE rearm = nullptr;
  void (*on_input)() = nullptr;
};

ConsoleState g;

bool ScreenInfo(CONSOLE_SCREEN_BUFFER_INFO& info) {
  return GetConsoleScreenBufferInfo(g.out, &info) != 0;
}

// The sink's image, read back from the screen buffer at the window's top left.
void ReadBackScreen() {
  // One row at a time; a row that cannot be read keeps the sink's earlier image. The mask keeps
  // the colour byte and drops the console's higher attribute flags.
  std::vector<CHAR_INFO> row(kScreenCols);
  for (int r = 0; r < kScreenRows; ++r) {
    SMALL_RECT area{g.origin.X, static_cast<SHORT>(g.origin.Y + r),
                    static_cast<SHORT>(g.origin.X + kScreenCols - 1),
                    static_cast<SHORT>(g.origin.Y + r)};
    if (!ReadConsoleOutputW(g.out, row.data(), COORD{kScreenCols, 1}, COORD{0, 0}, &area)) {
      continue;
    }
    std::vector<ConsoleCell> cells(kScreenCols);
    for (size_t c = 0; c < cells.size(); ++c) {
      cells[c] = ConsoleCell{static_cast<char16_t>(row[c].Char.UnicodeChar),
                             static_cast<uint16_t>(row[c].Attributes & 0xFF)};
    }
    g.sink->SetRow(r, cells);
  }
}

void SyncCursor() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!ScreenInfo(info)) return;
  // Buffer coordinates become the model's, from the origin: a cursor at Y 30 with the origin at Y
  // 25 is row 5.
  g.sink->SyncCursor(info.dwCursorPosition.Y - g.origin.Y, info.dwCursorPosition.X - g.origin.X);
}

void DrawRow(int r) {
  CHAR_INFO row[kScreenCols];
  for (int c = 0; c < kScreenCols; ++c) {
    const ConsoleCell& cell = g.sink->At(r, c);
    row[c].Char.UnicodeChar = static_cast<WCHAR>(cell.ch);
    // With kShownAttrBits, attribute 0x9F is drawn as 0x1F.
    row[c].Attributes = static_cast<WORD>(cell.attr & kShownAttrBits);
  }
  SMALL_RECT area{g.origin.X, static_cast<SHORT>(g.origin.Y + r),
                  static_cast<SHORT>(g.origin.X + kScreenCols - 1),
                  static_cast<SHORT>(g.origin.Y + r)};
  WriteConsoleOutputW(g.out, row, COORD{kScreenCols, 1}, COORD{0, 0}, &area);
}

// kAsFound, and any shape not listed, gives the size found at OpenTerminal.
DWORD CursorSize(CursorShape shape) {
  switch (shape) {
    case CursorShape::kUnderline:
      return kUnderlineSize;
    case CursorShape::kBlock:
      return kHalfBlockSize;
    case CursorShape::kAsFound:
      break;
  }
  return g.found_cursor.dwSize;
}

// Puts on the screen buffer what the sink has taken in since last time.
void Flush() {
  // Rows first, then the cursor's place and shape, then one BEL per bell; the sink's answers are
  // kept for the next ReadInput.
  for (int r : g.sink->TakeChangedRows()) DrawRow(r);
  SetConsoleCursorPosition(g.out, COORD{static_cast<SHORT>(g.origin.X + g.sink->CursorCol()),
                                        static_cast<SHORT>(g.origin.Y + g.sink->CursorRow())});
  const CONSOLE_CURSOR_INFO cursor{CursorSize(g.sink->Shape()),
                                   g.sink->CursorVisible() ? TRUE : FALSE};
  SetConsoleCursorInfo(g.out, &cursor);
  for (int bells = g.sink->TakeBells(); bells > 0; --bells) {
    DWORD written = 0;
    WriteConsoleW(g.out, L"\a", 1, &written, nullptr);
  }
  g.answers += g.sink->TakeAnswers();
}

// The console input handle stays signalled while records wait, so after each report the thread
// waits for a read before waiting on input again, rather than reporting the same records over and
// over. A stop, or a failed wait, ends the thread.
DWORD WINAPI Watch(LPVOID) {
  for (;;) {
    HANDLE arrival[] = {g.stop_watch, g.in};
    if (WaitForMultipleObjects(2, arrival, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
    if (g.on_input != nullptr) g.on_input();
    // The records stay until read: wait for the read before looking again.
    HANDLE read[] = {g.stop_watch, g.rearm};
    if (WaitForMultipleObjects(2, read, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
  }
}

// A resize sets the flag and calls on_resize; a key record goes to the translator with the sink's
// key flags, which appends the bytes a terminal would send. All other records are dropped.
void TakeRecord(const INPUT_RECORD& record, std::string& into) {
  if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
    g.resized = true;
    if (g.on_resize != nullptr) g.on_resize();
    return;
  }
  if (record.EventType != KEY_EVENT) return;  // mouse, focus and menu events
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  g.keys.Append(KeyRecord{key.bKeyDown != 0, key.wVirtualKeyCode, key.wVirtualScanCode,
                          static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState,
                          key.wRepeatCount},
                g.sink->KeyFlags(), into);
}

LONG WINAPI GiveBackOnCrash(EXCEPTION_POINTERS*) {
  GiveBackConsole();
  // The give-back comes first; the crash then goes on to the next handler.
  return EXCEPTION_CONTINUE_SEARCH;
}

class WindowsTerminal final : public Terminal {
 public:
  int OpenTerminal() override;
  bool HasTerminal() override { return HasConsole(); }
  bool StreamIsTerminal(int stream) override;
  bool InForeground() override { return true; }
  bool AwaitForeground() override { return true; }
  void EnterRawMode() override;
  void RestoreTerminalMode() override { GiveBackConsole(); }
  void WriteTerminal(std::string_view bytes) override;
  bool TerminalSize(int& rows, int& cols) override;
  // Found, with background erase and 16 colours; no keypad or key strings, since keys arrive as
  // records and the translator makes their bytes.
  TerminalFacts DescribeTerminal() override {
    return TerminalFacts{true, true, kConsoleColours, terminal::kShapeAsFound, "", "", {}};
  }

  Woken WaitForInput(long long deadline) override;
  bool ReadInput(std::string& into) override;
  void DiscardInput() override;
  void WatchInput(void (*on_input)()) override;
  void UnwatchInput() override;
};

}  // namespace

void GiveBackConsoleOnCrash() { SetUnhandledExceptionFilter(GiveBackOnCrash); }

int WindowsTerminal::OpenTerminal() {
  // A second open changes nothing.
  if (g.sink != nullptr) return 0;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // CONIN$ and CONOUT$ name the console itself, whatever the standard handles were redirected to.
  g.in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0,
                     nullptr);
  g.out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0,
                      nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (g.in == INVALID_HANDLE_VALUE || g.out == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(g.in, &g.found_in_mode) || !GetConsoleMode(g.out, &g.found_out_mode) ||
      !ScreenInfo(info)) {
    const int error = LastErrno();
    if (g.in != INVALID_HANDLE_VALUE) CloseHandle(g.in);
    if (g.out != INVALID_HANDLE_VALUE) CloseHandle(g.out);
    g.in = g.out = INVALID_HANDLE_VALUE;
    // ENXIO when the failure left no errno.
    return error != 0 ? error : ENXIO;
  }
  g.found_attr = info.wAttributes;
  GetConsoleCursorInfo(g.out, &g.found_cursor);
  // The sink starts in the colours the console had.
  g.sink = std::make_unique<ConsoleSink>(static_cast<uint16_t>(g.found_attr & 0xFF));
  g.origin = COORD{info.srWindow.Left, info.srWindow.Top};
  g.rearm = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g.stop_watch = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return 0;
}

bool HasConsole() { return g.sink != nullptr; }

bool WindowsTerminal::StreamIsTerminal(int stream) {
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(stream == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
  return HasConsole() && handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetConsoleMode(handle, &mode) != 0;
}

void WindowsTerminal::EnterRawMode() {
  // Without a give-back in between, a second call changes nothing, so the found modes stay those
  // from OpenTerminal.
  if (!HasConsole() || g.taken) return;
  g.taken = true;
  // Records for every key, Ctrl-C among them; the window's size changes;
  // no mouse selection, which would hold the output.
  SetConsoleMode(g.in, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  CONSOLE_SCREEN_BUFFER_INFO info;
  // The window may have scrolled since OpenTerminal; the sink then takes the screen as it is, so
  // drawing starts from what is shown.
  if (ScreenInfo(info)) g.origin = COORD{info.srWindow.Left, info.srWindow.Top};
  ReadBackScreen();
  SyncCursor();
}

void GiveBackConsole() {
  if (!HasConsole() || !g.taken) return;
  g.taken = false;
  SetConsoleMode(g.in, g.found_in_mode);
  SetConsoleMode(g.out, g.found_out_mode);
  SetConsoleTextAttribute(g.out, g.found_attr);
  SetConsoleCursorInfo(g.out, &g.found_cursor);
}

void WindowsTerminal::WriteTerminal(std::string_view bytes) {
  if (!HasConsole()) return;
  // Everything written is drawn at once.
  g.sink->Write(bytes);
  Flush();
}

bool WindowsTerminal::TerminalSize(int& rows, int& cols) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!HasConsole() || !ScreenInfo(info)) return false;
  // The window, not the buffer: Top 0 and Bottom 24 give 25 rows.
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  cols = info.srWindow.Right - info.srWindow.Left + 1;
  return true;
}

void OnConsoleResize(void (*on_resize)()) { g.on_resize = on_resize; }

bool TakeResize() { return g.resized.exchange(false); }

Woken WindowsTerminal::WaitForInput(long long deadline) {
  if (!HasConsole()) return Woken::kGone;
  // Pending answers count as input without waiting on the console.
  if (!g.answers.empty()) return Woken::kInput;
  HANDLE handles[] = {g.in, TerminationEvent()};
  // With a deadline of -1 the wait has no end.
  switch (WaitForMultipleObjects(2, handles, FALSE, MillisecondsUntil(deadline))) {
    case WAIT_OBJECT_0:
      return Woken::kInput;
    case WAIT_OBJECT_0 + 1:
      return Woken::kSignal;
    case WAIT_TIMEOUT:
      return Woken::kTimeUp;
    // A failed wait, among others, is reported as kGone.
    default:
      return Woken::kGone;
  }
}

bool WindowsTerminal::ReadInput(std::string& into) {
  if (!HasConsole()) return false;
  // The sink's answers come before any typed keys.
  into += g.answers;
  g.answers.clear();
  INPUT_RECORD records[kRecordsAtOnce];
  DWORD waiting = 0;
  bool alive = true;
  // The loop ends when no records wait; if counting fails it ends too, with alive still true; only
  // a failed read gives false.
  while (GetNumberOfConsoleInputEvents(g.in, &waiting) && waiting > 0) {
    DWORD read = 0;
    if (!ReadConsoleInputW(g.in, records, std::min(waiting, kRecordsAtOnce), &read)) {
      alive = false;
      break;
    }
    for (DWORD i = 0; i < read; ++i) TakeRecord(records[i], into);
  }
  // Set even when nothing was read, so the watcher always waits again.
  SetEvent(g.rearm);
  return alive;
}

void WindowsTerminal::DiscardInput() {
  if (!HasConsole()) return;
  // Answers not yet read go too.
  FlushConsoleInputBuffer(g.in);
  g.answers.clear();
}

void WindowsTerminal::WatchInput(void (*on_input)()) {
  // One watcher at a time; a second call leaves the first in place.
  if (!HasConsole() || g.watcher != nullptr) return;
  g.on_input = on_input;
  // A previous UnwatchInput left the stop set.
  ResetEvent(g.stop_watch);
  g.watcher = CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr);
}

void WindowsTerminal::UnwatchInput() {
  if (g.watcher == nullptr) return;
  SetEvent(g.stop_watch);
  // Waiting for the thread's end means on_input is not called once this returns.
  WaitForSingleObject(g.watcher, INFINITE);
  CloseHandle(g.watcher);
  g.watcher = nullptr;
}

namespace {

WindowsTerminal g_real;

}  // namespace
}  // namespace morv::os::windows

namespace morv::os {

template <>
Terminal& Real<Terminal>() {
  return windows::g_real;
}

}  // namespace morv::os
