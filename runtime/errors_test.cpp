// SPDX-License-Identifier: MIT
#include "errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace morv {
namespace {

// Each case pairs an errno with the run-time number the test expects. EDQUOT is listed only where
// the platform defines it. 9999 stands for an errno outside every named case and must still come
// out as Device I/O error (57).
TEST(ErrorsTest, EachSystemErrorIsItsRunTimeError) {
  const struct {
    int system_error;
    int number;
  } cases[] = {
      {ENOENT, 76},
      {ENOTDIR, 76},
      {EACCES, 75},
      {EPERM, 75},
      {EISDIR, 75},
      {EROFS, 70},
      {ETXTBSY, 70},
      {EBUSY, 70},
      {EAGAIN, 70},
      {EMFILE, 67},
      {ENFILE, 67},
      {ENOSPC, 61},
#ifdef EDQUOT
      {EDQUOT, 61},
#endif
      {EFBIG, 61},
      {ENXIO, 68},
      {ENODEV, 68},
      {ENAMETOOLONG, 64},
      {ENOMEM, 7},
      // Any other cause is a device's I/O error.
      {EIO, 57},
      {EINVAL, 57},
      {ELOOP, 57},
      {EBADF, 57},
      {EEXIST, 57},
      {9999, 57},
  };
  // The errno is streamed into the failure message so that a wrong mapping names its case.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorForSystemError(c.system_error), c.number) << "errno " << c.system_error;
  }
}

// Besides each number of ErrorNumber, the cases include zero, unused numbers between listed ones,
// values past 255 and a negative number, and all of these must give the fallback text.
TEST(ErrorsTest, EachRunTimeErrorHasItsMessage) {
  const struct {
    int number;
    std::string text;
  } cases[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {11, "Division by zero"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      // Numbers no run-time error has.
      {0, "Unprintable error"},
      {8, "Unprintable error"},
      {56, "Unprintable error"},
      {255, "Unprintable error"},
      {300, "Unprintable error"},
      {-5, "Unprintable error"},
  };
  // ErrorMessage returns a const char*, and comparing it with the case's std::string compares
  // text, not pointers.
  for (const auto& c : cases) EXPECT_EQ(ErrorMessage(c.number), c.text) << c.number;
}

}  // namespace
}  // namespace morv
