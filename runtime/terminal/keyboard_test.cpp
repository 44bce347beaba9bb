// SPDX-License-Identifier: MIT
#include "keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_system.h"

namespace morv::terminal {
namespace {

// The keyboard over the fake terminal, whose clock moves only while the
// code waits: every length below is exact, in microseconds.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetKeyboard(); }
  void TearDown() override { ResetKeyboard(); }
  // How a pause of `length` from now ends, and how long it took.
  PressWait Pause(long long length, long long& took) const {
    const unsigned long mark = KeyPressesSoFar();
    const long long start = system_.now;
    const PressWait wait = WaitForKeyPressAfter(mark, start + length);
    took = system_.now - start;
    return wait;
  }
  fake::FakeSystem system_;
};

TEST_F(KeyboardTest, KeysTypedBeforeAPauseDoNotEndIt) {
  for (const std::string& typed : {std::string("k"), std::string("\x1b")}) {
    system_.Type(typed);
    long long took = 0;
    EXPECT_EQ(Pause(300000, took), PressWait::kTimeUp) << int(typed[0]);
    EXPECT_EQ(took, 300000);
    Key key;
    EXPECT_EQ(ReadKey(key), KeyRead::kKey);  // still there to be read
    EXPECT_EQ(key, Key::Char(static_cast<uint8_t>(typed[0])));
  }
}

TEST_F(KeyboardTest, KeyDuringAPauseEndsItAndStaysToBeRead) {
  system_.Type("q", 50000);
  long long took = 0;
  EXPECT_EQ(Pause(5000000, took), PressWait::kPressed);
  EXPECT_EQ(took, 50000);
  Key key;
  EXPECT_EQ(ReadKey(key), KeyRead::kKey);
  EXPECT_EQ(key, Key::Char('q'));
}

TEST_F(KeyboardTest, PausesEndOnTheirTimeWhateverDoesNotMakeAKeyPress) {
  const struct {
    const char* what;
    std::string bytes;
    long long at;
  } cases[] = {
      // An ESC within the last 50 ms: the rest of its sequence may never come.
      {"half a sequence", "\x1b", 270000},
      {"a release and a repeat", "\x1b[57441;1:3u\x1b[97;1:2;97u", 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    system_.Type(c.bytes, c.at);
    long long took = 0;
    EXPECT_EQ(Pause(300000, took), PressWait::kTimeUp);
    EXPECT_EQ(took, 300000);
    DiscardTypeAhead();
  }
}

// Keys that come in one read with the terminal's answers are read at once,
// not after the time meant for the rest of a lone ESC.
TEST_F(KeyboardTest, KeysThatCameWithTheAnswersAreReadWithoutWaiting) {
  AskTerminal();
  system_.Type("\x1b[?62;22cn\r");
  TakeTerminalAnswers();
  const long long answered = system_.now;
  Key key;
  ASSERT_EQ(ReadKey(key), KeyRead::kKey);
  EXPECT_EQ(key, Key::Char('n'));
  ASSERT_EQ(ReadKey(key), KeyRead::kKey);
  EXPECT_EQ(key, Key::Char('\r'));
  EXPECT_EQ(system_.now, answered);  // the virtual clock did not move
}

TEST_F(KeyboardTest, TerminationEndsAPauseAtOnce) {
  system_.Terminate(15, 120000);
  long long took = 0;
  EXPECT_EQ(Pause(5000000, took), PressWait::kInterrupted);
  EXPECT_EQ(took, 120000);
}

TEST_F(KeyboardTest, ModifierAndLockKeysAloneDoNotAnswerHitAnyKey) {
  // Left and right Shift, Ctrl and Alt, then CapsLock, ScrollLock, NumLock:
  // none gives a key to read. The letter that follows does.
  system_.Type(
      "\x1b[57441;2u\x1b[57447;2u\x1b[57442;5u\x1b[57448;5u\x1b[57443;3u\x1b[57449;3u"
      "\x1b[57358;65u\x1b[57359;1u\x1b[57360;129u",
      30000);
  system_.Type("\x1b[107;;107u", 330000);
  const long long start = system_.now;
  EXPECT_TRUE(TakeNextKeyPress());
  EXPECT_EQ(system_.now - start, 330000);
}

TEST_F(KeyboardTest, CursorReportIsTheAnswerNotAKeyTypedBefore) {
  system_.Type("\x1b[1;2R");  // Shift-F3, typed before the question
  system_.Type("\x1b[5;7R", 1000);
  const Position position = ReadCursorPosition();
  EXPECT_EQ(system_.terminal, "\x1b[6n");
  EXPECT_EQ(position.row, 5);
  EXPECT_EQ(position.col, 7);
  Key key;
  EXPECT_EQ(ReadKey(key), KeyRead::kKey);
  EXPECT_EQ(key, Key::Named(KeyName::kF3, kShift));
}

TEST_F(KeyboardTest, SilentTerminalGivesTheTopLeftAfterTheShortTimeOut) {
  const long long start = system_.now;
  const Position position = ReadCursorPosition();
  EXPECT_EQ(position.row, 1);
  EXPECT_EQ(position.col, 1);
  EXPECT_EQ(system_.now - start, 200000);
}

}  // namespace
}  // namespace morv::terminal
