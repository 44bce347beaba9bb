// SPDX-License-Identifier: MIT
// Commands run under the system's interpreter, and the printer.
#pragma once

#include <string>
#include <string_view>

namespace morv::os {

/// What runs outside the process: commands and the printer.
class Commands {
 public:
  virtual ~Commands() = default;

  /// Whether `path` is a program this user may run.
  virtual bool IsRunnable(const std::string& path) = 0;
  /// Runs `interpreter` with "-c command" (alone for an empty command) and
  /// waits for its end; 0 once it ran, or the errno when it could not start.
  virtual int RunCommand(const std::string& interpreter, const std::string& command) = 0;
  /// Sends bytes to the printer; 0 or the errno.
  virtual int WritePrinter(std::string_view bytes) = 0;
};

/// The system's own commands and printer, defined in the OS folder.
Commands& RealCommands();

namespace detail {
inline Commands* g_fake_commands = nullptr;
}  // namespace detail

/// The commands and printer in use: the system's own unless a test put a fake in place.
inline Commands& TheCommands() {
  return detail::g_fake_commands != nullptr ? *detail::g_fake_commands : RealCommands();
}
/// Puts a fake in place of the system's own commands and printer; nullptr puts them back.
inline void UseCommands(Commands* fake) { detail::g_fake_commands = fake; }

}  // namespace morv::os
