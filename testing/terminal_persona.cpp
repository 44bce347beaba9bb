// SPDX-License-Identifier: MIT
#include "terminal_persona.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace term_test {

// std::to_string of a bool gives "1" or "0", so the default modes read "alt_escape=0 autowrap=1
// cursor_style=1".
std::string Describe(const BorrowedModes& modes) {
  return "alt_escape=" + std::to_string(modes.alt_escape) +
         " autowrap=" + std::to_string(modes.autowrap) +
         " cursor_style=" + std::to_string(modes.cursor_style);
}

TerminalPersona::TerminalPersona(const SessionOptions& options)
    : kitty_keyboard_(options.kitty_keyboard),
      silent_(options.silent),
      changed_modes_(options.changed_modes) {
  // These values match what StartingModes feeds the emulator (autowrap off, cursor style 6), plus
  // mode 1036 on, which only this object tracks.
  if (changed_modes_) modes_ = {true, false, 6};
}

std::string_view TerminalPersona::StartingModes() const {
  // Mode 1036 is set only in modes_ by the constructor, because the emulator would ignore it.
  return changed_modes_ ? "\x1b[?7l\x1b[6 q" : "";  // 1036 is not libvterm's
}

bool TerminalPersona::Gives(std::string_view emulator_answer) const {
  // A silent persona withholds every emulator answer. With changed modes, DECRQM answers for 1036
  // and 7 and any DCS answer are withheld, because TakeCsi and TakeDcs give those from modes_.
  if (silent_) return false;
  // libvterm answers these from its own state, which knows no mode 1036:
  // the persona answers them itself.
  return !(changed_modes_ &&
           (emulator_answer.starts_with("\x1b[?1036;") || emulator_answer.starts_with("\x1b[?7;") ||
            emulator_answer.starts_with("\x1bP")));
}

// The kitty scan sees only this read's bytes. Mode tracking works on untracked_, which still holds
// the tail of a sequence cut by the previous read.
void TerminalPersona::Take(std::string_view bytes, std::string& answers) {
  if (kitty_keyboard_) PlayKittyKeyboard(bytes, answers);
  untracked_.append(bytes);
  TrackModes(answers);
}

// Follows the mode changes in the output, and answers the queries about
// them before what follows (DA1 among it) reaches the emulator.
void TerminalPersona::TrackModes(std::string& answers) {
  const std::string& out = untracked_;
  // Everything before tracked_to is consumed. An incomplete sequence leaves tracked_to at its ESC,
  // so it stays in untracked_ until the next Take completes it.
  size_t tracked_to = 0;
  for (;;) {
    const size_t at = out.find('\x1b', tracked_to);
    // A lone ESC as the last byte is kept, since the byte that follows decides its kind.
    if (at == std::string::npos || at + 1 >= out.size()) {
      tracked_to = at == std::string::npos ? out.size() : at;
      break;
    }
    if (out[at + 1] == '[') {
      size_t end = at + 2;  // parameters and intermediates: 0x20-0x3F
      while (end < out.size() && out[end] >= 0x20 && out[end] <= 0x3F) ++end;
      // Example: "ab\x1b[?7" stops here with tracked_to 2, and "\x1b[?7" waits for its final byte.
      if (end == out.size()) {
        tracked_to = at;
        break;
      }
      TakeCsi(std::string_view(out).substr(at + 2, end - at - 2), out[end], answers);
      tracked_to = end + 1;
    } else if (out[at + 1] == 'P') {
      // A DCS ends at ST (ESC backslash), so its body can span reads.
      const size_t st = out.find("\x1b\\", at + 2);
      if (st == std::string::npos) {
        tracked_to = at;
        break;
      }
      TakeDcs(std::string_view(out).substr(at + 2, st - at - 2), answers);
      tracked_to = st + 2;
    } else {
      // Any other escape is stepped over by its ESC byte alone.
      tracked_to = at + 1;
    }
  }
  untracked_.erase(0, tracked_to);
}

void TerminalPersona::TakeCsi(std::string_view body, char final, std::string& answers) {
  const bool dec_private = body.starts_with('?');
  if (dec_private && (final == 'h' || final == 'l') &&
      body.find_first_not_of("0123456789;", 1) == std::string_view::npos) {
    std::istringstream modes{std::string(body.substr(1))};
    for (std::string mode; std::getline(modes, mode, ';');) {
      if (mode == "1036") modes_.alt_escape = final == 'h';
      if (mode == "7") modes_.autowrap = final == 'h';
    }
  } else if (final == 'q' && body.ends_with(' ')) {  // DECSCUSR
    // atoi reads the leading number of "6 " as 6; an empty parameter gives 0.
    modes_.cursor_style = std::atoi(std::string(body).c_str());
  } else if (changed_modes_ && dec_private && final == 'p' && body.ends_with('$')) {  // DECRQM
    const int mode = std::atoi(std::string(body.substr(1)).c_str());
    const bool set = mode == 1036 ? modes_.alt_escape : modes_.autowrap;
    const int state = mode == 1036 || mode == 7 ? (set ? 1 : 2) : 0;
    answers += "\x1b[?" + std::to_string(mode) + ";" + std::to_string(state) + "$y";
  }
}

void TerminalPersona::TakeDcs(std::string_view body, std::string& answers) const {
  // With cursor style 6 the answer is "\x1bP1$r6 q\x1b\\".
  if (changed_modes_ && body == "$q q") {  // DECRQSS for the cursor style
    answers += "\x1bP1$r" + std::to_string(modes_.cursor_style) + " q\x1b\\";
  }
}

// The protocol's query is answered before what follows it (a DA1 query
// among them) reaches the emulator, as a terminal that knows it would.
void TerminalPersona::PlayKittyKeyboard(std::string_view bytes, std::string& answers) {
  for (size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 2)) {
    const std::string_view rest = bytes.substr(at + 2);
    const size_t end = rest.find_first_not_of("0123456789;<>=?");
    // The body must be non-empty, made only of the allowed characters, and end in 'u'. Anything
    // else is skipped.
    if (end == std::string_view::npos || rest[end] != 'u' || end == 0) continue;
    const std::string_view body = rest.substr(0, end);
    // The number follows the first character: ">5u" pushes 5, and "?u" has none, so 0.
    const int number = body.size() > 1 ? std::atoi(std::string(body.substr(1)).c_str()) : 0;
    if (body == "?") {
      answers += "\x1b[?" + std::to_string(KittyFlags()) + "u";
    } else if (body[0] == '>') {
      kitty_stack_.push_back(number);
    } else if (body[0] == '<') {
      // "<u" pops one entry and "<3u" pops three. Popping stops at an empty stack.
      for (int i = 0; i < std::max(number, 1) && !kitty_stack_.empty(); ++i)
        kitty_stack_.pop_back();
    }
  }
}

}  // namespace term_test
