// SPDX-License-Identifier: MIT
#include "consolesink.h"

#include <algorithm>
#include <utility>

namespace morv::terminal {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBell = '\a';
constexpr char kBackspace = '\b';
constexpr char kCancel = '\x18';      // CAN: abandons a sequence
constexpr char kSubstitute = '\x1a';  // SUB: likewise
constexpr char32_t kReplacement = 0xFFFD;
// In the PC attribute byte, bit 7 is blink and bit 3 is the bright foreground; bits 4-6 are the
// background and bits 0-2 the foreground.
constexpr int kBlink = 0x80;
constexpr int kBright = 0x08;

// The answers this terminal gives.
constexpr const char* kDeviceAttributes = "\x1b[?62;22c";  // a VT220 with colour

// ANSI colour numbers and the PC's differ by bits 0 and 2; the swap is its own inverse.
int PcColour(int ansi) { return (ansi & 1) << 2 | (ansi & 2) | (ansi & 4) >> 2; }

// The DEC private modes this terminal reports, with their state.
enum class ModeState : int { kUnknown = 0, kSet = 1, kReset = 2 };

// Splits CSI parameters at ';'; an empty parameter is -1, and values stop growing at 9999.
// Example: "5;;9" gives {5, -1, 9}; "" gives {-1}.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers;
  int value = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      value = std::min(value, 9999);
    } else if (c == ';') {
      numbers.push_back(value);
      value = -1;
    } else if (c == ':') {
      continue;  // a sub-parameter: not used here
    }
  }
  numbers.push_back(value);
  return numbers;
}

// A missing or empty parameter takes `fallback`; e.g. "\x1b[H" has none and goes to row 1, column
// 1.
int Number(const std::vector<int>& numbers, size_t index, int fallback) {
  return index < numbers.size() && numbers[index] >= 0 ? numbers[index] : fallback;
}

// The length of a UTF-8 sequence from its first byte; 0 for a stray byte.
size_t Utf8Length(unsigned char first) {
  // C0, C1 and F5-FF are never valid first bytes, and 80-BF only continue a sequence, so all of
  // them give 0.
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

char32_t DecodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  // The lead byte keeps 7 minus the length of its bits: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. Example: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
  char32_t code = bytes.size() == 1 ? lead : lead & (0x7F >> bytes.size());
  for (size_t i = 1; i < bytes.size(); ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    // A byte that does not continue the sequence turns the whole sequence into U+FFFD; that byte
    // is consumed, not read again.
    if ((next & 0xC0) != 0x80) return kReplacement;
    code = code << 6 | (next & 0x3F);
  }
  return code;
}

}  // namespace

ConsoleSink::ConsoleSink(uint16_t found_attr) : found_attr_(found_attr), attr_(found_attr) {
  // The image starts blank in the console's colours as found.
  cells_.fill(ConsoleCell{u' ', found_attr});
}

void ConsoleSink::Write(std::string_view bytes) {
  for (char c : bytes) {
    // CAN or SUB abandon any sequence and any partly read character in every state, and are not
    // shown themselves.
    if (c == kCancel || c == kSubstitute) {
      state_ = State::kText;
      utf8_.clear();
      continue;
    }
    switch (state_) {
      case State::kText:
        Text(c);
        break;
      case State::kEscape:
        // ESC followed by anything but '[' or 'P' consumes that byte and returns to text.
        state_ = c == '[' ? State::kCsi : c == 'P' ? State::kDcs : State::kText;
        sequence_.clear();
        break;
      case State::kCsi:
        // An ESC inside a CSI drops the unfinished sequence and starts a new one.
        if (c == kEsc) {
          state_ = State::kEscape;
        } else if (c >= 0x40 && c <= 0x7E) {
          Csi(c);
          state_ = State::kText;
        } else {
          sequence_ += c;
        }
        break;
      case State::kDcs:
        if (c == kEsc) {
          state_ = State::kDcsEscape;
        } else {
          sequence_ += c;
        }
        break;
      case State::kDcsEscape:
        // A DCS ends only at ESC '\'; any other ESC is kept in the body together with the byte
        // after it.
        if (c == '\\') {
          Dcs();
          state_ = State::kText;
        } else {
          sequence_ += kEsc;
          sequence_ += c;
          state_ = State::kDcs;
        }
        break;
    }
  }
}

void ConsoleSink::SyncCursor(int row, int col) {
  // The position is clamped to the screen, and a pending wrap is dropped because the cursor no
  // longer stands where the last character was written.
  row_ = std::clamp(row, 0, kScreenRows - 1);
  col_ = std::clamp(col, 0, kScreenCols - 1);
  wrap_pending_ = false;
}

void ConsoleSink::SetRow(int row, const std::vector<ConsoleCell>& cells) {
  // Up to 80 cells are copied; the row is not marked changed, so TakeChangedRows does not report
  // it.
  for (int col = 0; col < kScreenCols && col < static_cast<int>(cells.size()); ++col) {
    cells_[Index(row, col)] = cells[static_cast<size_t>(col)];
  }
}

