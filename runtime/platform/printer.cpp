// SPDX-License-Identifier: MIT
#include "printer.h"

#include <fcntl.h>
#include <unistd.h>

#include "files.h"

namespace morv::platform {
namespace {

constexpr const char* kPrinterPath = "/dev/lp0";
// Stays -1 until an open succeeds; after that the descriptor stays open and is reused by every
// later write.
int g_printer = -1;

}  // namespace

bool WritePrinter(std::string_view bytes) {
  // A failed open leaves it negative, so the next call tries again.
  if (g_printer < 0) g_printer = open(kPrinterPath, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  return g_printer >= 0 && WriteFile(g_printer, bytes.data(), bytes.size()) == 0;
}

}  // namespace morv::platform
