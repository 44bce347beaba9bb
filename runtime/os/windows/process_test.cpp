// SPDX-License-Identifier: MIT
#include <errno.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "errors.h"
#include "files.h"
#include "runtime/errors.h"
#include "runtime/os/commands.h"
#include "signals.h"
#include "testing/test_files.h"
#include "testing/windows/test_handles.h"

namespace morv::os::windows {
namespace {

// The interpreter the tests run is cmd.exe in the Windows system directory, found without reading
// COMSPEC or PATH.
std::string Interpreter() {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  return Narrow(system) + "\\cmd.exe";
}

// Without the quotes cmd would split a path such as "with space.txt" into two words.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

class ProcessTest : public ::testing::Test {
 protected:
  ScratchFolder folder_{ScratchFolder::Enter::kNo};
};

// Each command writes a file by redirection, and the file is read as soon as RunCommand returns,
// so a return before the command finished would show a short or empty file. The chained case needs
// both echoes to have run to hold "one\r\ntwo\r\n".
TEST_F(ProcessTest, TheCommandAfterSlashCHasRunWhenTheCallReturns) {
  const std::string spaced = folder_.Path("with space.txt");
  const std::string two = folder_.Path("two.txt");
  const struct {
    std::string command;
    std::string file;
    std::string made;
  } cases[] = {
      {"echo made> " + Quoted(spaced), "with space.txt", "made\r\n"},
      {"echo one> " + Quoted(two) + "&& echo two>> " + Quoted(two), "two.txt", "one\r\ntwo\r\n"},
  };
  for (const auto& c : cases) {
    // 0 says only that the interpreter ran, not what the command's exit status was.
    EXPECT_EQ(TheCommands().RunCommand(Interpreter(), c.command), 0) << c.command;
    EXPECT_EQ(folder_.Read(c.file), c.made) << c.command;
  }
}

TEST_F(ProcessTest, TheCommandWritesOnTheStandardOutput) {
  // Declared outside the block so that the handle is closed and the old standard output is back
  // before the file is read.
  int error = 0;
  {
    // Not inheritable: the command gets a copy that is.
    const TestHandle out(folder_.Path("out.txt"), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    const StandardHandleSwap swap(STD_OUTPUT_HANDLE, out.get());
    error = TheCommands().RunCommand(Interpreter(), "echo on the standard output");
  }
  EXPECT_EQ(error, 0);
  EXPECT_EQ(folder_.Read("out.txt"), "on the standard output\r\n");
}

TEST_F(ProcessTest, AnEmptyCommandRunsTheInterpreterOnTheStandardInput) {
  // With an empty command the interpreter reads commands from its standard input. This script
  // writes alone.txt and then exits, so the run ends without a console.
  folder_.Put("script.txt", "echo alone> " + Quoted(folder_.Path("alone.txt")) + "\r\nexit\r\n");
  int error = 0;
  {
    const TestHandle in(folder_.Path("script.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // The prompts go to a file, which keeps them off the test's console.
    const TestHandle out(folder_.Path("prompts.txt"), GENERIC_WRITE, FILE_SHARE_READ,
                         CREATE_ALWAYS);
    const StandardHandleSwap swap_in(STD_INPUT_HANDLE, in.get());
    const StandardHandleSwap swap_out(STD_OUTPUT_HANDLE, out.get());
    error = TheCommands().RunCommand(Interpreter(), "");
  }
  EXPECT_EQ(error, 0);
  EXPECT_EQ(folder_.Read("alone.txt"), "alone\r\n");
}

// A missing file gives ENOENT and a file that is no program gives ENOEXEC. ErrorForSystemError
// must then turn each errno into the run-time error number listed with it.
TEST_F(ProcessTest, AnInterpreterThatCannotStartGivesItsErrno) {
  folder_.Put("text.txt", "not a program");
  const struct {
    std::string interpreter;
    int errno_value;
    int number;  // the run-time error
  } cases[] = {
      {folder_.Path("absent.exe"), ENOENT, 76},
      {folder_.Path("text.txt"), ENOEXEC, 57},
  };
  for (const auto& c : cases) {
    const int error = TheCommands().RunCommand(c.interpreter, "echo never");
    EXPECT_EQ(error, c.errno_value) << c.interpreter;
    EXPECT_EQ(ErrorForSystemError(error), c.number) << c.interpreter;
  }
}

TEST_F(ProcessTest, ATerminationEndsTheCommand) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // The pipe stands in for a keyboard: with no "exit" written, the interpreter keeps waiting for
  // its next line.
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  // The interpreter runs the first line, then waits for a next that never comes.
  const std::string line = "echo started> " + Quoted(folder_.Path("started.txt")) + "\r\n";
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(write_end, line.data(), static_cast<DWORD>(line.size()), &written, nullptr));
  // The thread sets the termination event only after started.txt shows that the interpreter is
  // running, or after 60 seconds. RunCommand's wait must then end the interpreter and still return
  // 0.
  std::thread terminator([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!folder_.Has("started.txt") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SetEvent(TerminationEvent());
  });
  int error = 0;
  {
    const TestHandle out(folder_.Path("prompts.txt"), GENERIC_WRITE, FILE_SHARE_READ,
                         CREATE_ALWAYS);
    const StandardHandleSwap swap_in(STD_INPUT_HANDLE, read_end);
    const StandardHandleSwap swap_out(STD_OUTPUT_HANDLE, out.get());
    error = TheCommands().RunCommand(Interpreter(), "");
  }
  terminator.join();
  // The event stays set until reset, and a later test would see a termination still pending.
  ResetEvent(TerminationEvent());
  // Once the test's read end is closed, only the interpreter could still read the pipe. A write
  // then fails with EPIPE only if the interpreter has really ended.
  CloseHandle(read_end);
  // With the command ended, no one is left to read its input.
  const bool taken = WriteFile(write_end, "exit\r\n", 6, &written, nullptr);
  const int write_error = taken ? 0 : LastErrno();
  CloseHandle(write_end);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(folder_.Has("started.txt"));
  EXPECT_EQ(write_error, EPIPE);
}

}  // namespace
}  // namespace morv::os::windows
