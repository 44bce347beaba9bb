// SPDX-License-Identifier: MIT
#include "fake_system.h"

namespace morv::fake {

// Each fake keeps only the address of the others, which it uses once the
// whole is built.
FakeSystem::FakeSystem()
    : FakeClock(this), FakeTerminal(*this, this), FakeProcess(*this, this), FakeFiles(this, this) {}

void FakeSystem::Fail(Call call, int error, int nth, const std::string& name, bool every) {
  if (call == Call::kCommand) {
    FakeCommands::Fail(call, error, nth, name, every);
  } else {
    FakeFiles::Fail(call, error, nth, name, every);
  }
}

}  // namespace morv::fake
