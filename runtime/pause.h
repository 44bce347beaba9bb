// SPDX-License-Identifier: MIT
// Timed pauses, counted in the PC clock's ticks, that a key ends early.
#pragma once

#include <cstdint>
#include <optional>

namespace morv {

/// Holds the program `seconds` seconds (1 to 131071), or until a key is
/// pressed; for any other number, until a key is pressed.
void Sleep(int32_t seconds);

/// The clock ticks of a timed pause (18.2 a second, rounded), or nothing
/// for an untimed one.
std::optional<uint32_t> PauseTicks(int32_t seconds);

}  // namespace morv
