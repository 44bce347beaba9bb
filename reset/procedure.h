// SPDX-License-Identifier: MIT
// mrvreset's main program: asks whether to reset the game, and resets it on yes.
#pragma once

#include "runtime/frame.h"

namespace morv::reset {

/// The name and code number that open every address in the tool's reports.
inline constexpr ProgramInfo kProgram{"MRVRESET", 0x0001};

/// Asks until the answer is Y or N, then resets the game or leaves it.
void ResetConfirmation();

}  // namespace morv::reset
