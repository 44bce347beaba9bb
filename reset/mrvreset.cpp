// SPDX-License-Identifier: MIT
// mrvreset: asks whether to reset the game, and resets it on yes.
#include "procedure.h"
#include "runtime/channels.h"

int main() {
  morv::RunProgram(morv::reset::kProgram, morv::reset::ResetConfirmation, {morv::StartChannels});
}
