// SPDX-License-Identifier: MIT
// The time and date texts of the maintenance screen.
#pragma once

#include <string>

namespace morv {

/// The time of day as HH:MM:SS, rounded to the nearest second (24:00:00 can occur).
std::string TimeText();
/// The date as MM-DD-YYYY.
std::string DateText();

}  // namespace morv
