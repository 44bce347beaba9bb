// SPDX-License-Identifier: MIT
#include "fake_files.h"

#include <algorithm>
#include <cerrno>

namespace morv::fake {
namespace {

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

FakeFiles::FakeFiles(const FakeClock* clock, const FakeTerminal* terminal)
    : clock_(clock), terminal_(terminal) {
  os::UseFake<os::Files>(this);
}

FakeFiles::~FakeFiles() { os::UseFake<os::Files>(nullptr); }

// Reduces a path to a name in the single game folder: with cwd "/game", both "/game/SAVE" and
// "./SAVE" become "SAVE"; any other path stays as given.
std::string FakeFiles::NameOf(const std::string& path) const {
  const std::string folder = cwd + "/";
  if (path.compare(0, folder.size(), folder) == 0) return path.substr(folder.size());
  if (path.compare(0, 2, "./") == 0) return path.substr(2);
  return path;
}

// Records the call with the number of bytes the fake terminal had received, or 0 when there is no
// terminal.
void FakeFiles::Journal(const std::string& call, const std::string& name) {
  journal.push_back({call, name, terminal_ != nullptr ? terminal_->terminal.size() : 0});
}

os::OpenedFile FakeFiles::OpenForOutput(const std::string& path, bool create) {
  const std::string name = NameOf(path);
  // Every open is recorded first, including those that fail below.
  opened.emplace_back(name, clock_ != nullptr ? clock_->Elapsed() : 0);
  os::OpenedFile file;
  if (const int error = failures_.Injected(Call::kOpen, name)) {
    file.error = error;
    return file;
  }
  if (name.find('/') != std::string::npos) {
    file.error = ENOENT;  // the fake has one folder
    return file;
  }
  // A missing file is created empty before the read-only check, so a create on a read-only name
  // leaves an empty entry in files and still fails with EACCES.
  if (!files.contains(name)) {
    if (!create) {
      file.error = ENOENT;
      return file;
    }
    files[name] = "";
  }
  if (Listed(read_only, name)) {
    file.error = EACCES;
    return file;
  }
  // Descriptors count up from 10 and are never reused.
  file.fd = next_fd_++;
  file.device = Listed(devices, name);
  open_[file.fd] = {name, 0};
  return file;
}

int FakeFiles::WriteFile(int fd, std::string_view bytes) {
  // An unknown descriptor makes at() throw std::out_of_range.
  OpenFile& file = open_.at(fd);
  if (const int error = failures_.Injected(Call::kWrite, file.name)) return error;
  std::string& content = files[file.name];
  // Writes overwrite from the current position and grow the content as needed: "abcd" at position
  // 2 with "XYZ" grows to 5 bytes and becomes "abXYZ".
  content.resize(std::max(content.size(), file.position + bytes.size()));
  content.replace(file.position, bytes.size(), bytes);
  file.position += bytes.size();
  return 0;
}

int FakeFiles::TruncateFile(int fd) {
  OpenFile& file = open_.at(fd);
  if (const int error = failures_.Injected(Call::kTruncate, file.name)) return error;
  files[file.name].clear();
  file.position = 0;
  return 0;
}

int FakeFiles::SeekToEnd(int fd) {
  OpenFile& file = open_.at(fd);
  if (const int error = failures_.Injected(Call::kSeek, file.name)) return error;
  file.position = files[file.name].size();
  return 0;
}

int FakeFiles::SyncFile(int fd) {
  const std::string name = open_.at(fd).name;
  // The sync is journaled even when the injected failure then fails it.
  Journal("sync", name);
  return failures_.Injected(Call::kSync, name);
}

int FakeFiles::CloseFile(int fd) {
  // The name is copied because the entry is erased before the failure check.
  const std::string name = open_.at(fd).name;
  Journal("close", name);
  open_.erase(fd);  // the descriptor is gone whatever close says
  return failures_.Injected(Call::kClose, name);
}

bool FakeFiles::IsOpen(const std::string& name) const {
  return std::any_of(open_.begin(), open_.end(),
                     [&](const auto& entry) { return entry.second.name == name; });
}

int FakeFiles::CurrentDirectory(std::string& directory) {
  if (const int error = failures_.Injected(Call::kCwd, "")) return error;
  directory = cwd;
  return 0;
}

int FakeFiles::ListDirectory(const std::string& directory, std::vector<std::string>& names) {
  if (const int error = failures_.Injected(Call::kList, directory)) return error;
  // Only the game folder can be listed, and names are appended, in the map's sorted order, to
  // whatever names already holds.
  if (directory != "." && directory != cwd && directory != cwd + "/") return ENOENT;
  for (const auto& [name, content] : files) names.push_back(name);
  return 0;
}

bool FakeFiles::IsFileOrLink(const std::string& name) {
  // Devices have entries in files but do not count as files.
  return files.contains(NameOf(name)) && !Listed(devices, NameOf(name));
}

int FakeFiles::DeleteFile(const std::string& name) {
  if (const int error = failures_.Injected(Call::kDelete, name)) return error;
  // The lookup uses NameOf, but deleted and the journal keep the name as it was given.
  if (files.erase(NameOf(name)) == 0) return ENOENT;
  deleted.push_back(name);
  Journal("delete", name);
  return 0;
}

int FakeFiles::SyncFolder(const std::string& directory) {
  Journal("sync folder", directory);
  return failures_.Injected(Call::kSyncFolder, directory);
}

}  // namespace morv::fake
