// SPDX-License-Identifier: MIT
// The reset run whole in the test process over the fake system: what each
// failure leaves, what the whole reset leaves, and when each file is opened.
#include "procedure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/channels.h"
#include "runtime/console.h"
#include "testing/fake_system.h"

namespace morv::reset {
namespace {

using Files = std::map<std::string, std::string>;
using Opens = std::vector<std::pair<std::string, long long>>;

const std::string kListHeader = "** LIST OF TODAY'S USERS IN MORVANDELITH **\r\n";
const std::string kHitAnyKey = "Hit any key to return to system";

// A pause of T ticks is aimed half a tick short of T whole ticks of the PC
// clock (65536 / 1193182 s); 2 s are 18 * 2 + 4 / 5 = 36 ticks, 4 s are
// 18 * 4 + 6 / 5 = 73.
constexpr long long PauseMicroseconds(long long ticks) {
  return (2 * ticks - 1) * 65536LL * 1000000LL / (2 * 1193182LL);
}
constexpr long long kTwoSeconds = PauseMicroseconds(36);
constexpr long long kFourSeconds = PauseMicroseconds(73);
static_assert(kTwoSeconds == 1949851 && kFourSeconds == 3982091);

// When the answer's Enter is typed: the question is up and the terminal's
// start-up questions have had their time. The reset's time counts from here.
constexpr long long kAnswered = 1'000'000;

// The files the reset opens, in its order: the statement of each open and
// the pauses before it.
struct Step {
  const char* name;
  int statement;
  long long at;
};
constexpr Step kSteps[] = {
    {"scores.dat", 0x106, kTwoSeconds},      {"morv.bul", 0x10A, kTwoSeconds},
    {"morv.blt", 0x10B, kTwoSeconds},        {"morvg.blt", 0x10C, kTwoSeconds},
    {"success.dat", 0x111, 2 * kTwoSeconds}, {"status.dat", 0x112, 2 * kTwoSeconds},
    {"today.dat", 0x117, 3 * kTwoSeconds},
};
constexpr int kCloseAll = 0x119;

// A game folder with every file the reset touches and some it must not.
const Files kGameFolder = {
    {"scores.dat", "alice 100\r\n"}, {"morv.bul", "bulletin\r\n"}, {"morv.blt", "b\r\n"},
    {"morvg.blt", "g\r\n"},          {"success.dat", "3\r\n"},     {"status.dat", "s\r\n"},
    {"today.dat", "alice\r\n"},      {"extra.bul", "x"},           {"X.BLT", "y"},
    {"notes.txt", "keep"},
};

// The opens of the first `count` steps, each at its time.
Opens OpensUpTo(size_t count) {
  Opens opens;
  for (size_t i = 0; i < count; ++i) opens.emplace_back(kSteps[i].name, kAnswered + kSteps[i].at);
  return opens;
}

std::string Address(int statement) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", statement);
  return std::string(" in module MRVRESET at address 0001:") + text;
}

std::string Row(int row) {
  std::string text;
  for (const Cell& cell : ConsoleScreen().cells[row - 1]) text += static_cast<char>(cell.ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Answers yes on the terminal and runs the tool to its end; a key comes long
// after the reset could have ended, for a report's "Hit any key".
fake::ProgramEnded RunReset(fake::FakeSystem& system) {
  system.files = kGameFolder;
  system.Type("y\r", kAnswered);
  system.Type("k", 60'000'000);
  try {
    RunProgram(kProgram, ResetConfirmation, {StartChannels});
  } catch (const fake::ProgramEnded& end) {
    return end;
  }
}

TEST(ResetProcedureOverFakeTest, EachFailureStopsTheResetAtItsStatement) {
  struct Case {
    std::string label;
    std::function<void(fake::FakeSystem&)> fail;
    int status;
    std::string report;  // with its address
    int report_row;
    size_t opens;    // the steps whose open came, the last the failing one
    Files expected;  // the folder after the run
  };
  std::vector<Case> cases;

  // Each open failing: the files opened before are emptied by the end's
  // close, that one and those after keep their data.
  const struct {
    int error;
    int status;
    const char* message;
  } open_errors[] = {
      {EACCES, 75, "Path/File access error"},
      {EPERM, 75, "Path/File access error"},
      {EROFS, 70, "Permission denied"},
      {EMFILE, 67, "Too many files"},
      {ENFILE, 67, "Too many files"},
      {EIO, 57, "Device I/O error"},
      {ENOSPC, 61, "Disk full"},
      {ENXIO, 68, "Device unavailable"},
  };
  // The stage line is on its row, the cursor on the next; a line end, then
  // the report.
  const int stage_row[] = {8, 10, 10, 10, 12, 12, 14};
  for (size_t step = 0; step < std::size(kSteps); ++step) {
    for (const auto& e : open_errors) {
      Files expected = kGameFolder;
      for (size_t before = 0; before < step; ++before) expected[kSteps[before].name] = "";
      const std::string name = kSteps[step].name;
      const int error = e.error;
      cases.push_back(
          {name + " " + e.message,
           [name, error](fake::FakeSystem& s) { s.Fail(fake::Call::kOpen, error, 1, name); },
           e.status, e.message + Address(kSteps[step].statement), stage_row[step] + 2, step + 1,
           expected});
    }
  }

  Files all_emptied = kGameFolder;
  for (const Step& step : kSteps) all_emptied[step.name] = "";
  // The list's header is written at the close, and finds the disk full:
  // the file is already cut.
  cases.push_back({"disk full at the close",
                   [](fake::FakeSystem& s) { s.Fail(fake::Call::kWrite, ENOSPC, 1, "today.dat"); },
                   61, "Disk full" + Address(kCloseAll), 16, 7, all_emptied});
  // The first file cannot be cut: a device's fault; the end still closes
  // the others, the list written.
  Files scores_kept = all_emptied;
  scores_kept["scores.dat"] = kGameFolder.at("scores.dat");
  scores_kept["today.dat"] = kListHeader;
  cases.push_back({"scores.dat not cut",
                   [](fake::FakeSystem& s) { s.Fail(fake::Call::kTruncate, EIO, 1, "scores.dat"); },
                   57, "Device I/O error" + Address(kCloseAll), 16, 7, scores_kept});
  // The last file cannot be cut: it keeps yesterday's list.
  Files today_kept = all_emptied;
  today_kept["today.dat"] = kGameFolder.at("today.dat");
  cases.push_back(
      {"today.dat not cut",
       [](fake::FakeSystem& s) { s.Fail(fake::Call::kTruncate, EPERM, 1, "today.dat"); }, 75,
       "Path/File access error" + Address(kCloseAll), 16, 7, today_kept});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::FakeSystem system;
    c.fail(system);
    const fake::ProgramEnded end = RunReset(system);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(Row(c.report_row - 1), "");
    EXPECT_EQ(Row(c.report_row), c.report);
    EXPECT_EQ(Row(c.report_row + 2), kHitAnyKey);
    // Each open at the sum of the pauses before it, none after the failure.
    EXPECT_EQ(system.opened, OpensUpTo(c.opens));
    EXPECT_EQ(system.files, c.expected);
    EXPECT_TRUE(system.deleted.empty());
    EXPECT_TRUE(system.commands.empty());
    for (const Step& step : kSteps) EXPECT_FALSE(system.IsOpen(step.name)) << step.name;
  }
}

TEST(ResetProcedureOverFakeTest, WholeResetEmptiesDeletesAndEndsWithoutAKey) {
  const Files after_reset = {
      {"scores.dat", ""}, {"success.dat", ""}, {"today.dat", kListHeader}, {"notes.txt", "keep"}};
  const struct {
    const char* label;
    std::function<void(fake::FakeSystem&)> fail;
    std::vector<std::string> deleted;  // in the order of the deletions
    Files left;                        // besides what every reset leaves
    int denied;                        // "Access denied" lines under the last stage
  } cases[] = {
      {"all goes well",
       [](fake::FakeSystem&) {},
       {"extra.bul", "morv.bul", "X.BLT", "morv.blt", "morvg.blt", "status.dat"},
       {},
       0},
      // A denied deletion is said where the system's output goes, and the
      // next file is still tried.
      {"first bulletin denied",
       [](fake::FakeSystem& s) { s.Fail(fake::Call::kDelete, EACCES, 1); },
       {"morv.bul", "X.BLT", "morv.blt", "morvg.blt", "status.dat"},
       {{"extra.bul", "x"}},
       1},
      {"status.dat and a bulletin denied",
       [](fake::FakeSystem& s) {
         s.Fail(fake::Call::kDelete, EACCES, 1, "morv.blt");
         s.Fail(fake::Call::kDelete, EPERM, 1, "status.dat");
       },
       {"extra.bul", "morv.bul", "X.BLT", "morvg.blt"},
       {{"morv.blt", ""}, {"status.dat", ""}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake::FakeSystem system;
    c.fail(system);
    const fake::ProgramEnded end = RunReset(system);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.signal, 0);
    // Every pause ran its whole time: the run ends at their sum.
    EXPECT_EQ(system.Elapsed(), kAnswered + 3 * kTwoSeconds + kFourSeconds);
    EXPECT_EQ(system.opened, OpensUpTo(std::size(kSteps)));
    Files expected = after_reset;
    expected.insert(c.left.begin(), c.left.end());
    EXPECT_EQ(system.files, expected);
    EXPECT_EQ(system.deleted, c.deleted);
    EXPECT_TRUE(system.commands.empty());  // deletion is the interpreter's own

    // Between the last stage and the final screen, each denial on its line.
    const size_t stage = system.terminal.find("Giving users their daily turns...");
    const size_t final_screen = system.terminal.find("Morvandelith! has been reset");
    ASSERT_NE(stage, std::string::npos);
    ASSERT_NE(final_screen, std::string::npos);
    const std::string between = system.terminal.substr(stage, final_screen - stage);
    int denied = 0;
    for (size_t at = between.find("Access denied"); at != std::string::npos;
         at = between.find("Access denied", at + 1)) {
      ++denied;
    }
    EXPECT_EQ(denied, c.denied);
    // Drawn from the line under the stage on, a line each.
    std::string lines;
    for (int i = 0; i < c.denied; ++i) lines += "\x1b[" + std::to_string(15 + i) + "HAccess denied";
    EXPECT_NE(between.find(lines), std::string::npos) << ::testing::PrintToString(between);
    EXPECT_EQ(between.find("File not found"), std::string::npos);

    // The final screen stays; the successful end asks for no key.
    EXPECT_EQ(Row(10), std::string(24, ' ') + "Morvandelith! has been reset");
    EXPECT_EQ(Row(11), std::string(27, ' ') + "and is ready for play!");
    EXPECT_EQ(Row(12), "");
    EXPECT_EQ(Row(13), std::string(17, ' ') + "There is NO need to run MRVMAINT.EXE first!");
    EXPECT_EQ(Row(15), "");  // the denials went with the clearing
    EXPECT_EQ(ConsoleScreen().row, 14);
    EXPECT_EQ(ConsoleScreen().col, 1);
    EXPECT_EQ(system.terminal.find("Hit any key"), std::string::npos);
    EXPECT_FALSE(system.raw);
  }
}

// What the reset reports done is on the disk first: every file it wrote is
// synced at its close, and the folder after the last deletion, before the
// final screen is drawn.
TEST(ResetProcedureOverFakeTest, FilesAndTheFolderAreSyncedBeforeTheFinalScreen) {
  fake::FakeSystem system;
  ASSERT_EQ(RunReset(system).status, 0);
  std::vector<std::string> synced;
  for (const fake::Journaled& entry : system.journal) {
    if (entry.call == "sync") synced.push_back(entry.name);
  }
  EXPECT_EQ(synced, (std::vector<std::string>{"scores.dat", "morv.bul", "morv.blt", "morvg.blt",
                                              "success.dat", "status.dat", "today.dat"}));
  ASSERT_FALSE(system.journal.empty());
  const fake::Journaled& last = system.journal.back();
  EXPECT_EQ(last.call, "sync folder");
  EXPECT_EQ(last.name, ".");
  ASSERT_GE(system.journal.size(), 2u);
  EXPECT_EQ(system.journal[system.journal.size() - 2].name, "status.dat");  // the last deletion
  EXPECT_EQ(system.terminal.substr(0, last.terminal).find("Morvandelith! has been reset"),
            std::string::npos);
  EXPECT_NE(system.terminal.find("Morvandelith! has been reset"), std::string::npos);
}

// A folder that cannot be synced: the deletions are made, but the reset is
// not told done; the report names the last deletion's statement.
TEST(ResetProcedureOverFakeTest, AFolderSyncThatFailsStopsTheResetBeforeItsFinalScreen) {
  const struct {
    int error;
    int status;
    const char* message;
  } cases[] = {{EIO, 57, "Device I/O error"}, {ENOSPC, 61, "Disk full"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fake::FakeSystem system;
    system.Fail(fake::Call::kSyncFolder, c.error);
    const fake::ProgramEnded end = RunReset(system);
    EXPECT_EQ(end.status, c.status);
    EXPECT_NE(system.terminal.find(c.message + Address(0x11C)), std::string::npos);
    EXPECT_EQ(system.terminal.find("Morvandelith! has been reset"), std::string::npos);
    EXPECT_EQ(system.deleted.size(), 6u);
  }
}

}  // namespace
}  // namespace morv::reset
