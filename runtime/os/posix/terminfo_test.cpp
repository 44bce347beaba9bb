// SPDX-License-Identifier: MIT
#include "terminfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/run_time_test.h"
#include "testing/terminfo_entry.h"

namespace morv::os::posix {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's length, as it was after.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvironmentVariable() {
    if (old_.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, old_.c_str(), 1);
    }
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* name_;
  std::string old_;
};

// A terminal no system database has.
constexpr const char* kEntry =
    "morv-test-term|a terminal of the tests,\n"
    "\tbce, colors#8, cols#80, lines#25, Se=\\E[2 q,\n";

// Each place terminfo's rules search is searched, and a name found in none
// is no entry.
TEST(TerminfoTest, EntryIsFoundWhereTerminfosRulesLook) {
  struct Case {
    const char* where;
    const char* variable;  // set to the folder named by `value`
    const char* value;     // under the scratch folder; "home" puts .terminfo in it
  };
  const Case cases[] = {
      {"TERMINFO", "TERMINFO", "db"},
      {"TERMINFO_DIRS", "TERMINFO_DIRS", "db"},
      {"~/.terminfo", "HOME", "home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const ScratchFolder scratch;
    const fs::path base = fs::current_path();
    const bool home = std::string(c.value) == "home";
    ASSERT_TRUE(term_test::CompileTerminfoEntry(
        kEntry, home ? base / "home" / ".terminfo" : base / c.value));
    std::string value = (base / c.value).string();
    if (std::string(c.variable) == "TERMINFO_DIRS") value.insert(0, "/nonexistent:");
    const EnvironmentVariable set(c.variable, value);

    const TerminalFacts facts = DescribeTerminal("morv-test-term");
    EXPECT_TRUE(facts.found);
    EXPECT_TRUE(facts.bce);
    EXPECT_EQ(facts.colours, 8);
    EXPECT_EQ(facts.shape_reset, "\x1b[2 q");
  }
}

TEST(TerminfoTest, UnknownOrUnsetTerminalHasNoEntry) {
  EXPECT_FALSE(DescribeTerminal("morv-test-term").found);
  EXPECT_FALSE(DescribeTerminal("").found);
  EXPECT_FALSE(DescribeTerminal(nullptr).found);
}

// A real entry of the system's database: xterm's colours and its erase.
TEST(TerminfoTest, SystemDatabaseIsRead) {
  const TerminalFacts facts = DescribeTerminal("xterm-256color");
  EXPECT_TRUE(facts.found);
  EXPECT_TRUE(facts.bce);
  EXPECT_EQ(facts.colours, 256);
}

}  // namespace
}  // namespace morv::os::posix
