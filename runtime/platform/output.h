// SPDX-License-Identifier: MIT
// Standard output, buffered: redirected console output and error reports.
#pragma once

#include <string_view>

namespace morv::platform {

/// Queues bytes for standard output. Line ends lose their CR when standard
/// output is the systemd journal.
void WriteStdout(std::string_view bytes);
/// Writes out what is queued. A reader that went away only loses the output.
void FlushStdout();

}  // namespace morv::platform
