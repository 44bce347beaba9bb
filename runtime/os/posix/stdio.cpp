// SPDX-License-Identifier: MIT
#include "stdio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "files.h"
#include "terminal.h"

namespace morv::os::posix {

int WriteStdout(std::string_view bytes) {
  // The terminal's own descriptor when standard output is the terminal: a
  // write to it can wait for room without holding up a termination signal.
  const int fd = IsTerminal(STDOUT_FILENO) ? TerminalFd() : STDOUT_FILENO;
  return WriteAll(fd, bytes.data(), bytes.size());
}

int WriteStderr(std::string_view bytes) {
  return WriteAll(STDERR_FILENO, bytes.data(), bytes.size());
}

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

}  // namespace morv::os::posix
