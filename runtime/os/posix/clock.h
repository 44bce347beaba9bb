// SPDX-License-Identifier: MIT
// The system's clocks.
#pragma once

#include "runtime/os/system.h"

namespace morv::os::posix {

LocalTime LocalTimeNow();
long long MonotonicMicroseconds();

}  // namespace morv::os::posix
