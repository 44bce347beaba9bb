// SPDX-License-Identifier: MIT
// Files on Windows. Descriptors are small numbers standing for handles;
// failures are the errno values that mean what the Windows error meant.
#include "runtime/os/files.h"

#include <aclapi.h>
#include <errno.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "errors.h"
#include "files.h"
#include "pathwalk.h"
#include "signals.h"

namespace morv::os::windows {
namespace {

struct File {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool disk = false;        // written at `position`; a device or pipe takes bytes in turn
  bool overlapped = false;  // opened here, for writes that a termination can end
  unsigned long long position = 0;
};

constexpr DWORD kStandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
// The files opened here take the lowest free number after the standard ones.
constexpr int kFirstFile = 3;
constexpr DWORD kAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr size_t kMaxWrite = 1 << 30;
// As many links on one path as Windows itself follows.
constexpr int kMaxLinks = 63;
// How long an end after a termination still waits for a device or reader to
// take its bytes, all writes together.
constexpr ULONGLONG kGraceMs = 1000;

std::vector<File> g_files;  // number kFirstFile + i; a closed one has no handle
ULONGLONG g_grace_end = 0;  // when the grace after a termination runs out; 0: not started

File* FileOf(int fd) {
  const size_t index = static_cast<size_t>(fd - kFirstFile);
  if (fd < kFirstFile || index >= g_files.size()) return nullptr;
  return g_files[index].handle != INVALID_HANDLE_VALUE ? &g_files[index] : nullptr;
}

OpenedFile Failed(int error) {
  OpenedFile file;
  file.error = error;
  return file;
}

OpenedFile Opened(HANDLE handle) {
  const File file{handle, GetFileType(handle) == FILE_TYPE_DISK, true, 0};
  size_t index = 0;
  while (index < g_files.size() && g_files[index].handle != INVALID_HANDLE_VALUE) ++index;
  if (index == g_files.size()) g_files.emplace_back();
  g_files[index] = file;
  OpenedFile opened;
  opened.fd = kFirstFile + static_cast<int>(index);
  opened.device = !file.disk;
  return opened;
}

int ReadCurrentDirectory(std::string& directory) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (size == 0) return LastErrno();
    const bool fits = size < buffer.size();  // else `size` is the room it needs
    buffer.resize(size);
    if (fits) break;
  }
  directory = Narrow(buffer);
  return 0;
}

// The current folder, as literal paths are completed from it; empty when
// it cannot be told (a name is then passed as it stands).
std::wstring CurrentFolder() {
  std::string folder;
  return ReadCurrentDirectory(folder) == 0 ? Wide(folder) : std::wstring();
}

// A path as Windows takes it literally: con.blt is a file of its folder, not
// the console, and the system's own length limit holds, not MAX_PATH.
std::wstring Literal(const std::wstring& folder, const std::wstring& path) {
  return folder.empty() ? path : LiteralPath(folder, path);
}

std::wstring Literal(const std::string& path) { return Literal(CurrentFolder(), Wide(path)); }

// A name a program opens: as it stands, so that NUL or PRN is still the
// device, until its full path reaches MAX_PATH; from there literally, the
// only form without that limit.
std::wstring Openable(const std::wstring& folder, const std::wstring& path) {
  std::wstring literal = Literal(folder, path);
  return literal.size() >= MAX_PATH ? literal : path;
}

HANDLE OpenName(const std::wstring& name, DWORD disposition, DWORD flags) {
  return CreateFileW(name.c_str(), kAccess, kSharing, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | flags, nullptr);
}

bool IsThisUser(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  const bool same = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
                    EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid);
  CloseHandle(token);
  return same;
}

