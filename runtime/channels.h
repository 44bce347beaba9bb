// SPDX-License-Identifier: MIT
// Numbered output channels: a file opened under a number, printed to line by
// line through a 512-byte buffer, and closed explicitly or at the end.
#pragma once

#include <initializer_list>
#include <string_view>

namespace morv {

/// Enters the channels' end routine and fault hook into the frame.
void StartChannels();

/// Opens `name` for output on channel `channel` (1-255), creating it when
/// missing; an existing file keeps its content until the first write-out.
void OpenOutput(std::string_view name, int channel);
/// Appends the text and CR LF to the channel.
void PrintLineTo(int channel, std::string_view text);
/// Closes each listed channel that is open; an empty list closes all.
void CloseChannel(std::initializer_list<int> channels);
/// Closes every open channel.
void CloseAll();
/// Whether a channel is open, for tests.
bool ChannelIsOpen(int channel);
/// Puts the current folder's names, the files made and deleted in it, on
/// the disk; a failure is raised as its run-time error.
void SyncCurrentFolder();

}  // namespace morv
