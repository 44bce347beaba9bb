// SPDX-License-Identifier: MIT
#include "output.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files.h"
#include "terminal.h"

namespace morv::platform {
namespace {

constexpr size_t kFlushThreshold = 4096;

std::string g_pending;
int g_error = 0;     // the first failed write's errno: the rest would fail too
int g_journal = -1;  // standard output is the systemd journal; -1: not asked yet

// systemd names the journal's stream in JOURNAL_STREAM as "device:inode".
bool StdoutIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat info {};
  if (stream == nullptr || fstat(STDOUT_FILENO, &info) != 0) return false;
  unsigned long device = 0;
  unsigned long inode = 0;
  return std::sscanf(stream, "%lu:%lu", &device, &inode) == 2 && device == info.st_dev &&
         inode == info.st_ino;
}

// The terminal's own descriptor when standard output is the terminal: a
// write to it can wait for room without holding up a termination signal.
int StdoutFd() { return IsTerminal(STDOUT_FILENO) ? TerminalFd() : STDOUT_FILENO; }

}  // namespace

void WriteStdout(std::string_view bytes) {
  if (g_error == EPIPE) return;
  if (g_journal < 0) g_journal = StdoutIsJournal() ? 1 : 0;
  if (g_journal == 1) {
    // The journal takes lines ending in LF; a CR would make each a blob.
    for (char c : bytes) {
      if (c != '\r') g_pending += c;
    }
  } else {
    g_pending += bytes;
  }
  if (g_pending.size() >= kFlushThreshold) FlushStdout();
}

void FlushStdout() {
  if (g_pending.empty()) return;
  if (g_error == 0) {
    g_error = WriteAll(StdoutFd(), g_pending.data(), g_pending.size());
  } else if (g_error != EPIPE) {
    WriteAll(STDERR_FILENO, g_pending.data(), g_pending.size());
  }
  g_pending.clear();
}

int StdoutError() { return g_error == 0 ? 0 : ErrorForErrno(g_error); }

bool StdoutReaderGone() { return g_error == EPIPE; }

}  // namespace morv::platform
