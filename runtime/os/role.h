// SPDX-License-Identifier: MIT
// How the run-time reaches a role of the operating system: through the
// system's own implementation, unless a test has put a fake in its place.
#pragma once

namespace morv::os {

/// The system's own implementation of `Role`, defined in the OS folder.
template <typename Role>
Role& Real();

/// A test's fake of `Role`, or nullptr.
template <typename Role>
inline Role* g_fake = nullptr;

/// The implementation of `Role` in use.
template <typename Role>
Role& InUse() {
  return g_fake<Role> != nullptr ? *g_fake<Role> : Real<Role>();
}

/// Puts a fake in place of the system's own; nullptr puts that back.
template <typename Role>
void UseFake(Role* fake) {
  g_fake<Role> = fake;
}

}  // namespace morv::os
