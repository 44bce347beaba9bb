// SPDX-License-Identifier: MIT
// Standard output, buffered: redirected console output and error reports.
#pragma once

#include <string_view>

namespace morv::platform {

/// Queues bytes for standard output. Line ends lose their CR when standard
/// output is the systemd journal.
void WriteStdout(std::string_view bytes);
/// Writes out what is queued. After a failed write (other than to a reader
/// that went away) what follows goes to standard error, so that a report of
/// the failure is not lost as well.
void FlushStdout();
/// The run-time error of the first failed write of standard output, or 0.
int StdoutError();
/// Whether that failure was a reader that went away (a closed pipe).
bool StdoutReaderGone();

}  // namespace morv::platform
