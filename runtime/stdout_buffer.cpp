// SPDX-License-Identifier: MIT
#include "stdout_buffer.h"

#include <errno.h>

#include <string>

#include "runtime/os/process.h"

namespace morv {

using os::TheProcess;

namespace {

constexpr size_t kFlushThreshold = 4096;

struct OutputState {
  std::string pending;
  int error = 0;     // the first failed write's errno: the rest would fail too
  int journal = -1;  // standard output is the system journal; -1: not asked yet
};

OutputState g;

}  // namespace

void BufferStdout(std::string_view bytes) {
  if (g.error == EPIPE) return;
  if (g.journal < 0) g.journal = TheProcess().StdoutIsJournal() ? 1 : 0;
  if (g.journal == 1) {
    // The journal takes lines ending in LF; a CR would make each a blob.
    for (char c : bytes) {
      if (c != '\r') g.pending += c;
    }
  } else {
    g.pending += bytes;
  }
  if (g.pending.size() >= kFlushThreshold) FlushStdoutBuffer();
}

void FlushStdoutBuffer() {
  if (g.pending.empty()) return;
  if (g.error == 0) {
    g.error = TheProcess().WriteStdout(g.pending);
  } else if (g.error != EPIPE) {
    TheProcess().WriteStderr(g.pending);
  }
  g.pending.clear();
}

int StdoutFailure() { return g.error; }

void ResetStdoutBuffer() { g = OutputState{}; }

}  // namespace morv
