// SPDX-License-Identifier: MIT
// mrvmaint's main program: starts a new day of the game by re-creating
// today's users list.
#pragma once

#include "runtime/frame.h"

namespace morv::maint {

/// The name and code number that open every address in the tool's reports.
inline constexpr ProgramInfo kProgram{"MRVMAINT", 0x0002};

/// Announces the new day and writes today's users list afresh.
void MaintenanceRun();

}  // namespace morv::maint