std::vector<int> ConsoleSink::TakeChangedRows() {
  std::vector<int> rows;
  for (int row = 0; row < kScreenRows; ++row) {
    if (changed_[static_cast<size_t>(row)]) rows.push_back(row);
  }
  changed_.fill(false);
  return rows;
}

std::string ConsoleSink::TakeAnswers() { return std::exchange(answers_, {}); }

int ConsoleSink::TakeBells() { return std::exchange(bells_, 0); }

void ConsoleSink::Text(char c) {
  // Once a byte of 0x80 or more starts a character, every following byte, even ASCII or ESC, is
  // taken into it until it is complete or found invalid.
  if (!utf8_.empty() || static_cast<unsigned char>(c) >= 0x80) {
    utf8_ += c;
    const size_t length = Utf8Length(static_cast<unsigned char>(utf8_[0]));
    if (length == 0) {
      utf8_.clear();
      Put(kReplacement);
    } else if (utf8_.size() == length) {
      Put(DecodeUtf8(utf8_));
      utf8_.clear();
    }
    return;
  }
  switch (c) {
    case kEsc:
      state_ = State::kEscape;
      return;
    case kBell:
      ++bells_;
      return;
    case '\r':
      col_ = 0;
      wrap_pending_ = false;
      return;
    case '\n':
      LineFeed();
      return;
    case kBackspace:
      col_ = std::max(col_ - 1, 0);
      wrap_pending_ = false;
      return;
    default:
      // Other control bytes and DEL are dropped.
      if (static_cast<unsigned char>(c) >= ' ' && c != '\x7f') Put(static_cast<char32_t>(c));
  }
}

void ConsoleSink::Put(char32_t code_point) {
  // The wrap deferred at the last column happens only now, when another character comes, and may
  // scroll the region.
  if (wrap_pending_) {
    col_ = 0;
    LineFeed();
  }
  // The screen buffer holds one UTF-16 unit a cell; nothing drawn needs more.
  const char16_t unit = code_point > 0xFFFF ? u'?' : static_cast<char16_t>(code_point);
  cells_[Index(row_, col_)] = ConsoleCell{unit, attr_};
  Touch(row_);
  if (col_ < kScreenCols - 1) {
    ++col_;
  } else {
    // At the last column the cursor stays put; with autowrap off the next character overwrites
    // that column.
    wrap_pending_ = autowrap_;
  }
}

void ConsoleSink::LineFeed() {
  wrap_pending_ = false;
  // Only a line feed on the region's bottom row scrolls; elsewhere the cursor moves down, stopping
  // at the screen's last row, so rows below the region never scroll.
  if (row_ != bottom_) {
    row_ = std::min(row_ + 1, kScreenRows - 1);
    return;
  }
  // Each row of the region takes the one below it, and the bottom row is blanked in the current
  // colours.
  for (int row = top_; row < bottom_; ++row) {
    std::copy_n(&cells_[Index(row + 1, 0)], kScreenCols, &cells_[Index(row, 0)]);
    Touch(row);
  }
  EraseRows(bottom_, bottom_);
}

void ConsoleSink::EraseRows(int first, int last) {
  for (int row = first; row <= last; ++row) {
    // Blanks take the current attribute, so an erase shows the current background.
    std::fill_n(&cells_[Index(row, 0)], kScreenCols, ConsoleCell{u' ', attr_});
    Touch(row);
  }
}

void ConsoleSink::Touch(int row) { changed_[static_cast<size_t>(row)] = true; }

