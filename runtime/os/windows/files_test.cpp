// SPDX-License-Identifier: MIT
#include "files.h"

#include <aclapi.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "runtime/os/commands.h"
#include "signals.h"
#include "testing/test_files.h"
#include "testing/windows/test_handles.h"

namespace morv::os::windows {
namespace {

// A drive letter that names no drive here, with its colon.
std::string UnusedDrive() {
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'Z'; letter > 'C'; --letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) return std::string(1, letter) + ":";
  }
  return "no drive letter is free";
}

// Wine's ntdll exports wine_get_version and the system's does not, so finding that export tells
// the two apart. Only the test that needs Wine's Unix paths asks.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The full path of cmd.exe in the system folder, used as a file that is both regular and runnable.
// The buffer holds MAX_PATH wide characters, and the call's result is not checked.
std::string Interpreter() {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  return Narrow(system) + "\\cmd.exe";
}

// A named pipe whose server end the test reads, or leaves unread.
class Pipe {
 public:
  // The name carries the process id and a count bumped on each construction, so each Pipe in a
  // process asks for a name of its own. The server end is inbound, byte-mode and blocking, with
  // one instance and a 4096-byte in-buffer, so a writer blocks once 4096 unread bytes are waiting.
  Pipe()
      : name_("\\\\.\\pipe\\morv_test." + std::to_string(GetCurrentProcessId()) + "." +
              std::to_string(++count_)),
        server_(CreateNamedPipeW(Wide(name_).c_str(), PIPE_ACCESS_INBOUND,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr)) {}
  // Only the server end is closed here. Each test closes the writer end, which the run-time
  // opened, through CloseFile.
  ~Pipe() { CloseHandle(server_); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  const std::string& Name() const { return name_; }
  /// Reads until `size` bytes have come or the writer is gone.
  std::string Read(size_t size) const {
    // ReadFile blocks until some bytes come. It fails once the writer end is closed, which ends
    // the loop with what arrived so far. `got` is then cut down to `done`, so a short read shows
    // as a shorter string.
    std::string got(size, '\0');
    size_t done = 0;
    DWORD n = 0;
    while (done < size &&
           ReadFile(server_, got.data() + done, static_cast<DWORD>(size - done), &n, nullptr)) {
      done += n;
    }
    got.resize(done);
    return got;
  }

 private:
  // A plain int shared by every Pipe in the process, bumped in each constructor to make the names
  // differ.
  static inline int count_ = 0;
  std::string name_;
  HANDLE server_;
};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // Each byte is i*7 mod 251; 251 is not a power of two, so a chunk lost, doubled or shifted shows
  // as a mismatch. For example, byte 40 is 280 % 251 = 29.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

// Makes the folder `link` a junction to the folder `target` (a full path);
// false where the system makes none (Wine, say).
bool MakeJunction(const std::string& link, const std::string& target) {
  // The link folder must not exist yet. CreateDirectoryW fails otherwise, and no junction is made.
  if (!CreateDirectoryW(Wide(link).c_str(), nullptr)) return false;
  const std::wstring name = L"\\??\\" + Wide(target);
  // The substitute name's length in bytes, without its end mark. For example, a 20-character name
  // gives 40.
  const USHORT bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  // The tag, the data's length and a reserved word, then the substitute
  // name's offset and length, the print name's (empty, after the
  // substitute name's end mark), and the names with their end marks.
  std::vector<unsigned char> data(16 + bytes + 2 * sizeof(wchar_t), 0);
  const ULONG tag = IO_REPARSE_TAG_MOUNT_POINT;
  // With a 40-byte name, data is 16 + 40 + 4 = 60 bytes. The data length is 60 - 8 = 52, the
  // substitute name sits at offset 0 with length 40, and the print name sits at 42 with length 0.
  // The zero-filled vector supplies both end marks.
  const USHORT header[6] = {static_cast<USHORT>(data.size() - 8),         0, 0, bytes,
                            static_cast<USHORT>(bytes + sizeof(wchar_t)), 0};
  std::memcpy(data.data(), &tag, sizeof tag);
  std::memcpy(data.data() + 4, header, sizeof header);
  std::memcpy(data.data() + 16, name.data(), bytes);
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened. FILE_FLAG_OPEN_REPARSE_POINT keeps the
  // handle on the folder itself.
  const HANDLE folder =
      CreateFileW(Wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  DWORD size = 0;
  // If the system refuses the reparse point, false is returned and the empty folder stays behind
  // as a plain folder.
  const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data.data(),
                                    static_cast<DWORD>(data.size()), nullptr, 0, &size, nullptr);
  CloseHandle(folder);
  return made;
}

// Gives a link to everyone as its owner: no longer this user's.
bool GiveToEveryone(const std::string& link) {
  // The same flags as in MakeJunction: the owner that changes is the link's own, not its target's.
  const HANDLE handle =
      CreateFileW(Wide(link).c_str(), WRITE_OWNER, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // SECURITY_MAX_SID_SIZE bytes aligned as a SID give CreateWellKnownSid room for the Everyone
  // SID.
  alignas(SID) unsigned char sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  // Both steps must succeed; where the system will not set this owner, the caller skips the rest
  // of its test.
  const bool given = CreateWellKnownSid(WinWorldSid, nullptr, sid, &size) &&
                     SetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid,
                                     nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  CloseHandle(handle);
  return given;
}

class FilesTest : public ::testing::Test {
 protected:
  // Each test gets a fresh scratch folder. The tests that use the current folder set it themselves
  // and put it back.
  ScratchFolder folder_{ScratchFolder::Enter::kNo};
};

// A path is walked name by name through folders held open; a junction on
// the way is walked through by its target's names, and one that is not
// this user's is refused with nothing made behind it.
TEST_F(FilesTest, ALinkInAFolderOnTheWayIsJudgedByItsOwner) {
  ASSERT_TRUE(CreateDirectoryW(Wide(folder_.Path("real")).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Wide(folder_.Path("real\\sub")).c_str(), nullptr));
  // The "/", "./" and "../" are taken out by name during the walk, so the file lands in real\sub.
  OpenedFile file =
      TheFiles().OpenForOutput(folder_.Folder() + "/real/./sub/../sub/plain.txt", true);
  ASSERT_EQ(file.error, 0);
  EXPECT_EQ(TheFiles().CloseFile(file.fd), 0);
  EXPECT_TRUE(folder_.Has("real\\sub\\plain.txt"));

  if (!MakeJunction(folder_.Path("data"), folder_.Path("real"))) {
    GTEST_SKIP() << "this system makes no junctions: the walk's rules are the path walk's tests";
  }
  // Through a junction this user owns, the walk follows it to real\sub, and the file is made
  // there.
  file = TheFiles().OpenForOutput(folder_.Path("data\\sub\\today.real"), true);
  ASSERT_EQ(file.error, 0);
  EXPECT_EQ(TheFiles().CloseFile(file.fd), 0);
  EXPECT_TRUE(folder_.Has("real\\sub\\today.real"));

  if (!GiveToEveryone(folder_.Path("data"))) {
    GTEST_SKIP() << "a link cannot be given to another owner here";
  }
  // The same walk through the junction, now owned by Everyone, fails with EACCES before anything
  // is made under real.
  file = TheFiles().OpenForOutput(folder_.Path("data\\sub\\new.real"), true);
  EXPECT_EQ(file.error, EACCES);
  EXPECT_FALSE(folder_.Has("real\\sub\\new.real"));
}

TEST_F(FilesTest, AnOpenThatFailsGivesTheErrnoOfItsCause) {
  ASSERT_TRUE(CreateDirectoryW(Wide(folder_.Path("folder")).c_str(), nullptr));
  folder_.Put("held.txt", "held");
  // A share mode of 0 lets no other open share the file, so the run-time's open meets a sharing
  // violation, expected as EBUSY.
  const TestHandle held(folder_.Path("held.txt"), GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  const struct {
    const char* what;
    std::string path;
    bool create;
    int errno_value;
    int number;  // the run-time error
  } cases[] = {
      {"a missing file", folder_.Path("absent.txt"), false, ENOENT, 76},
      {"a missing folder", folder_.Path("absent\\new.txt"), true, ENOENT, 76},
      {"a missing drive", UnusedDrive() + "new.txt", true, ENOENT, 76},
      {"a folder", folder_.Path("folder"), false, EACCES, 75},
      {"a file held without sharing", folder_.Path("held.txt"), false, EBUSY, 70},
      {"a name Windows refuses", folder_.Path("a<b.txt"), true, ENAMETOOLONG, 64},
  };
  // Each case checks three things: the failed number (-1), the errno, and the run-time error that
  // ErrorForSystemError maps it to.
  for (const auto& c : cases) {
    const OpenedFile file = TheFiles().OpenForOutput(c.path, c.create);
    // An open that succeeds by mistake is closed first, so its number is not left taken for the
    // later tests.
    if (file.fd >= 0) TheFiles().CloseFile(file.fd);
    EXPECT_EQ(file.fd, -1) << c.what;
    EXPECT_EQ(file.error, c.errno_value) << c.what;
    EXPECT_EQ(ErrorForSystemError(file.error), c.number) << c.what;
  }
  EXPECT_FALSE(folder_.Has("absent.txt"));  // nothing is made without `create`
}

TEST_F(FilesTest, WritesGoWhereTheFileStands) {
  folder_.Put("old.txt", "hello");
  const OpenedFile file = TheFiles().OpenForOutput(folder_.Path("old.txt"), false);
  ASSERT_EQ(file.error, 0);
  EXPECT_FALSE(file.device);
  // Opening an existing file without `create` keeps its bytes, and writing starts at offset 0,
  // overwriting in place.
  EXPECT_EQ(folder_.Read("old.txt"), "hello");  // opening cuts nothing
  EXPECT_EQ(WriteAll(file.fd, "HE"), 0);
  EXPECT_EQ(folder_.Read("old.txt"), "HEllo");
  EXPECT_EQ(TheFiles().SeekToEnd(file.fd), 0);
  EXPECT_EQ(WriteAll(file.fd, "!"), 0);
  EXPECT_EQ(folder_.Read("old.txt"), "HEllo!");
  // TruncateFile empties the whole file, even with the position at its end after the last write.
  EXPECT_EQ(TheFiles().TruncateFile(file.fd), 0);
  EXPECT_EQ(folder_.Read("old.txt"), "");
  EXPECT_EQ(TheFiles().CloseFile(file.fd), 0);
}

TEST_F(FilesTest, AMissingFileIsMadeAndTakesEveryByte) {
  // Named as the run-time names files, with "/".
  const OpenedFile file = TheFiles().OpenForOutput(folder_.Folder() + "/new.txt", true);
  ASSERT_EQ(file.error, 0);
  EXPECT_TRUE(folder_.Has("new.txt"));
  // 3 << 20 is 3,145,728 bytes; "end" must follow right behind them, so no byte may be lost or
  // doubled.
  const std::string bytes = Pattern(3 << 20);
  EXPECT_EQ(WriteAll(file.fd, bytes), 0);
  EXPECT_EQ(WriteAll(file.fd, "end"), 0);
  EXPECT_EQ(TheFiles().CloseFile(file.fd), 0);
  EXPECT_TRUE(folder_.Read("new.txt") == bytes + "end");
}

TEST_F(FilesTest, AClosedNumberIsBadUntilAnOpenTakesItAgain) {
  const OpenedFile first = TheFiles().OpenForOutput(folder_.Path("1.txt"), true);
  const OpenedFile second = TheFiles().OpenForOutput(folder_.Path("2.txt"), true);
  ASSERT_EQ(first.error, 0);
  ASSERT_EQ(second.error, 0);
  // The first open gets a number of 3 or more, and the two opens get different numbers.
  EXPECT_GE(first.fd, 3);  // 0 to 2 are the standard handles
  EXPECT_NE(first.fd, second.fd);
  EXPECT_EQ(TheFiles().CloseFile(first.fd), 0);
  // A closed number, -1 and a number never opened all give EBADF from each of the four calls.
  for (const int fd : {first.fd, -1, 999}) {
    EXPECT_EQ(WriteAll(fd, "x"), EBADF) << fd;
    EXPECT_EQ(TheFiles().TruncateFile(fd), EBADF) << fd;
    EXPECT_EQ(TheFiles().SeekToEnd(fd), EBADF) << fd;
    EXPECT_EQ(TheFiles().CloseFile(fd), EBADF) << fd;
  }
  const OpenedFile third = TheFiles().OpenForOutput(folder_.Path("3.txt"), true);
  // The next open takes the freed number again, and each number's writes go to its own file.
  EXPECT_EQ(third.fd, first.fd);
  EXPECT_EQ(WriteAll(third.fd, "3"), 0);
  EXPECT_EQ(WriteAll(second.fd, "2"), 0);
  TheFiles().CloseFile(second.fd);
  TheFiles().CloseFile(third.fd);
  EXPECT_EQ(folder_.Read("2.txt"), "2");
  EXPECT_EQ(folder_.Read("3.txt"), "3");
}

TEST_F(FilesTest, NumbersOneAndTwoWriteToTheStandardHandles) {
  const struct {
    int fd;
    DWORD which;
  } cases[] = {{1, STD_OUTPUT_HANDLE}, {2, STD_ERROR_HANDLE}};
  for (const auto& c : cases) {
    const std::string name = "std" + std::to_string(c.fd) + ".txt";
    // The block ends the swap and closes the file before it is read back.
    int error = 0;
    {
      const TestHandle file(folder_.Path(name), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
      const StandardHandleSwap swap(c.which, file.get());
      // Numbers 1 and 2 write to whatever handle the process holds as standard output or error at
      // the time of the write.
      error = WriteAll(c.fd, "to the standard handle");
    }
    EXPECT_EQ(error, 0) << c.fd;
    EXPECT_EQ(folder_.Read(name), "to the standard handle") << c.fd;
  }
}

TEST_F(FilesTest, TheNullDeviceIsADeviceThatTakesEverything) {
  // "NUL" opens as a device and accepts 1 MiB without a reader.
  const OpenedFile nul = TheFiles().OpenForOutput("NUL", false);
  ASSERT_EQ(nul.error, 0);
  EXPECT_TRUE(nul.device);
  EXPECT_EQ(WriteAll(nul.fd, Pattern(1 << 20)), 0);
  EXPECT_EQ(TheFiles().CloseFile(nul.fd), 0);
}

TEST_F(FilesTest, APipeIsADeviceThatItsReaderGetsEveryByteFrom) {
  const Pipe pipe;
  const OpenedFile writer = TheFiles().OpenForOutput(pipe.Name(), false);
  ASSERT_EQ(writer.error, 0);
  EXPECT_TRUE(writer.device);
  const std::string bytes = Pattern(1 << 20);
  std::string got;
  // The pipe holds 4096 bytes, so the 1 MiB write blocks until this thread drains it. The thread
  // is joined before CloseFile.
  std::thread reader([&] { got = pipe.Read(bytes.size()); });
  EXPECT_EQ(WriteAll(writer.fd, bytes), 0);
  reader.join();
  EXPECT_EQ(TheFiles().CloseFile(writer.fd), 0);
  EXPECT_TRUE(got == bytes) << got.size() << " bytes of " << bytes.size();
}

TEST_F(FilesTest, ATerminationEndsAWaitForAReaderThatStopped) {
  const Pipe pipe;
  const OpenedFile writer = TheFiles().OpenForOutput(pipe.Name(), false);
  ASSERT_EQ(writer.error, 0);
  // The reader takes the first bytes, so the write is under way, then stops.
  std::string got;
  // The reader takes 4096 bytes, then raises the termination event. The 16 MiB write stays blocked
  // on the full pipe until that event ends it with EINTR.
  std::thread reader([&] {
    got = pipe.Read(4096);
    SetEvent(TerminationEvent());
  });
  const int error = WriteAll(writer.fd, Pattern(16 << 20));
  reader.join();
  // The event is reset so that no later test sees a termination already pending.
  ResetEvent(TerminationEvent());
  EXPECT_EQ(TheFiles().CloseFile(writer.fd), 0);
  EXPECT_EQ(got.size(), 4096u);
  EXPECT_EQ(error, EINTR);
}

TEST_F(FilesTest, AFullDiskIsDiskFull) {
  // Linux's always-full device, reached through a path that only Wine has.
  if (!UnderWine()) GTEST_SKIP() << "needs Wine's paths to Unix files";
  const OpenedFile full = TheFiles().OpenForOutput("\\\\?\\unix\\dev\\full", false);
  ASSERT_EQ(full.error, 0);
  const int error = WriteAll(full.fd, "no room");
  EXPECT_EQ(TheFiles().CloseFile(full.fd), 0);
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(ErrorForSystemError(error), 61);
}

TEST_F(FilesTest, AListingHasEveryNameButTheDots) {
  const std::string accented = "\xC3\xA9t\xC3\xA9.txt";
  for (const std::string& name : {std::string("a.txt"), std::string("B.TXT"), accented}) {
    folder_.Put(name, "");
  }
  ASSERT_TRUE(CreateDirectoryW(Wide(folder_.Path("sub")).c_str(), nullptr));
  // Sorted as unsigned bytes: 'B' (0x42) < 'a' (0x61) < 's' (0x73) < 0xC3, the start of the
  // accented name.
  const std::vector<std::string> all = {"B.TXT", "a.txt", "sub", accented};
  const std::wstring saved_directory = std::filesystem::current_path().wstring();
  // The current folder is set to the scratch folder so that "." and "sub/" name it and its
  // subfolder.
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(folder_.Folder()).c_str()));
  const struct {
    std::string directory;
    int errno_value;
    std::vector<std::string> names;
  } cases[] = {
      {folder_.Folder(), 0, all},
      {folder_.Folder() + "/", 0, all},
      {folder_.Folder() + "\\", 0, all},
      {".", 0, all},
      {"sub/", 0, {}},
      {folder_.Path("absent"), ENOENT, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    // Trailing "/" or "\" and "." all give the same listing, without "." and "..". A missing
    // folder gives ENOENT and no names.
    EXPECT_EQ(TheFiles().ListDirectory(c.directory, names), c.errno_value) << c.directory;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.directory;
  }
  // The saved current folder is put back so later tests see the one they started with.
  SetCurrentDirectoryW(saved_directory.c_str());
}

TEST_F(FilesTest, EachNameIsOfItsKind) {
  folder_.Put("a.txt", "text");
  ASSERT_TRUE(CreateDirectoryW(Wide(folder_.Path("sub")).c_str(), nullptr));
  const struct {
    std::string name;
    bool regular;
    bool runnable;
  } cases[] = {
      {folder_.Path("a.txt"), true, false},
      {folder_.Path("sub"), false, false},
      {folder_.Path("absent"), false, false},
      {"NUL", false, false},
      {Interpreter(), true, true},
  };
  for (const auto& c : cases) {
    // A folder, a missing name and the NUL device are not regular files. Of the regular ones, only
    // cmd.exe is runnable.
    EXPECT_EQ(IsRegularFile(c.name), c.regular) << c.name;
    EXPECT_EQ(TheCommands().IsRunnable(c.name), c.runnable) << c.name;
  }
}

TEST_F(FilesTest, ADeleteTakesOnlyWhatItMay) {
  for (const char* name : {"plain.txt", "readonly.txt", "held.txt"}) folder_.Put(name, "");
  ASSERT_TRUE(
      SetFileAttributesW(Wide(folder_.Path("readonly.txt")).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(Wide(folder_.Path("sub")).c_str(), nullptr));
  // The file is held with FILE_SHARE_READ but not FILE_SHARE_DELETE, so a delete meets a sharing
  // violation (70).
  const TestHandle held(folder_.Path("held.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  const struct {
    std::string name;
    int number;  // the run-time error, or 0: deleted
    bool stays;
  } cases[] = {
      {"plain.txt", 0, false}, {"absent.txt", 76, false}, {"readonly.txt", 75, true},
      {"held.txt", 70, true},  {"sub", 75, true},
  };
  for (const auto& c : cases) {
    const int error = TheFiles().DeleteFile(folder_.Path(c.name));
    // A success (0) is compared as is; an errno is compared through its run-time error. For
    // example, read-only and a folder both give 75.
    EXPECT_EQ(error == 0 ? 0 : ErrorForSystemError(error), c.number) << c.name;
    EXPECT_EQ(folder_.Has(c.name), c.stays) << c.name;
  }
}

TEST_F(FilesTest, TheCurrentDirectoryIsTheOneSet) {
  // The name has a blank and accented letters, so the UTF-16 to UTF-8 conversion is exercised.
  const std::string inner = folder_.Path("dossier \xC3\xA9t\xC3\xA9");
  ASSERT_TRUE(CreateDirectoryW(Wide(inner).c_str(), nullptr));
  const std::wstring saved_directory = std::filesystem::current_path().wstring();
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(inner).c_str()));
  std::string directory;
  const int error = TheFiles().CurrentDirectory(directory);
  // The saved folder is put back before the ASSERT, so a failing call does not leave the process
  // in the scratch folder.
  SetCurrentDirectoryW(saved_directory.c_str());
  ASSERT_EQ(error, 0);
  // equivalent compares what the two paths name, so a difference only in spelling the same folder
  // still passes.
  EXPECT_TRUE(std::filesystem::equivalent(Wide(directory), Wide(inner))) << directory;
}

TEST_F(FilesTest, OnlyMissingStandardHandlesGetTheNullDevice) {
  // Fills in any standard handle already missing, so every round below starts with all three
  // present.
  ASSERT_EQ(OpenClosedStandardHandles(), 0);  // from here on all three are there
  const DWORD kWhich[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD which : kWhich) {
    for (const HANDLE missing : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
      HANDLE before[3];
      for (int i = 0; i < 3; ++i) before[i] = GetStdHandle(kWhich[i]);
      HANDLE given = nullptr;
      {
        // In turn, each standard handle is made null or invalid, and the swap puts the old one
        // back when the block ends.
        const StandardHandleSwap swap(which, missing);
        EXPECT_EQ(OpenClosedStandardHandles(), 0);
        given = GetStdHandle(which);
      }
      EXPECT_NE(given, missing);
      // Only the missing handle is replaced, with an inheritable character device. The other two,
      // and the restored one, match their values from before.
      EXPECT_EQ(GetFileType(given), static_cast<DWORD>(FILE_TYPE_CHAR)) << which;
      DWORD flags = 0;
      EXPECT_TRUE(GetHandleInformation(given, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(GetStdHandle(kWhich[i]), before[i]) << which;
      // The test closes the filled-in handle itself, because the swap has already put the original
      // back.
      CloseHandle(given);
    }
  }
}

TEST(WideTest, Utf8AndUtf16StandForTheSameText) {
  const struct {
    std::string narrow;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"plain", L"plain"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", L"\u00e9t\u00e9 \u20ac"},
      {"\xF0\x9D\x84\x9E", L"\xD834\xDD1E"},  // beyond 16 bits: a surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Wide(c.narrow) == c.wide) << c.narrow;
    EXPECT_EQ(Narrow(c.wide), c.narrow);
  }
}

}  // namespace
}  // namespace morv::os::windows
