// SPDX-License-Identifier: MIT
// The write that every descriptor of the POSIX roles goes through: files,
// the terminal, the standard streams and the printer.
#pragma once

#include <cstddef>

namespace morv::os::posix {

/// Writes every byte to a descriptor, waiting for room where it has none.
/// A termination signal ends such a wait: after one has come a wait lasts a
/// short grace at most, so an end never hangs on a reader that went still.
/// 0, or the errno of the failure (EINTR: given up for the signal; a short
/// write is ENOSPC).
int WriteAll(int fd, const char* data, size_t size);

}  // namespace morv::os::posix