// Whether a link is this user's, an administrator's or the system's: one
// another user made may point wherever this user can write.
bool LinkIsTrusted(const std::wstring& name) {
  const HANDLE link =
      CreateFileW(name.c_str(), READ_CONTROL, kSharing | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (link == INVALID_HANDLE_VALUE) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool found = GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                     nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS;
  CloseHandle(link);
  const bool trusted =
      found && (IsThisUser(owner) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                IsWellKnownSid(owner, WinLocalSystemSid));
  LocalFree(descriptor);
  return trusted;
}

// Handles held on the folders of a walk, each without delete sharing: none
// of them can be renamed or replaced until the file at the walk's end is open.
class HeldFolders {
 public:
  HeldFolders() = default;
  ~HeldFolders() {
    for (const HANDLE handle : handles_) CloseHandle(handle);
  }
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;
  void Hold(HANDLE handle) { handles_.push_back(handle); }

 private:
  std::vector<HANDLE> handles_;
};

// What a link (a symbolic link or a junction) that `link` holds points to:
// its substitute name, and whether that counts from the link's own folder.
// 0 or the errno; a link of another kind is not followed (EACCES).
int LinkTarget(HANDLE link, std::wstring& target, bool& relative) {
  std::vector<unsigned char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                       static_cast<DWORD>(data.size()), &size, nullptr)) {
    return LastErrno();
  }
  // The reparse data's layout: the tag, two lengths, then the link's own
  // part, whose name offsets count from its path buffer.
  ULONG tag = 0;
  USHORT names[2] = {};  // the substitute name's offset and length, in bytes
  ULONG flags = 0;
  if (size < 16) return EACCES;
  std::memcpy(&tag, data.data(), sizeof tag);
  std::memcpy(names, data.data() + 8, sizeof names);
  size_t buffer = 16;
  if (tag == IO_REPARSE_TAG_SYMLINK) {
    if (size < 20) return EACCES;
    std::memcpy(&flags, data.data() + 16, sizeof flags);
    buffer = 20;
  } else if (tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return EACCES;
  }
  const size_t start = buffer + names[0];
  if (start + names[1] > size || names[1] % 2 != 0) return EACCES;
  target.assign(names[1] / 2, L'\0');
  std::memcpy(target.data(), data.data() + start, names[1]);
  relative = tag == IO_REPARSE_TAG_SYMLINK && (flags & 1) != 0;  // SYMLINK_FLAG_RELATIVE
  return 0;
}

// Whether an open handle is a link: a reparse point that stands for another name.
int IsLink(HANDLE handle, bool& link, bool& other_reparse) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  link = other_reparse = false;
  if (GetFileType(handle) != FILE_TYPE_DISK) return 0;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    return LastErrno();
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  link = IsReparseTagNameSurrogate(tag.ReparseTag);
  other_reparse = !link;
  return 0;
}

// Waits for an I/O's event. False once a termination has come and the
// grace after it has run out, so an end never hangs on a reader gone still.
bool AwaitIo(HANDLE done) {
  const HANDLE termination = TerminationEvent();
  for (;;) {
    if (WaitForSingleObject(termination, 0) == WAIT_OBJECT_0) {
      if (g_grace_end == 0) g_grace_end = GetTickCount64() + kGraceMs;
      const ULONGLONG now = GetTickCount64();
      return now < g_grace_end &&
             WaitForSingleObject(done, static_cast<DWORD>(g_grace_end - now)) == WAIT_OBJECT_0;
    }
    const HANDLE waits[] = {done, termination};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) return true;
    if (woken == WAIT_FAILED) return WaitForSingleObject(done, INFINITE) == WAIT_OBJECT_0;
  }
}

// One write: at the file's position on a disk, in turn on a device or pipe.
int WriteOnce(File& file, std::string_view bytes, DWORD& written) {
  const DWORD size = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
  if (!file.overlapped) {
    return WriteFile(file.handle, bytes.data(), size, &written, nullptr) ? 0 : LastErrno();
  }
  static const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED io{};
  io.hEvent = done;
  if (file.disk) {
    io.Offset = static_cast<DWORD>(file.position);
    io.OffsetHigh = static_cast<DWORD>(file.position >> 32);
  }
  // Done at once, as a disk write often is and a console's always is.
  if (WriteFile(file.handle, bytes.data(), size, &written, &io)) return 0;
  if (GetLastError() != ERROR_IO_PENDING) return LastErrno();
  if (!AwaitIo(done)) {
    CancelIoEx(file.handle, &io);
    GetOverlappedResult(file.handle, &io, &written, TRUE);  // the I/O must end before `io` does
    return EINTR;
  }
  return GetOverlappedResult(file.handle, &io, &written, FALSE) ? 0 : LastErrno();
}

