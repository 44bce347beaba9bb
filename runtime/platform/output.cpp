// SPDX-License-Identifier: MIT
#include "output.h"

#include <errno.h>
#include <unistd.h>

#include <string>

namespace morv::platform {
namespace {

constexpr size_t kFlushThreshold = 4096;

std::string g_pending;
bool g_broken = false;  // a write failed: the rest would fail too

}  // namespace

void WriteStdout(std::string_view bytes) {
  if (g_broken) return;
  g_pending += bytes;
  if (g_pending.size() >= kFlushThreshold) FlushStdout();
}

void FlushStdout() {
  size_t done = 0;
  while (done < g_pending.size() && !g_broken) {
    const ssize_t n = write(STDOUT_FILENO, g_pending.data() + done, g_pending.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) g_broken = true;
    else done += static_cast<size_t>(n);
  }
  g_pending.clear();
}

}  // namespace morv::platform
