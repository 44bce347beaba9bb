// SPDX-License-Identifier: MIT
#include "output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files.h"

namespace morv::platform {
namespace {

constexpr size_t kFlushThreshold = 4096;

std::string g_pending;
bool g_broken = false;  // a write failed: the rest would fail too
int g_journal = -1;     // standard output is the systemd journal; -1: not asked yet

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

}  // namespace

void WriteStdout(std::string_view bytes) {
  if (g_broken) return;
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
  if (!g_broken && WriteFile(STDOUT_FILENO, g_pending.data(), g_pending.size()) != 0) {
    g_broken = true;
  }
  g_pending.clear();
}

}  // namespace morv::platform
