// SPDX-License-Identifier: MIT
#include "stdio.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "errors.h"
#include "runtime/os/system.h"
#include "signals.h"

namespace morv::os::windows {
namespace {

// ERROR_NO_DATA comes from a pipe that is being closed and ERROR_BROKEN_PIPE from one whose read
// end has gone. Both count as a reader that left.
bool ReaderWentAway(DWORD error) { return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE; }

int WriteHandle(DWORD which, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
  while (!bytes.empty()) {
    DWORD written = 0;
    // Each write takes at most 1 MiB (1 << 20 bytes), so the count always fits a DWORD. A 3 MiB
    // buffer takes at least three writes, and more when a write is partial.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      const DWORD error = GetLastError();
      return ReaderWentAway(error) ? EPIPE : ErrnoForWindowsError(error);
    }
    // A write that takes nothing would make the loop spin forever, so it is reported as ENOSPC.
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(written);
  }
  return 0;
}

}  // namespace

bool StdinHasInput() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // With no handle there is nothing to wait for: the read that follows reports the end at once.
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return true;  // ended
  switch (GetFileType(in)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      // A pipe whose writer went away has its end ready.
      return !PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available > 0;
    }
    case FILE_TYPE_CHAR: {
      DWORD events = 0;
      // NUL has its end ready; a console, the records it holds.
      return !GetNumberOfConsoleInputEvents(in, &events) || events > 0;
    }
    default:
      return true;  // a file
  }
}

int ReadStdinByte() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return kStdinEnded;
  // Checked first, so a termination that came before the call does not leave the caller blocked in
  // a read.
  if (TerminationSignal() != 0) return kStdinInterrupted;
  unsigned char byte = 0;
  DWORD read = 0;
  if (!::ReadFile(in, &byte, 1, &read, nullptr)) {
    // The control handler cancels the read when a termination comes.
    if (GetLastError() == ERROR_OPERATION_ABORTED || TerminationSignal() != 0) {
      return kStdinInterrupted;
    }
    return kStdinEnded;
  }
  // ReadFile succeeding with zero bytes means the end of the file or pipe.
  return read == 0 ? kStdinEnded : byte;
}

int WriteStdout(std::string_view bytes) { return WriteHandle(STD_OUTPUT_HANDLE, bytes); }

int WriteStderr(std::string_view bytes) { return WriteHandle(STD_ERROR_HANDLE, bytes); }

}  // namespace morv::os::windows