int WriteEvery(File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (int error = WriteOnce(file, bytes, written)) return error;
    if (written == 0) return ENOSPC;
    file.position += written;
    bytes.remove_prefix(written);
  }
  return 0;
}

class WindowsFiles final : public Files {
 public:
  /// A reparse point that is a link (a symbolic link or a junction), the
  /// last name's or a folder's on the way, is followed only when it is this
  /// user's, an administrator's or the system's; otherwise it is refused
  /// untouched. Others may read and write the file and the folders on its
  /// way meanwhile, not delete or rename them.
  OpenedFile OpenForOutput(const std::string& path, bool create) override;
  int WriteFile(int fd, std::string_view bytes) override { return WriteAll(fd, bytes); }
  int TruncateFile(int fd) override;
  int SeekToEnd(int fd) override;
  /// Flushes a disk file's buffers; a device or pipe has none to flush.
  int SyncFile(int fd) override;
  int CloseFile(int fd) override;
  int CurrentDirectory(std::string& directory) override { return ReadCurrentDirectory(directory); }
  /// What a literal path may hold: the system's limit, not MAX_PATH.
  size_t PathLimit() override { return 32767; }
  int ListDirectory(const std::string& directory, std::vector<std::string>& names) override;
  /// The name itself, taken literally (con.blt is a file of the folder): a
  /// regular file, or a symbolic link or junction wherever it points.
  bool IsFileOrLink(const std::string& name) override;
  /// Deletes the name itself, taken literally; a link to a folder is
  /// removed as a link, never its target.
  int DeleteFile(const std::string& name) override;
  int SyncFolder(const std::string& directory) override;
};

}  // namespace

int OpenClosedStandardHandles() {
  for (const DWORD which : kStandardHandles) {
    const HANDLE handle = GetStdHandle(which);
    SetLastError(NO_ERROR);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR)) {
      continue;
    }
    // Inherited, so that a command run later finds it too.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE nul = CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                                   kSharing, &inherited, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return LastErrno();
    SetStdHandle(which, nul);
  }
  return 0;
}

OpenedFile WindowsFiles::OpenForOutput(const std::string& path, bool create) {
  const DWORD disposition = create ? OPEN_ALWAYS : OPEN_EXISTING;
  // Name by name, each folder held before the next name is looked up: a
  // link on the way, a folder's or the last name's, is judged by its owner
  // and then walked through by its target's names in its place.
  WalkPath walk = SplitForWalk(Wide(path));
  const std::wstring folder = CurrentFolder();
  HeldFolders held;
  int links = 0;
  size_t index = 0;
  for (;;) {
    const bool last = index + 1 >= walk.names.size();
    const std::wstring name = Openable(folder, JoinWalk(walk, index + 1));
    const HANDLE handle =
        last ? OpenName(name, disposition, FILE_FLAG_OPEN_REPARSE_POINT)
             : CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kSharing, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Failed(LastErrno());
    bool link = false;
    bool other_reparse = false;
    int error = IsLink(handle, link, other_reparse);
    if (error == 0 && !link && !other_reparse) {
      if (last) return Opened(handle);
      held.Hold(handle);
      ++index;
      continue;
    }
    std::wstring target;
    bool relative = false;
    if (error == 0 && other_reparse) {
      // Not a link (a file the system keeps elsewhere, say): opened as it
      // stands, following its reparse point this time.
      if (!last) {
        held.Hold(handle);
        ++index;
        continue;
      }
      const HANDLE opened = OpenName(name, disposition, 0);
      if (opened == INVALID_HANDLE_VALUE) error = LastErrno();
      CloseHandle(handle);
      return error != 0 ? Failed(error) : Opened(opened);
    }
    // Held open without delete sharing, the link cannot be swapped for
    // another while its owner and target are read.
    if (error == 0 && !LinkIsTrusted(name)) error = EACCES;
    if (error == 0 && ++links > kMaxLinks) error = ELOOP;
    if (error == 0) error = LinkTarget(handle, target, relative);
    held.Hold(handle);
    if (error != 0) return Failed(error);
    walk = SpliceLink(walk, index, target, relative);
    index = 0;
  }
}

