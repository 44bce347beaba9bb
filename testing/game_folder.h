// SPDX-License-Identifier: MIT
// The game's folder as the tools' tests meet it: a scratch folder of each
// test's own seeded with game files, what it holds at a moment, and the
// reset's question on the screen of a session run there.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

#include "testing/terminal_session.h"
#include "testing/test_files.h"

namespace term_test {

/// The game's own user and group in the tests that run as root: not root,
/// and not the user the tests run as (nobody, and a group nobody has).
inline constexpr uid_t kGameUser = 65534;
inline constexpr gid_t kGameGroup = 12345;

/// Files by name with what they hold.
using FolderFiles = std::map<std::string, std::string>;

/// The list of today's users as the tools make it anew.
inline const std::string kListHeader = "** LIST OF TODAY'S USERS IN MORVANDELITH **\r\n";

/// Every entry of a folder with what it holds; a FIFO as "<fifo>", since
/// reading one would wait for a writer.
inline FolderFiles FolderSnapshot(const std::filesystem::path& folder) {
  FolderFiles files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] =
        entry.is_fifo() ? "<fifo>" : morv::FileContents(entry.path().string());
  }
  return files;
}

/// A game folder of the test's own, removed with all it holds at the end.
class GameFolder {
 public:
  /// The folder with the `seed` files in it.
  explicit GameFolder(const FolderFiles& seed = {}) {
    // The owner's alone, as mkdtemp makes a folder.
    std::filesystem::permissions(Dir(), std::filesystem::perms::owner_all);
    for (const auto& [name, text] : seed) Write(name, text);
  }

  const std::filesystem::path& Dir() const { return scratch_.path(); }
  /// The path of `name` in the folder.
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  void Write(const std::string& name, const std::string& text) const { scratch_.Put(name, text); }
  /// What a file in the folder holds; empty when there is none.
  std::string Contents(const std::string& name) const { return scratch_.Read(name); }
  /// A path beside the folder, not in it: where a link in the folder may
  /// point to something that is not the game's.
  std::filesystem::path Outside() const {
    return Dir().parent_path() / (Dir().filename().string() + ".outside");
  }
  /// Every entry with what it holds now.
  FolderFiles Snapshot() const { return FolderSnapshot(Dir()); }
  /// Runs `program` in the folder on a terminal.
  SessionOptions Options(const std::string& program) const {
    SessionOptions options;
    options.argv = {program};
    options.cwd = Dir().string();
    return options;
  }

 private:
  morv::ScratchFolder scratch_{morv::ScratchFolder::Enter::kNo};
};

/// Whether the reset's question is on the screen with the cursor where the
/// answer goes.
inline bool ShowsTheResetQuestion(const TerminalSession& session) {
  return session.RowText(10).substr(17, 45) == "Are you SURE you want to reset Morvandelith? " &&
         session.CursorRow() == 10 && session.CursorCol() == 63;
}

}  // namespace term_test
