// SPDX-License-Identifier: MIT
// A whole program run in the test process, over the fake system.
#pragma once

#include "fake_system.h"
#include "runtime/channels.h"
#include "runtime/frame.h"

namespace morv::fake {

/// Runs `main_program` as a program with the channels, to its end; how it ended.
inline ProgramEnded RunProgramOverFake(void (*main_program)(),
                                       const ProgramInfo& program = {"TESTPROG", 0x1A3B}) {
  try {
    RunProgram(program, main_program, {StartChannels});
  } catch (const ProgramEnded& end) {
    return end;
  }
}

}  // namespace morv::fake
