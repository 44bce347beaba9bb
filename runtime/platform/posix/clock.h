// SPDX-License-Identifier: MIT
// The system's clocks.
#pragma once

#include "../system.h"

namespace morv::platform::posix {

LocalTime LocalTimeNow();
long long MonotonicMicroseconds();

}  // namespace morv::platform::posix
