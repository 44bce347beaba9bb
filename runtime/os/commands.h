// SPDX-License-Identifier: MIT
// Commands run under the system's interpreter, and the printer.
#pragma once

#include <string>
#include <string_view>

#include "role.h"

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

template <>
Commands& Real<Commands>();
/// The commands and printer in use.
inline Commands& TheCommands() { return InUse<Commands>(); }

}  // namespace morv::os
