// SPDX-License-Identifier: MIT
#include "keyboard.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "display.h"
#include "keydecoder.h"
#include "runtime/os/clock.h"
#include "runtime/os/process.h"
#include "runtime/os/terminal.h"

namespace morv::terminal {

using os::TheClock;
using os::TheProcess;
using os::TheTerminal;
using os::Woken;

namespace {

constexpr int kReplyTimeoutMs = 200;  // for a terminal's answer to a query
// How long the rest of a key's sequence may take to follow its ESC.
constexpr long long kSequenceTimeoutUs = 50000;

struct KeyboardState {
  std::string bytes;            // read from the terminal, not decoded yet
  std::deque<KeyEvent> events;  // decoded and passed on by the watch
  unsigned long presses = 0;    // every key press seen, for pauses
  unsigned long typed = 0;      // presses passed on that give a key to read
  KeyWatch watch = nullptr;
  bool asked = false;            // the terminal's answers are still to be taken
  size_t asked_at = 0;           // in bytes: where they can start
  long long asked_deadline = 0;  // when they are no longer waited for
  bool answers_late = false;     // the round trip ended before the answers came
  bool late_modes_new = false;   // answers that came late, not yet taken
  FoundModes late_modes;
};

KeyboardState g;

long long NowMicroseconds() { return TheClock().MonotonicMicroseconds(); }

// Reads what the terminal has; false when it is gone.
bool ReadSome() { return TheTerminal().ReadInput(g.bytes); }

// Shift, Ctrl, Alt and the lock keys alone change the keyboard's state; on
// the PC they put nothing into its queue.
bool GivesAKey(const KeyEvent& event) {
  const bool modifier = event.code >= kLeftShiftKey && event.code <= kLastModifierKey;
  const bool lock =
      event.code == kCapsLockKey || event.code == kNumLockKey || event.code == kScrollLockKey;
  return !modifier && !lock;
}

void Dispatch(const Decoded& decoded) {
  const KeyEvent event{decoded.key, decoded.action, decoded.code, decoded.held};
  const bool press = event.action == KeyAction::kPress;
  if (press) ++g.presses;
  if (g.watch != nullptr && !g.watch(event)) return;
  if (press && GivesAKey(event)) ++g.typed;
  g.events.push_back(event);
}

// Decodes the bytes that make whole keys; with `complete` (nothing more came
// in time) also what is left, so that a lone ESC is the Esc key.
FoundModes TakeModeReplies(size_t from_byte);
bool TakeReply(const char* prefix, std::string_view final, std::string& body, size_t from_byte);

// Answers that come after the round trip gave up on them (a slow link, a
// loaded machine) still tell the modes to give back; the DA1 answer that
// closes them ends the watch for them.
void TakeLateAnswers() {
  const FoundModes found = TakeModeReplies(0);
  if (found.alt_escape != ModeFound::kUnknown) g.late_modes.alt_escape = found.alt_escape;
  if (found.autowrap != ModeFound::kUnknown) g.late_modes.autowrap = found.autowrap;
  if (found.cursor_style >= 0) g.late_modes.cursor_style = found.cursor_style;
  g.late_modes_new = g.late_modes_new || found.alt_escape != ModeFound::kUnknown ||
                     found.autowrap != ModeFound::kUnknown || found.cursor_style >= 0;
  std::string body;
  if (TakeReply("?", "c", body, 0)) g.answers_late = false;
}

void DecodeBytes(bool complete) {
  if (g.answers_late) TakeLateAnswers();
  // Only a byte beyond ASCII needs the locale's character set.
  const bool utf8 = std::any_of(g.bytes.begin(), g.bytes.end(),
                                [](char c) { return static_cast<uint8_t>(c) >= 0x80; }) &&
                    TheProcess().LocaleIsUtf8();
  const KeyStrings& keys = TerminalKeys();
  // Taken off the front once, however many keys came: a paste is long.
  const std::string_view bytes = g.bytes;
  size_t at = 0;
  while (at < bytes.size()) {
    const Decoded decoded = DecodeKey(bytes.substr(at), complete, utf8, keys);
    if (decoded.status == Decoded::kNeedMore) break;
    at += decoded.consumed;
    if (decoded.status == Decoded::kKey) Dispatch(decoded);
  }
  g.bytes.erase(0, at);
}

// Waits for input up to the deadline and decodes it; an unfinished sequence
// is given its short time to finish first.
Woken WaitAndDecode(long long deadline_us) {
  // What was read already (keys that came with the terminal's answers) is
  // decoded first: only a sequence still unfinished waits for its rest.
  if (!g.bytes.empty()) {
    const size_t before = g.bytes.size();
    DecodeBytes(false);
    if (g.bytes.size() != before) return Woken::kInput;
  }
  const bool unfinished = !g.bytes.empty();
  long long until = deadline_us;
  if (unfinished) {
    const long long sequence_end = NowMicroseconds() + kSequenceTimeoutUs;
    until = deadline_us < 0 ? sequence_end : std::min(deadline_us, sequence_end);
  }
  const Woken ready = TheTerminal().WaitForInput(until);
  if (ready == Woken::kInput) {
    if (!ReadSome()) return Woken::kGone;
    DecodeBytes(false);
  } else if (ready == Woken::kTimeUp && unfinished && until != deadline_us) {
    DecodeBytes(true);
    return Woken::kInput;
  }
  return ready;
}

// Finds "ESC [ <prefix> digits-and-semicolons <final>" in the bytes read,
// takes it out and gives its body.
bool TakeReply(const char* prefix, std::string_view final, std::string& body,
               size_t from_byte = 0) {
  const std::string start = std::string("\x1b[") + prefix;
  for (size_t at = g.bytes.find(start, from_byte); at != std::string::npos;
       at = g.bytes.find(start, at + 1)) {
    const size_t from = at + start.size();
    const size_t end = g.bytes.find_first_not_of("0123456789;", from);
    if (end != std::string::npos && g.bytes.compare(end, final.size(), final) == 0) {
      body = g.bytes.substr(from, end - from);
      g.bytes.erase(at, end + final.size() - at);
      return true;
    }
  }
  return false;
}

// Finds a DECRQSS answer "DCS Ps $ r <body> ST" (Ps 1 valid, 0 not) in the
// bytes read, takes it out and gives its body, empty for Ps 0. A DCS is no
// key, so it needs a search of its own.
bool TakeStatusReply(std::string& body, size_t from_byte) {
  for (size_t at = g.bytes.find("\x1bP", from_byte); at != std::string::npos;
       at = g.bytes.find("\x1bP", at + 1)) {
    const char valid = at + 2 < g.bytes.size() ? g.bytes[at + 2] : '\0';
    if ((valid != '0' && valid != '1') || g.bytes.compare(at + 3, 2, "$r") != 0) continue;
    const size_t end = g.bytes.find("\x1b\\", at + 5);  // ST
    if (end == std::string::npos) return false;
    body = valid == '1' ? g.bytes.substr(at + 5, end - at - 5) : "";
    g.bytes.erase(at, end + 2 - at);
    return true;
  }
  return false;
}

// DECRPM's state: 1 set, 2 reset; 0 (not recognised) and the rest say nothing.
ModeFound ModeFromReport(int state) {
  if (state == 1) return ModeFound::kSet;
  if (state == 2) return ModeFound::kReset;
  return ModeFound::kUnknown;
}

// Takes the answers to the mode queries out of the bytes read.
FoundModes TakeModeReplies(size_t from_byte) {
  FoundModes found;
  std::string body;
  while (TakeReply("?", "$y", body, from_byte)) {  // DECRPM: mode ; state
    const size_t semicolon = body.find(';');
    if (semicolon == std::string::npos) continue;
    const int mode = std::atoi(body.c_str());
    const ModeFound state = ModeFromReport(std::atoi(body.c_str() + semicolon + 1));
    if (mode == 1036) found.alt_escape = state;
    if (mode == 7) found.autowrap = state;
  }
  while (TakeStatusReply(body, from_byte)) {
    // The cursor style is "Ps SP q", Ps one of DECSCUSR's 0-6.
    if (body.size() == 3 && body[0] >= '0' && body[0] <= '6' && body.compare(1, 2, " q") == 0) {
      found.cursor_style = body[0] - '0';
    }
  }
  return found;
}

// Reads what the terminal has sent so far, without waiting.
void ReadWhatIsThere() {
  if (!TheTerminal().HasTerminal()) return;
  // The terminal is read without waiting, so this never waits either; and
  // a signal waiting to be seen to does not keep what is there unread.
  for (size_t before = g.bytes.size() + 1; g.bytes.size() != before;) {
    before = g.bytes.size();
    if (!ReadSome()) return;
  }
}

// Takes in what the terminal has sent, and lets a sequence still coming in
// (a lone ESC) finish as one key.
void TakeInTypeAhead() {
  CollectTypeAhead();
  if (!g.bytes.empty()) WaitAndDecode(NowMicroseconds() + kSequenceTimeoutUs);
  if (!g.bytes.empty()) DecodeBytes(true);
}

// Waits until `count`, one of the press counts, passes `before`; otherwise
// it ends as WaitForKeyPressAfter says.
PressWait WaitForCountAbove(const unsigned long& count, unsigned long before, long long deadline) {
  for (;;) {
    if (count != before) return PressWait::kPressed;
    const Woken ready = WaitAndDecode(deadline);
    if (count != before) return PressWait::kPressed;
    if (ready == Woken::kSignal) return PressWait::kInterrupted;
    // The time is up, even with a key's sequence half in.
    if (ready == Woken::kTimeUp && deadline >= 0 && NowMicroseconds() >= deadline) {
      return PressWait::kTimeUp;
    }
    if (ready == Woken::kGone) {
      // The terminal is gone: a timed pause still runs its time.
      if (deadline >= 0) WaitBriefly(static_cast<int>((deadline - NowMicroseconds() + 999) / 1000));
      return PressWait::kTimeUp;
    }
  }
}

}  // namespace

void StartKeyboardWatch(void (*on_input)(), KeyWatch watch) {
  g.watch = watch;
  // Each arrival of input is told at once, as the keyboard interrupt did.
  TheTerminal().WatchInput(on_input);
}

void StopKeyboardWatch() { TheTerminal().UnwatchInput(); }

void AskTerminal() {
  if (!TheTerminal().HasTerminal()) return;
  // Only what comes after the questions can be their answers.
  ReadWhatIsThere();
  g.asked_at = g.bytes.size();
  g.asked = true;
  ModesAskedNow();
  // The questions, then DA1, which every terminal answers: the other
  // answers come first where the terminal knows them. The Linux console
  // knows no DECRQM or DECRQSS, and older ones print what they do not know.
  std::string questions = "\x1b[?u";  // kitty keyboard protocol: its flags
  if (!TerminalIsLinuxConsole()) {
    questions += "\x1b[?1036$p";     // DECRQM: Alt as an ESC prefix
    questions += "\x1b[?7$p";        // DECRQM: autowrap
    questions += "\x1bP$q q\x1b\\";  // DECRQSS: the cursor style (DECSCUSR)
  }
  questions += "\x1b[c";  // DA1
  TheTerminal().WriteTerminal(questions);
  g.asked_deadline = NowMicroseconds() + kReplyTimeoutMs * 1000LL;
}

TerminalAnswers TakeTerminalAnswers() {
  TerminalAnswers answers;
  if (!g.asked) return answers;
  g.asked = false;
  std::string body;
  for (;;) {
    if (TakeReply("?", "u", body, g.asked_at)) answers.full_key_reports = true;
    if (TakeReply("?", "c", body, g.asked_at)) break;
    const Woken ready = TheTerminal().WaitForInput(g.asked_deadline);
    if (ready != Woken::kInput || !ReadSome()) {
      g.answers_late = true;
      break;
    }
  }
  answers.modes = TakeModeReplies(g.asked_at);
  return answers;
}

bool TakeLateModes(FoundModes& modes) {
  if (!g.late_modes_new) return false;
  g.late_modes_new = false;
  modes = g.late_modes;
  return true;
}

void CollectTypeAhead() {
  if (!TheTerminal().InForeground()) return;
  ReadWhatIsThere();
  DecodeBytes(false);
}

KeyRead ReadKey(Key& key) {
  if (!TheTerminal().HasTerminal()) return KeyRead::kGone;
  for (;;) {
    while (!g.events.empty()) {
      const KeyEvent event = g.events.front();
      g.events.pop_front();
      if (event.action == KeyAction::kRelease) continue;
      key = event.key;
      return KeyRead::kKey;
    }
    const Woken ready = WaitAndDecode(-1);
    if (ready == Woken::kGone) return KeyRead::kGone;
    if (ready == Woken::kSignal) return KeyRead::kNone;
    if (g.events.empty() && g.bytes.empty()) return KeyRead::kNone;
  }
}

bool KeyWaiting() {
  return std::any_of(g.events.begin(), g.events.end(),
                     [](const KeyEvent& event) { return event.action != KeyAction::kRelease; });
}

unsigned long KeyPressesSoFar() {
  TakeInTypeAhead();
  return g.presses;
}

PressWait WaitForKeyPressAfter(unsigned long mark, long long deadline) {
  return WaitForCountAbove(g.presses, mark, deadline);
}

bool WaitForKeyEvent() {
  if (!TheTerminal().HasTerminal()) return false;
  return WaitAndDecode(-1) != Woken::kGone;
}

void DiscardTypeAhead() {
  g.bytes.clear();
  g.events.clear();
  TheTerminal().DiscardInput();
}

void WaitBriefly(int milliseconds) {
  TheClock().SleepUntil(NowMicroseconds() + milliseconds * 1000LL);
}

bool TakeNextKeyPress() {
  if (!TheTerminal().HasTerminal()) return true;
  TakeInTypeAhead();
  const PressWait wait = WaitForCountAbove(g.typed, g.typed, -1);
  if (wait == PressWait::kInterrupted) return false;
  g.bytes.clear();
  g.events.clear();
  return true;
}

Position ReadCursorPosition() {
  Position position{1, 1};
  if (!TheTerminal().HasTerminal()) return position;
  // Only what comes after the question can be its answer: a Shift-F3 typed
  // before has the same shape.
  ReadWhatIsThere();
  const size_t asked_at = g.bytes.size();
  TheTerminal().WriteTerminal("\x1b[6n");  // DSR: report the cursor position
  const long long deadline = NowMicroseconds() + kReplyTimeoutMs * 1000LL;
  std::string body;
  for (;;) {
    if (TakeReply("", "R", body, asked_at)) {
      const size_t semicolon = body.find(';');
      if (semicolon == std::string::npos) return position;
      return {std::atoi(body.c_str()), std::atoi(body.c_str() + semicolon + 1)};
    }
    if (TheTerminal().WaitForInput(deadline) != Woken::kInput || !ReadSome()) return position;
  }
}

void ResetKeyboard() { g = KeyboardState{}; }

}  // namespace morv::terminal
