// SPDX-License-Identifier: MIT
// keydriver FIFO PROGRAM [ARGS...]: runs PROGRAM on this console and puts
// into the console's input the key records that the test writes to FIFO,
// one a line: "down vk scan char control" in decimal. The records a
// terminal cannot type (Ctrl+NumLock, Shift alone, Ctrl+PrtSc) reach the
// program as from a keyboard. Exits with the program's status.
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

HANDLE g_input = INVALID_HANDLE_VALUE;

void PutRecord(const std::string& line) {
  std::istringstream fields(line);
  unsigned down = 0, vk = 0, scan = 0, ch = 0;
  unsigned long control = 0;
  if (!(fields >> down >> vk >> scan >> ch >> control)) return;
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down != 0;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>(vk);
  record.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(scan);
  record.Event.KeyEvent.uChar.UnicodeChar = static_cast<WCHAR>(ch);
  record.Event.KeyEvent.dwControlKeyState = control;
  DWORD written = 0;
  WriteConsoleInputW(g_input, &record, 1, &written);
}

DWORD WINAPI FeedRecords(LPVOID fifo) {
  std::string pending;
  char buffer[256];
  DWORD read = 0;
  while (ReadFile(static_cast<HANDLE>(fifo), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    pending.append(buffer, read);
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      PutRecord(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: keydriver FIFO PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  g_input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE fifo = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (g_input == INVALID_HANDLE_VALUE || fifo == INVALID_HANDLE_VALUE) return 2;
  std::wstring command;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) command += L' ';
    command += L'"' + std::wstring(argv[i]) + L'"';
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 3;
  }
  CloseHandle(CreateThread(nullptr, 0, FeedRecords, fifo, 0, nullptr));
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
