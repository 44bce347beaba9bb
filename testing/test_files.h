// SPDX-License-Identifier: MIT
// Files for the tests, on Linux and on Windows alike: a folder of each
// test's own, and what a file holds. Names are UTF-8 everywhere; on Windows
// they reach the wide API whole, not through the ANSI code page.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace morv {

/// A UTF-8 name as a path.
inline std::filesystem::path Utf8Path(const std::string& name) {
  return {std::u8string(name.begin(), name.end())};
}

/// A path as UTF-8.
inline std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return {name.begin(), name.end()};
}

/// The whole content of a file, empty when it cannot be read. A failed
/// read (a folder's) leaves the text short rather than throwing.
inline std::string FileContents(const std::string& name) {
  std::ifstream in(Utf8Path(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A fresh folder of the test's own under the temporary one, removed with
/// all it holds when the object goes. Unless told otherwise it is the
/// current directory meanwhile, for code that works with relative names.
class ScratchFolder {
 public:
  enum class Enter { kYes, kNo };

  explicit ScratchFolder(Enter enter = Enter::kYes) {
    // A name nobody has: created, not found, so no other test shares it.
    std::random_device random;
    do {
      dir_ = std::filesystem::temp_directory_path() /
             ("morv_test." + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir_));
    if (enter == Enter::kYes) {
      old_cwd_ = std::filesystem::current_path();
      std::filesystem::current_path(dir_);
    }
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_, ignored);
#ifdef _WIN32
    // A read-only file would stay behind.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
#endif
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  /// The folder's UTF-8 path.
  std::string Folder() const { return Utf8Name(dir_); }
  /// The UTF-8 path of `name` in the folder.
  std::string Path(const std::string& name) const { return Utf8Name(dir_ / Utf8Path(name)); }
  /// Writes a file in the folder.
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / Utf8Path(name), std::ios::binary) << content;
  }
  /// What a file in the folder holds; empty when there is none.
  std::string Read(const std::string& name) const { return FileContents(Path(name)); }
  bool Has(const std::string& name) const { return std::filesystem::exists(dir_ / Utf8Path(name)); }

 private:
  std::filesystem::path old_cwd_;
  std::filesystem::path dir_;
};

}  // namespace morv
