// SPDX-License-Identifier: MIT
// The termination event for the tests, in place of the one the console
// control handler sets: a test sets it itself.
#include <windows.h>

#include "signals.h"

namespace morv::os::windows {

void* TerminationEvent() {
  static void* const event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

}  // namespace morv::os::windows
