// SPDX-License-Identifier: MIT
#include "signals.h"

#include <windows.h>

#include <atomic>
#include <cerrno>

namespace morv::os::windows {
namespace {

// The POSIX numbers the run-time is told, so that the end is the same.
constexpr int kHangUp = 1;      // the console window closed
constexpr int kTerminate = 15;  // logging off or shutting down
// Windows ends the process this long after a close; the give-back is quicker.
constexpr DWORD kGiveBackGrace = 4500;
constexpr WORD kVkCancel = 0x03;
constexpr WORD kVkC = 'C';
constexpr WCHAR kCtrlC = 3;

struct SignalState {
  std::atomic<int> termination{0};
  HANDLE terminated = nullptr;  // set once a termination came
  HANDLE ended = nullptr;       // set once the run has given everything back
  HANDLE main_thread = nullptr;
  void (*on_request)() = nullptr;
};

SignalState g;

// Ctrl-C and Ctrl-Break reach the console's input as the keys they are on
// the PC. With processed input off a console sends no Ctrl-C event itself;
// one that comes anyway was typed on a terminal that signals it (Wine's).
void PutKey(WORD vk, WCHAR ch) {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return;
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = vk;
  record.Event.KeyEvent.uChar.UnicodeChar = ch;
  record.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
  DWORD written = 0;
  WriteConsoleInputW(in, &record, 1, &written);
  CloseHandle(in);
}

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      PutKey(kVkC, kCtrlC);
      return TRUE;
    case CTRL_BREAK_EVENT:
      PutKey(kVkCancel, 0);
      return TRUE;
    default:
      break;
  }
  int expected = 0;
  g.termination.compare_exchange_strong(expected, event == CTRL_CLOSE_EVENT ? kHangUp : kTerminate);
  SetEvent(g.terminated);
  if (g.main_thread != nullptr) CancelSynchronousIo(g.main_thread);  // a read of stdin
  if (g.on_request != nullptr) g.on_request();
  // Returning lets Windows end the process: first let the run give back.
  WaitForSingleObject(g.ended, kGiveBackGrace);
  return TRUE;
}

}  // namespace

int InstallControlHandler(void (*on_request)()) {
  g.on_request = on_request;
  if (g.ended == nullptr) {
    g.ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g.main_thread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
  }
  // A wait before this may have made the termination event already.
  if (TerminationEvent() == nullptr || g.ended == nullptr) return ENOMEM;
  SetConsoleCtrlHandler(OnControl, TRUE);  // fails only without a console: nothing to hear
  return 0;
}

int TerminationSignal() { return g.termination.load(); }

void* TerminationEvent() {
  // Waits made before the handler is installed still need a handle to wait on.
  if (g.terminated == nullptr) g.terminated = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return g.terminated;
}

void RunEnded() {
  if (g.ended != nullptr) SetEvent(g.ended);
}

}  // namespace morv::os::windows
