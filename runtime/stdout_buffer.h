// SPDX-License-Identifier: MIT
// Standard output, buffered: redirected console output and error reports.
#pragma once

#include <string_view>

namespace morv {

/// Queues bytes for standard output. Line ends lose their CR when standard
/// output is the system journal.
void BufferStdout(std::string_view bytes);
/// Writes out what is queued. After a failed write (other than to a reader
/// that went away, EPIPE) what follows goes to standard error, so that a
/// report of the failure is not lost as well.
void FlushStdoutBuffer();
/// The errno of the first failed write of standard output, or 0.
int StdoutFailure();
/// Forgets what is queued and any failure, as at the start of a run.
void ResetStdoutBuffer();

}  // namespace morv
