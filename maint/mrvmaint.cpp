// SPDX-License-Identifier: MIT
// mrvmaint: starts a new day of the game by re-creating today's users list.
#include "maintenance.h"
#include "runtime/channels.h"

int main() {
  morv::RunProgram(morv::maint::kProgram, morv::maint::MaintenanceRun, {morv::StartChannels});
}