int WriteAll(int fd, std::string_view bytes) {
  if (fd >= 0 && fd < kFirstFile) {
    File standard;  // written at its own file pointer, as whoever opened it chose
    standard.handle = GetStdHandle(kStandardHandles[fd]);
    return WriteEvery(standard, bytes);
  }
  File* file = FileOf(fd);
  return file != nullptr ? WriteEvery(*file, bytes) : EBADF;
}

int WindowsFiles::TruncateFile(int fd) {
  const File* file = FileOf(fd);
  if (file == nullptr) return EBADF;
  FILE_END_OF_FILE_INFO end{};
  return SetFileInformationByHandle(file->handle, FileEndOfFileInfo, &end, sizeof end)
             ? 0
             : LastErrno();
}

int WindowsFiles::SeekToEnd(int fd) {
  File* file = FileOf(fd);
  if (file == nullptr) return EBADF;
  LARGE_INTEGER size{};
  if (!file->disk) return 0;  // nothing to move: bytes go in turn
  if (!GetFileSizeEx(file->handle, &size)) return LastErrno();
  file->position = static_cast<unsigned long long>(size.QuadPart);
  return 0;
}

int WindowsFiles::SyncFile(int fd) {
  const File* file = FileOf(fd);
  if (file == nullptr) return EBADF;
  return !file->disk || FlushFileBuffers(file->handle) ? 0 : LastErrno();
}

int WindowsFiles::CloseFile(int fd) {
  File* file = FileOf(fd);
  if (file == nullptr) return EBADF;
  return CloseHandle(std::exchange(file->handle, INVALID_HANDLE_VALUE)) ? 0 : LastErrno();
}

int WindowsFiles::ListDirectory(const std::string& directory, std::vector<std::string>& names) {
  std::wstring pattern = Literal(directory);
  if (!pattern.empty() && std::wstring_view(L"/\\:").find(pattern.back()) == std::wstring::npos) {
    pattern += L'\\';
  }
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  // Only a drive's root can be without even "." and "..".
  if (search == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastErrno();
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : ErrnoForWindowsError(error);
}

bool IsRegularFile(const std::string& name) {
  // Following links, as the question is about what a name stands for.
  const HANDLE file =
      CreateFileW(Wide(name).c_str(), FILE_READ_ATTRIBUTES, kSharing | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(file);
  return regular;
}

namespace {

// A symbolic link or a junction, told from other reparse points (a cloud
// placeholder, a deduplicated file), which are what they stand for.
bool IsLink(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
         found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

}  // namespace

bool WindowsFiles::IsFileOrLink(const std::string& name) {
  const std::wstring path = Literal(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || IsLink(path, attributes);
}

int WindowsFiles::DeleteFile(const std::string& name) {
  const std::wstring path = Literal(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A link to a folder is a folder's entry: removed as one, its target untouched.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      IsLink(path, attributes)) {
    return RemoveDirectoryW(path.c_str()) ? 0 : LastErrno();
  }
  return DeleteFileW(path.c_str()) ? 0 : LastErrno();
}

int WindowsFiles::SyncFolder(const std::string& directory) {
  const HANDLE folder =
      CreateFileW(Literal(directory).c_str(), GENERIC_WRITE, kSharing | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return LastErrno();
  // A file system that cannot flush a folder says so: nothing more can be asked of it.
  const bool flushed = FlushFileBuffers(folder) || GetLastError() == ERROR_INVALID_FUNCTION ||
                       GetLastError() == ERROR_NOT_SUPPORTED;
  const int error = flushed ? 0 : LastErrno();
  CloseHandle(folder);
  return error;
}

std::wstring Wide(std::string_view text) {
  const int length = static_cast<int>(text.size());
  std::wstring wide(static_cast<size_t>(length), L'\0');  // never more units than bytes
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), length);
  wide.resize(static_cast<size_t>(size));
  return wide;
}

std::string Narrow(std::wstring_view text) {
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

namespace {

WindowsFiles g_real;

}  // namespace

}  // namespace morv::os::windows

namespace morv::os {

template <>
Files& Real<Files>() {
  return windows::g_real;
}

}  // namespace morv::os
