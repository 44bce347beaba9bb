// SPDX-License-Identifier: MIT
#include "files.h"

#include <aclapi.h>
#include <errno.h>

#include <algorithm>
#include <utility>

#include "errors.h"
#include "signals.h"

namespace morv::platform::windows {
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

OpenedFile OpenForOutput(const std::string& path, bool create) {
  const std::wstring name = Wide(path);
  const DWORD disposition = create ? OPEN_ALWAYS : OPEN_EXISTING;
  // The name itself first: a link is not followed before its owner is known.
  const HANDLE handle = OpenName(name, disposition, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) return Failed(LastErrno());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileType(handle) == FILE_TYPE_DISK &&
      !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    const int error = LastErrno();
    CloseHandle(handle);
    return Failed(error);
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return Opened(handle);
  // Held open without delete sharing, the link cannot be swapped for
  // another before the name is opened again, following it this time.
  int error = IsReparseTagNameSurrogate(tag.ReparseTag) && !LinkIsTrusted(name) ? EACCES : 0;
  const HANDLE target = error == 0 ? OpenName(name, disposition, 0) : INVALID_HANDLE_VALUE;
  if (error == 0 && target == INVALID_HANDLE_VALUE) error = LastErrno();
  CloseHandle(handle);
  return error != 0 ? Failed(error) : Opened(target);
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

int TruncateFile(int fd) {
  const File* file = FileOf(fd);
  if (file == nullptr) return EBADF;
  FILE_END_OF_FILE_INFO end{};
  return SetFileInformationByHandle(file->handle, FileEndOfFileInfo, &end, sizeof end)
             ? 0
             : LastErrno();
}

int SeekToEnd(int fd) {
  File* file = FileOf(fd);
  if (file == nullptr) return EBADF;
  LARGE_INTEGER size{};
  if (!file->disk) return 0;  // nothing to move: bytes go in turn
  if (!GetFileSizeEx(file->handle, &size)) return LastErrno();
  file->position = static_cast<unsigned long long>(size.QuadPart);
  return 0;
}

int CloseFile(int fd) {
  File* file = FileOf(fd);
  if (file == nullptr) return EBADF;
  return CloseHandle(std::exchange(file->handle, INVALID_HANDLE_VALUE)) ? 0 : LastErrno();
}

int CurrentDirectory(std::string& directory) {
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

size_t PathLimit() { return MAX_PATH; }

int ListDirectory(const std::string& directory, std::vector<std::string>& names) {
  std::wstring pattern = Wide(directory);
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

int DeleteFile(const std::string& name) {
  return DeleteFileW(Wide(name).c_str()) ? 0 : LastErrno();
}

bool IsRunnable(const std::string& path) {
  DWORD kind = 0;
  return IsRegularFile(path) && GetBinaryTypeW(Wide(path).c_str(), &kind);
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

}  // namespace morv::platform::windows
