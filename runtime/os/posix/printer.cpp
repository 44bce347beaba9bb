// SPDX-License-Identifier: MIT
#include "printer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "files.h"

namespace morv::os::posix {
namespace {

constexpr const char* kPrinterPath = "/dev/lp0";
// Opened on the first write and kept open for later ones; it stays -1 after a failed open, so the
// next write tries again.
int g_printer = -1;

}  // namespace

int WritePrinter(std::string_view bytes) {
  if (g_printer < 0) g_printer = open(kPrinterPath, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  // The open's failure is returned as its errno, with nothing written.
  if (g_printer < 0) return errno;
  return WriteAll(g_printer, bytes.data(), bytes.size());
}

}  // namespace morv::os::posix
