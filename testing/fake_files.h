// SPDX-License-Identifier: MIT
// A recording fake of the files: an in-memory game folder with failures
// injected per call. It journals the syncs, closes and deletions with how
// many bytes a fake terminal had got by then, and the opens with the fake
// clock's time, when it is given those.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_clock.h"
#include "fake_failures.h"
#include "fake_terminal.h"
#include "runtime/os/files.h"

namespace morv::fake {

/// One call that reached the disk's files or folder, in its turn.
struct Journaled {
  std::string call;  ///< "sync", "close", "delete", "sync folder"
  std::string name;  ///< The file's name, or the folder's path.
  size_t terminal;   ///< How many bytes the terminal had got by then.
  bool operator==(const Journaled&) const = default;
};

class FakeFiles : public os::Files {
 public:
  /// Puts itself in place of the real files; the destructor puts them back.
  explicit FakeFiles(const FakeClock* clock = nullptr, const FakeTerminal* terminal = nullptr);
  ~FakeFiles() override;
  FakeFiles(const FakeFiles&) = delete;
  FakeFiles& operator=(const FakeFiles&) = delete;

  // What the test sets up.
  std::string cwd = "/game";
  /// The game folder: file name -> content.
  std::map<std::string, std::string> files;
  /// Files that refuse writing (opened: EACCES), and device names.
  std::vector<std::string> read_only;
  std::vector<std::string> devices;

  /// The `nth` call of its kind (counted from 1; on `name` alone when it is
  /// not empty) fails with `error`; with `every`, so do all after it.
  void Fail(Call call, int error, int nth = 1, const std::string& name = "", bool every = false) {
    failures_.Add(call, error, nth, name, every);
  }

  // What the test reads back.
  std::vector<std::string> deleted;
  /// The syncs, closes and deletions, in their order.
  std::vector<Journaled> journal;
  /// Each open asked for, failed or not: the name and the time (as Elapsed()).
  std::vector<std::pair<std::string, long long>> opened;
  /// Whether a file is open now.
  bool IsOpen(const std::string& name) const;

  os::OpenedFile OpenForOutput(const std::string& path, bool create) override;
  int WriteFile(int fd, std::string_view bytes) override;
  int TruncateFile(int fd) override;
  int SeekToEnd(int fd) override;
  int SyncFile(int fd) override;
  int CloseFile(int fd) override;
  int CurrentDirectory(std::string& directory) override;
  size_t PathLimit() override { return 4096; }
  int ListDirectory(const std::string& directory, std::vector<std::string>& names) override;
  bool IsFileOrLink(const std::string& name) override;
  int DeleteFile(const std::string& name) override;
  int SyncFolder(const std::string& directory) override;

 private:
  struct OpenFile {
    std::string name;
    size_t position = 0;
  };

  std::string NameOf(const std::string& path) const;
  void Journal(const std::string& call, const std::string& name);

  const FakeClock* clock_;
  const FakeTerminal* terminal_;
  Failures failures_;
  std::map<int, OpenFile> open_;
  int next_fd_ = 10;
};

}  // namespace morv::fake
