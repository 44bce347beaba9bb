// SPDX-License-Identifier: MIT
#include "channels.h"

#include <errno.h>

#include <array>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "errors.h"
#include "filename.h"
#include "frame.h"
#include "runtime/os/files.h"

namespace morv {
namespace {

using os::TheFiles;

constexpr size_t kBufferSize = 512;

struct Channel {
  std::string full_path;
  int fd = -1;
  bool device = false;
  bool truncate_pending = false;
  std::array<char, kBufferSize> buffer{};
  size_t count = 0;
};

struct ChannelsState {
  std::map<int, Channel> open;
  int closing = 0;  // the channel being closed, for the fault hook
};

ChannelsState g;

bool ValidNumber(int channel) { return channel >= 1 && channel <= 255; }

void Drop(int channel) {
  auto it = g.open.find(channel);
  if (it == g.open.end()) return;
  // A close that failed has already given the descriptor up.
  if (it->second.fd >= 0) TheFiles().CloseFile(it->second.fd);
  g.open.erase(it);
  if (g.closing == channel) g.closing = 0;
}

// A hardware fault met while closing drops that channel.
void OnFault() {
  if (g.closing != 0) Drop(g.closing);
}

// Raises the error of a failed write-out or close (`system_error` an errno).
[[noreturn]] void RaiseWriteFailure(int channel, int system_error, bool closing) {
  const int error = ErrorForSystemError(system_error);
  const bool device = g.open.at(channel).device;
  if (error == kDeviceIoError) RaiseFault(kDeviceIoError);
  if (error == kDiskFull || closing) Drop(channel);
  if (device) RaiseError(kDeviceIoError);
  if (error == kDiskFull || error == kPermissionDenied) RaiseError(error);
  RaiseError(kPathFileAccessError);
}

void WriteOut(int channel, Channel& ch, bool closing) {
  if (ch.truncate_pending) {
    ch.truncate_pending = false;
    if (int error = TheFiles().TruncateFile(ch.fd)) {
      ch.count = 0;
      RaiseWriteFailure(channel, error, closing);
    }
  }
  const size_t count = ch.count;
  ch.count = 0;  // empty from here on, whether the write succeeds or not
  if (count == 0) return;
  if (int error = TheFiles().WriteFile(ch.fd, std::string_view(ch.buffer.data(), count))) {
    RaiseWriteFailure(channel, error, closing);
  }
}

void Put(int channel, Channel& ch, char byte) {
  if (ch.device && byte == 26) return;
  if (ch.count == kBufferSize) WriteOut(channel, ch, false);
  ch.buffer[ch.count++] = byte;
}

void Close(int channel) {
  Channel& ch = g.open.at(channel);
  g.closing = channel;
  if (!ch.device) {
    WriteOut(channel, ch, true);
    if (int error = TheFiles().SeekToEnd(ch.fd)) RaiseWriteFailure(channel, error, true);
    // Closed is done: what was written must survive a power cut from here.
    if (int error = TheFiles().SyncFile(ch.fd)) RaiseWriteFailure(channel, error, true);
  }
  const int fd = ch.fd;
  ch.fd = -1;
  if (int error = TheFiles().CloseFile(fd)) RaiseWriteFailure(channel, error, true);
  g.open.erase(channel);
  g.closing = 0;
}

// Opens the file a name stands for: the exact name when the folder holds
// it, else its one match without regard to letter case; a new file is
// made under the name as given. Several matches and no exact one: a bad
// name, raised here.
os::OpenedFile OpenByName(const std::string& path) {
  os::OpenedFile file = TheFiles().OpenForOutput(path, false);
  if (file.error != ENOENT) return file;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : folder;
  std::vector<std::string> names;
  TheFiles().ListDirectory(folder, names);  // a folder that cannot be listed has no other match
  const NameMatch match = MatchName(path.substr(prefix.size()), names);
  if (match.kind == NameMatch::kSeveral) RaiseError(kBadFileName);
  if (match.kind == NameMatch::kOne) {
    file = TheFiles().OpenForOutput(prefix + match.name, false);
    if (file.error != ENOENT) return file;
  }
  return TheFiles().OpenForOutput(path, true);
}

bool PathIsOpen(const std::string& full_path) {
  for (const auto& [number, ch] : g.open) {
    if (ch.full_path == full_path) return true;
  }
  return false;
}

}  // namespace

void StartChannels() {
  g = ChannelsState{};
  AtProgramEnd(CloseAll);
  SetFaultHook(OnFault);
}

void OpenOutput(std::string_view name, int channel) {
  std::string cwd;
  const int cwd_error = TheFiles().CurrentDirectory(cwd);
  ResolvedName resolved = ResolveName(name, cwd, TheFiles().PathLimit(),
                                      cwd_error != 0 ? ErrorForSystemError(cwd_error) : 0);
  if (resolved.error != 0) RaiseError(resolved.error);
  if (!ValidNumber(channel)) RaiseError(kBadFileNameOrNumber);
  if (g.open.contains(channel)) RaiseError(kFileAlreadyOpen);
  if (resolved.device) RaiseError(kDeviceUnavailable);
  if (PathIsOpen(resolved.full_path)) RaiseError(kFileAlreadyOpen);

  const os::OpenedFile file = OpenByName(resolved.system_path);
  if (file.error != 0) {
    const int error = ErrorForSystemError(file.error);
    if (error == kDeviceIoError) RaiseFault(error);
    RaiseError(error);
  }
  try {
    Channel& ch = g.open[channel];
    ch.full_path = std::move(resolved.full_path);
    ch.fd = file.fd;
    ch.device = file.device;
    ch.truncate_pending = !file.device;
  } catch (const std::bad_alloc&) {
    TheFiles().CloseFile(file.fd);
    g.open.erase(channel);
    RaiseError(kOutOfMemory);
  }
}

void PrintLineTo(int channel, std::string_view text) {
  auto it = ValidNumber(channel) ? g.open.find(channel) : g.open.end();
  if (it == g.open.end()) RaiseError(kBadFileNameOrNumber);
  Channel& ch = it->second;
  for (char byte : text) Put(channel, ch, byte);
  Put(channel, ch, '\r');
  Put(channel, ch, '\n');
  if (ch.device) WriteOut(channel, ch, false);
}

void CloseChannel(std::initializer_list<int> channels) {
  if (channels.size() == 0) {
    CloseAll();
    return;
  }
  for (int channel : channels) {
    if (g.open.contains(channel)) Close(channel);
  }
}

void CloseAll() {
  while (!g.open.empty()) Close(g.open.begin()->first);
}

bool ChannelIsOpen(int channel) { return g.open.contains(channel); }

void SyncCurrentFolder() {
  if (const int system_error = TheFiles().SyncFolder(".")) {
    const int error = ErrorForSystemError(system_error);
    if (error == kDeviceIoError) RaiseFault(error);
    RaiseError(error);
  }
}

}  // namespace morv
