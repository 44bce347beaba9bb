// SPDX-License-Identifier: MIT
// Waiting for and reading the terminal's input and standard input, with
// termination signals able to end every wait.
#pragma once

#include <string>

#include "runtime/os/system.h"

namespace morv::os::posix {

Woken WaitForInput(long long deadline);
bool ReadInput(std::string& into);
void DiscardInput();
void WatchInput(void (*on_input)());
void UnwatchInput();
void WaitUntil(long long deadline);
bool StdinHasInput();
int ReadStdinByte();

}  // namespace morv::os::posix
