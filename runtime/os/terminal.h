// SPDX-License-Identifier: MIT
// The terminal as the run-time sees it: standard input's when it is one,
// else the controlling one; its mode, its size, what is written to it and
// its input, the key source. It reports system facts; what they mean to a
// program is decided above it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "role.h"

namespace morv::os {

/// What the terminal description says, as far as drawing cares.
struct TerminalFacts {
  bool found = false;       ///< The terminal has a description.
  bool bce = false;         ///< Erases paint in the current background.
  int colours = -1;         ///< -1: not said.
  std::string shape_reset;  ///< The sequence that gives the terminal's own cursor shape back.
  std::string keypad_on;    ///< smkx: the keys send the strings below from then on.
  std::string keypad_off;   ///< rmkx: the keys' usual mode again.
  /// What the terminal's keys send, by terminfo's short name ("kdch1"):
  /// the key capabilities whose strings start with ESC.
  std::vector<std::pair<std::string, std::string>> key_strings;
};

/// How a wait ended.
enum class Woken {
  kInput,   ///< The terminal has input.
  kSignal,  ///< A signal asks for the main flow (a termination among them).
  kTimeUp,  ///< The deadline passed.
  kGone,    ///< The terminal hung up, or there is none to wait on.
};

/// The terminal and the keys typed on it.
class Terminal {
 public:
  virtual ~Terminal() = default;

  /// 0, or the errno (without one the program is headless).
  virtual int OpenTerminal() = 0;
  /// Whether a terminal was opened.
  virtual bool HasTerminal() = 0;
  /// Whether standard input (0) or output (1) is that terminal.
  virtual bool StreamIsTerminal(int stream) = 0;
  /// Always, on a terminal that is not the session's: job control is its session's.
  virtual bool InForeground() = 0;
  /// In the background, lets job control stop the process until it is in
  /// the foreground; whether it is now (never when the group is orphaned).
  virtual bool AwaitForeground() = 0;
  /// Raw mode: no echo, no line editing, no signal keys, no output
  /// processing. The mode found the first time is the one given back.
  virtual void EnterRawMode() = 0;
  /// Puts the found mode back; idempotent.
  virtual void RestoreTerminalMode() = 0;
  /// Writes every byte, waiting for room until a termination signal ends it.
  virtual void WriteTerminal(std::string_view bytes) = 0;
  /// The terminal's size, where it tells it.
  virtual bool TerminalSize(int& rows, int& cols) = 0;
  /// What the terminal's description says.
  virtual TerminalFacts DescribeTerminal() = 0;

  /// Waits for input up to the monotonic deadline (-1: none). Not in the
  /// background: its input is the foreground job's.
  virtual Woken WaitForInput(long long deadline) = 0;
  /// Appends what the terminal has, without waiting; false when it is gone.
  virtual bool ReadInput(std::string& into) = 0;
  /// Throws away what was typed and not read.
  virtual void DiscardInput() = 0;
  /// Has `on_input` (async-signal-safe) called on each arrival of input.
  virtual void WatchInput(void (*on_input)()) = 0;
  /// Stops the calls that WatchInput asked for.
  virtual void UnwatchInput() = 0;
};

template <>
Terminal& Real<Terminal>();
/// The terminal in use.
inline Terminal& TheTerminal() { return InUse<Terminal>(); }

}  // namespace morv::os
