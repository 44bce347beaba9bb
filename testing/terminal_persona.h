// SPDX-License-Identifier: MIT
// The terminal a test plays beyond what the emulator knows: the modes a
// program borrows from it and gives back, the answers about them, the
// kitty keyboard protocol, and a terminal that answers nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session_options.h"

namespace term_test {

/// The modes a program borrows from its terminal, as they stand.
struct BorrowedModes {
  /// xterm's Alt-as-ESC mode 1036 ("CSI ? 1036 h"/"l").
  bool alt_escape = false;
  /// DECAWM ("CSI ? 7 h"/"l").
  bool autowrap = true;
  /// DECSCUSR's parameter ("CSI Ps SP q"); libvterm starts with 1.
  int cursor_style = 1;
  bool operator==(const BorrowedModes&) const = default;
};

/// "alt_escape=1 autowrap=0 cursor_style=6", for failure messages.
std::string Describe(const BorrowedModes& modes);

/// Reads what the program writes and answers as the terminal that the
/// session's options describe.
class TerminalPersona {
 public:
  explicit TerminalPersona(const SessionOptions& options);

  /// What the emulator is to be fed before the program starts, so that it
  /// shows the modes as the user left them.
  std::string_view StartingModes() const;
  /// Takes what the program wrote and appends this terminal's own answers
  /// to `answers`, before what follows reaches the emulator.
  void Take(std::string_view bytes, std::string& answers);
  /// Whether an answer the emulator made is this terminal's to give.
  bool Gives(std::string_view emulator_answer) const;
  /// The borrowed modes as the start and the program's output left them.
  const BorrowedModes& Modes() const { return modes_; }
  /// The kitty keyboard flags in force (0 when none were pushed).
  int KittyFlags() const { return kitty_stack_.empty() ? 0 : kitty_stack_.back(); }

 private:
  void PlayKittyKeyboard(std::string_view bytes, std::string& answers);
  void TrackModes(std::string& answers);
  void TakeCsi(std::string_view body, char final, std::string& answers);
  void TakeDcs(std::string_view body, std::string& answers) const;

  bool kitty_keyboard_;
  bool silent_;
  bool changed_modes_;
  BorrowedModes modes_;
  std::string untracked_;  // output from a sequence that a read cut
  std::vector<int> kitty_stack_;
};

}  // namespace term_test
