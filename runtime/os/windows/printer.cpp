// SPDX-License-Identifier: MIT
#include "printer.h"

#include "files.h"

namespace morv::os::windows {
namespace {

int g_printer = -1;  // opened at the first print, kept to the end

}  // namespace

int WritePrinter(std::string_view bytes) {
  if (g_printer < 0) {
    const OpenedFile printer = OpenForOutput("PRN", false);
    if (printer.error != 0) return printer.error;
    g_printer = printer.fd;
  }
  return WriteAll(g_printer, bytes);
}

}  // namespace morv::os::windows