void ConsoleSink::Csi(char final) {
  std::string_view text = sequence_;
  // A private marker is one of '<', '=', '>' or '?' as the first byte.
  const char marker = !text.empty() && text[0] >= '<' && text[0] <= '?' ? text[0] : '\0';
  if (marker != '\0') text.remove_prefix(1);
  std::string_view intermediates;
  const size_t end = text.find_last_not_of(" !\"#$%&'()*+,-./");
  // Intermediates are the trailing bytes 0x20-0x2F. Example: "0 " before 'q' gives intermediates "
  // " and the number 0.
  intermediates = text.substr(end == std::string_view::npos ? 0 : end + 1);
  const std::vector<int> numbers = Numbers(text.substr(0, text.size() - intermediates.size()));
  const int first = Number(numbers, 0, -1);

  if (marker == '?' && (final == 'h' || final == 'l')) {
    for (int mode : numbers) PrivateMode(mode, final == 'h');
    return;
  }
  if (marker == '?' && final == 'p' && intermediates == "$") {  // DECRQM
    ModeState state = ModeState::kUnknown;
    // The answer gives state 1 for set, 2 for reset and 0 for any other mode, e.g. 2004.
    if (first == 7) state = autowrap_ ? ModeState::kSet : ModeState::kReset;
    if (first == 25) state = cursor_visible_ ? ModeState::kSet : ModeState::kReset;
    if (first == 1036) state = alt_escape_ ? ModeState::kSet : ModeState::kReset;
    answers_ +=
        "\x1b[?" + std::to_string(first) + ';' + std::to_string(static_cast<int>(state)) + "$y";
    return;
  }
  // '>' pushes flags, '<' pops that many entries (at least one), '=' replaces the top entry
  // (pushing one on an empty stack), '?' asks for the flags in force.
  if (final == 'u') {  // the keyboard protocol: ask, push, pop, set
    if (marker == '?') answers_ += "\x1b[?" + std::to_string(KeyFlags()) + 'u';
    if (marker == '>') key_flags_.push_back(std::max(first, 0));
    if (marker == '<') {
      for (int n = std::max(first, 1); n > 0 && !key_flags_.empty(); --n) key_flags_.pop_back();
    }
    if (marker == '=') {
      if (key_flags_.empty()) key_flags_.push_back(0);
      key_flags_.back() = std::max(first, 0);
    }
    return;
  }
  if (marker != '\0') return;                  // anything else private is not this terminal's
  if (final == 'q' && intermediates == " ") {  // DECSCUSR
    shape_number_ = std::max(first, 0);
    // The number is kept for the style question: 0 is the shape as found, 1-2 block, 3 and up
    // underline.
    shape_ = shape_number_ == 0   ? CursorShape::kAsFound
             : shape_number_ <= 2 ? CursorShape::kBlock
                                  : CursorShape::kUnderline;
    return;
  }
  // Sequences with intermediates other than the cursor-style one are ignored.
  if (!intermediates.empty()) return;
  switch (final) {
    case 'H':
    case 'f':
      // Parameters are 1-based and clamped: "99;99" puts the cursor at 24, 79, reported back as
      // 25;80.
      row_ = std::clamp(Number(numbers, 0, 1), 1, kScreenRows) - 1;
      col_ = std::clamp(Number(numbers, 1, 1), 1, kScreenCols) - 1;
      wrap_pending_ = false;
      return;
    case 'J':
      // Only parameter 2 is acted on: the whole screen for 'J', the cursor's row for 'K'; the
      // cursor does not move.
      if (first == 2) EraseRows(0, kScreenRows - 1);
      return;
    case 'K':
      if (first == 2) EraseRows(row_, row_);
      return;
    case 'm':
      Sgr(numbers);
      return;
    case 'r':  // the scroll region; the cursor goes home
      top_ = std::clamp(Number(numbers, 0, 1), 1, kScreenRows) - 1;
      // The bottom is at least one row below the top, so a region has two rows or more; no
      // parameters give the whole screen.
      bottom_ = std::clamp(Number(numbers, 1, kScreenRows), top_ + 1, kScreenRows) - 1;
      row_ = 0;
      col_ = 0;
      wrap_pending_ = false;
      return;
    case 'c':
      // Only a device-attributes request with no parameter or 0 is answered.
      if (first <= 0) answers_ += kDeviceAttributes;
      return;
    case 'n':
      if (first == 6) {
        // The position report is 1-based: row 5, column 9 answers "\x1b[5;9R".
        answers_ += "\x1b[" + std::to_string(row_ + 1) + ';' + std::to_string(col_ + 1) + 'R';
      }
      return;
    default:
      return;
  }
}

void ConsoleSink::Sgr(const std::vector<int>& numbers) {
  for (int n : numbers) {
    // An absent parameter (-1) or 0 resets to the colours as found, so "\x1b[m" is a full reset.
    if (n <= 0) {
      attr_ = found_attr_;
    } else if (n == 5) {
      attr_ |= kBlink;
    } else if (n == 25) {
      attr_ &= ~kBlink & 0xFF;
    } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
      // Example: 31 gives PcColour(1) = 4, the PC's red; 91 adds the bright bit for 12.
      const int colour = PcColour(n % 10) | (n >= 90 ? kBright : 0);
      attr_ = static_cast<uint16_t>((attr_ & 0xF0) | colour);
    } else if (n >= 40 && n <= 47) {
      // Keeping 0x8F preserves blink and the foreground while bits 4-6 take the new background.
      attr_ = static_cast<uint16_t>((attr_ & 0x8F) | PcColour(n - 40) << 4);
    } else if (n == 39) {
      attr_ = static_cast<uint16_t>((attr_ & 0xF0) | (found_attr_ & 0x0F));
    } else if (n == 49) {
      attr_ = static_cast<uint16_t>((attr_ & 0x8F) | (found_attr_ & 0x70));
    }
  }
}

void ConsoleSink::PrivateMode(int mode, bool set) {
  if (mode == 7) autowrap_ = set;
  if (mode == 25) cursor_visible_ = set;
  if (mode == 1036) alt_escape_ = set;
  // Turning autowrap off cancels a pending wrap, so the next character overwrites the last column
  // instead of wrapping.
  if (mode == 7 && !set) wrap_pending_ = false;
}

void ConsoleSink::Dcs() {
  if (sequence_ == "$q q") {  // DECRQSS of the cursor style
    // A cursor-style request is answered with the stored DECSCUSR number; any other "$q" request
    // gets the "0$r" reply.
    answers_ += "\x1bP1$r" + std::to_string(shape_number_) + " q\x1b\\";
  } else if (sequence_.starts_with("$q")) {
    answers_ += "\x1bP0$r\x1b\\";
  }
}

}  // namespace morv::terminal
