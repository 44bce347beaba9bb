// SPDX-License-Identifier: MIT
#include "emulator_screen.h"

#include <vterm.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace term_test {

namespace {

// Encodes one code point as UTF-8, taking one to four bytes by its size; U+00E9 (below 0x800)
// becomes 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Gives the text the Cell struct promises: "" for the right half of a wide character, " " for a
// cell never written, otherwise the UTF-8 of the base character followed by its combining
// characters.
std::string CellText(const VTermScreenCell& cell) {
  // libvterm marks the right half of a wide character with -1.
  if (cell.chars[0] == static_cast<uint32_t>(-1)) return "";
  if (cell.chars[0] == 0) return " ";
  std::string text;
  // The chars array ends at the first 0 or after VTERM_MAX_CHARS_PER_CELL entries, whichever comes
  // first.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(text, cell.chars[i]);
  }
  return text;
}

// 0.1.4 keeps default colours as RGB with a flag; only the flag tells them
// apart from an explicit colour of the same value.
int ColorIndex(const VTermColor& color, bool is_default) {
  if (is_default) return kDefaultColor;
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return kDirectColor;
}

}  // namespace

// Static functions libvterm calls with the EmulatorScreen as its user pointer; as a friend they
// can set the private answer_ and cursor_visible_.
struct EmulatorCallbacks {
  static void Output(const char* bytes, size_t len, void* user) {
    static_cast<EmulatorScreen*>(user)->answer_(std::string_view(bytes, len));
  }
  // Only cursor visibility is kept; every property, kept or not, returns 1.
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<EmulatorScreen*>(user)->cursor_visible_ = value->boolean;
    }
    return 1;
  }
  static const VTermScreenCallbacks* Screen() {
    // Built once on first use and shared by every screen; the empty initializer leaves every other
    // callback null.
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &SetTermProp;
      return c;
    }();
    return &callbacks;
  }
};

void EmulatorScreen::VTermDeleter::operator()(VTerm* vt) const { vterm_free(vt); }

EmulatorScreen::EmulatorScreen(int rows, int cols, std::function<void(std::string_view)> answer)
    : rows_(rows), cols_(cols), answer_(std::move(answer)) {
  // Rows and columns must lie in 1..USHRT_MAX; the check comes before vterm_new, so a bad size
  // creates no emulator.
  if (rows_ <= 0 || cols_ <= 0 || rows_ > USHRT_MAX || cols_ > USHRT_MAX) {
    throw std::invalid_argument("bad terminal size");
  }
  vt_.reset(vterm_new(rows_, cols_));
  vterm_set_utf8(vt_.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt_.get());
  // Both this call and the output callback below pass `this` to libvterm, which is why the header
  // forbids copying.
  vterm_screen_set_callbacks(screen, EmulatorCallbacks::Screen(), this);
  vterm_screen_enable_altscreen(screen, 1);
  // Without this reset 0.1.4 crashes on the first input.
  vterm_screen_reset(screen, 1);
  vterm_output_set_callback(vt_.get(), &EmulatorCallbacks::Output, this);
}

EmulatorScreen::~EmulatorScreen() = default;

void EmulatorScreen::Feed(std::string_view bytes) {
  vterm_input_write(vt_.get(), bytes.data(), bytes.size());
}

void EmulatorScreen::Resize(int rows, int cols) {
  vterm_set_size(vt_.get(), rows, cols);
  rows_ = rows;
  cols_ = cols;
}

// Joins every cell's text, so a wide character's right half adds nothing and the string does not
// line up column by column.
std::string EmulatorScreen::RowText(int row) const {
  CheckPosition(row, 1);
  std::string text;
  for (int col = 1; col <= cols_; ++col) text += CellAt(row, col).text;
  return text;
}

std::string EmulatorScreen::ScreenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    std::string line = RowText(row);
    // For a row of only blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // row is erased; "ab  " becomes "ab".
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    // No newline follows the last row, so 3 rows give two '\n'.
    if (row < rows_) text += '\n';
  }
  return text;
}

Cell EmulatorScreen::CellAt(int row, int col) const {
  CheckPosition(row, col);
  VTermScreenCell cell;
  // libvterm positions are 0-based, so row 1, column 1 is VTermPos{0, 0}.
  vterm_screen_get_cell(vterm_obtain_screen(vt_.get()), VTermPos{row - 1, col - 1}, &cell);
  Cell result;
  result.text = CellText(cell);
  result.fg = ColorIndex(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  result.bg = ColorIndex(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  result.blink = cell.attrs.blink != 0;
  result.bold = cell.attrs.bold != 0;
  result.reverse = cell.attrs.reverse != 0;
  return result;
}

int EmulatorScreen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
  // libvterm's 0-based cursor row becomes the 1-based row the rest of the class uses.
  return pos.row + 1;
}

int EmulatorScreen::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
  return pos.col + 1;
}

void EmulatorScreen::CheckPosition(int row, int col) const {
  if (row < 1 || row > rows_ || col < 1 || col > cols_) {
    // The message names the rejected position, for example "screen position 0,5".
    throw std::out_of_range("screen position " + std::to_string(row) + "," + std::to_string(col));
  }
}

}  // namespace term_test
