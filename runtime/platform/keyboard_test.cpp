// SPDX-License-Identifier: MIT
#include "keyboard.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "terminal.h"

namespace morv::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The test plays the terminal on the master side of a pseudo-terminal.
class KeyboardTest : public ::testing::Test {
 protected:
  // Raw mode on the slave lets bytes written to the master arrive at once, unbuffered and
  // unechoed. The type-ahead is cleared because it is shared state that could hold keys left by an
  // earlier test.
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    UseTerminalForTesting(slave_);
    DiscardTypeAhead();
  }
  void TearDown() override {
    // The typist is joined before the descriptors close, so it never writes to a closed master.
    if (typist_.joinable()) typist_.join();
    DiscardTypeAhead();
    UseTerminalForTesting(-1);
    close(master_);
    close(slave_);
  }
  void Type(const std::string& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Types `bytes` after `delay`, while the code under test waits.
  void TypeLater(std::chrono::milliseconds delay, std::string bytes) {
    typist_ = std::thread([this, delay, bytes] {
      std::this_thread::sleep_for(delay);
      [[maybe_unused]] const ssize_t n = write(master_, bytes.data(), bytes.size());
    });
  }
  // Times one pause of `microseconds`, starting from the key count read at the call.
  static std::chrono::milliseconds PauseLength(long long microseconds) {
    const auto start = Clock::now();
    WaitForKeyPressAfter(KeyPressesSoFar(), MonotonicMicroseconds() + microseconds);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }
  int master_ = -1;
  int slave_ = -1;
  std::thread typist_;
};

TEST_F(KeyboardTest, KeysTypedBeforeAPauseDoNotEndIt) {
  // A lone ESC is included because it looks like the start of a sequence. Either byte typed before
  // a 300 ms pause must not shorten it below 280 ms, and must still be read afterwards.
  for (const std::string& typed : {std::string("k"), std::string("\x1b")}) {
    Type(typed);
    EXPECT_GE(PauseLength(300000), 280ms) << int(typed[0]);
    Key key;
    EXPECT_EQ(ReadKey(key), KeyRead::kKey);  // still there to be read
    EXPECT_EQ(key, Key::Char(static_cast<uint8_t>(typed[0])));
  }
}

TEST_F(KeyboardTest, KeyDuringAPauseEndsItAndStaysToBeRead) {
  TypeLater(50ms, "q");
  EXPECT_LT(PauseLength(5000000), 1000ms);
  Key key;
  EXPECT_EQ(ReadKey(key), KeyRead::kKey);
  EXPECT_EQ(key, Key::Char('q'));
}

TEST_F(KeyboardTest, SequenceHalfInWhenThePauseRunsOutDoesNotHoldIt) {
  // ESC arrives 30 ms before the end. Waiting for the rest of its sequence may lengthen the pause
  // a little but must not hold it open.
  TypeLater(270ms, "\x1b");  // within the last 50 ms of the pause
  const auto length = PauseLength(300000);
  EXPECT_GE(length, 250ms);
  EXPECT_LT(length, 1000ms);
}

TEST_F(KeyboardTest, ReleasesAndRepeatsDoNotEndAPause) {
  // A release (event 3) of left Shift and a repeat (event 2) of 'a': neither counts as a press.
  TypeLater(30ms, "\x1b[57441;1:3u\x1b[97;1:2;97u");
  EXPECT_GE(PauseLength(300000), 280ms);
}

TEST_F(KeyboardTest, ModifierAndLockKeysAloneDoNotAnswerHitAnyKey) {
  // Left and right Shift, Ctrl and Alt, then CapsLock, ScrollLock, NumLock:
  // none gives a key to read. The letter that follows does.
  const std::string alone =
      "\x1b[57441;2u\x1b[57447;2u\x1b[57442;5u\x1b[57448;5u\x1b[57443;3u\x1b[57449;3u"
      "\x1b[57358;65u\x1b[57359;1u\x1b[57360;129u";
  // The lone modifier and lock reports come at 30 ms, and 'k' comes 300 ms later. WaitForAnyKey
  // lasting 300 ms shows it ignored the first batch.
  typist_ = std::thread([this, alone] {
    std::this_thread::sleep_for(30ms);
    [[maybe_unused]] const ssize_t n = write(master_, alone.data(), alone.size());
    std::this_thread::sleep_for(300ms);
    [[maybe_unused]] const ssize_t m = write(master_, "\x1b[107;;107u", 11);
  });
  const auto start = Clock::now();
  WaitForAnyKey();
  EXPECT_GE(Clock::now() - start, 300ms);
}

TEST_F(KeyboardTest, CursorReportIsTheAnswerNotAKeyTypedBefore) {
  Type("\x1b[1;2R");  // Shift-F3, typed before the question
  // The answer is sent only after the DSR question is read from the master. The earlier Shift-F3
  // report has the same "ESC [ 1 ; 2 R" shape as a cursor report.
  typist_ = std::thread([this] {
    char asked[16] = {};
    [[maybe_unused]] const ssize_t n = read(master_, asked, sizeof asked);
    [[maybe_unused]] const ssize_t m = write(master_, "\x1b[5;7R", 6);
  });
  // The answer's 5;7 must be taken, and the earlier bytes must remain readable as Shift-F3.
  const Position position = ReadCursorPosition();
  EXPECT_EQ(position.row, 5);
  EXPECT_EQ(position.col, 7);
  Key key;
  EXPECT_EQ(ReadKey(key), KeyRead::kKey);
  EXPECT_EQ(key, Key::Named(KeyName::kF3, kShift));
}

}  // namespace
}  // namespace morv::platform
