// SPDX-License-Identifier: MIT
#include "lineinput.h"

#include <new>

#include "console.h"
#include "errors.h"
#include "frame.h"
#include "lineedit.h"
#include "runtime/os/process.h"
#include "runtime/os/terminal.h"
#include "runtime/terminal/display.h"
#include "runtime/terminal/keyboard.h"
#include "runtime/terminal/keys.h"
#include "session.h"

namespace morv {
namespace {

// Thrown by the error take-over hook while a line is converted.
struct ConversionError {
  int number;
};

bool IsLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

void WriteText(std::string_view text) {
  if (StdoutIsConsole()) {
    for (char c : text) EchoCharToPrinter(static_cast<uint8_t>(c));
  } else {
    WriteRedirectedText(text);
  }
}

void WriteLineEnd() {
  if (StdoutIsConsole()) {
    ConsoleLineEnd();
  } else {
    RedirectedLineEnd();
  }
}

// Standard output is the terminal, but not the screen: the terminal cannot
// draw. The typing then shows there as plain text, behind the prompt.
bool EchoesOnStdout() {
  return StdinIsConsole() && !StdoutIsConsole() && os::TheTerminal().StreamIsTerminal(1);
}

// The next key: from the terminal, or a byte of redirected standard input
// taken as the key with that code.
Key NextKey() {
  while (!StdinIsConsole()) {
    if (!os::TheProcess().StdinHasInput()) FlushConsole();  // the screen is up before a wait
    const int byte = os::TheProcess().ReadStdinByte();
    if (byte >= 0) return Key::Char(static_cast<uint8_t>(byte));
    ServiceRequests();  // a termination signal ends the program here
    if (byte == os::kStdinEnded) RaiseError(kInputPastEndOfFile);
  }
  Key key;
  for (;;) {
    if (EchoesOnStdout()) FlushConsole();  // the prompt and the echo are out before a wait
    WaitingForKey(InsertMode());
    switch (terminal::ReadKey(key)) {
      case terminal::KeyRead::kKey:
        return key;
      case terminal::KeyRead::kNone:
        break;  // requests are seen to before the next wait
      case terminal::KeyRead::kGone:
        ServiceRequests();
        RaiseError(kInputPastEndOfFile);  // the terminal is gone
    }
  }
}

// Edits one line until it is accepted; a break ends the program.
std::string ReadLine() {
  const bool echo = StdinIsConsole() || StdoutIsConsole();
  const bool plain_echo = EchoesOnStdout();
  BeginEdit(echo);
  std::string shown;  // what the plain echo shows
  for (;;) {
    const EditOutcome outcome = EditKey(NextKey());
    if (plain_echo && shown != EditedLine()) {
      const std::string& line = EditedLine();
      WriteRedirectedEcho(terminal::PlainEcho(shown, line),
                          static_cast<int>(line.size()) - static_cast<int>(shown.size()));
      shown = line;
    }
    switch (outcome) {
      case EditOutcome::kGoOn:
        break;
      case EditOutcome::kAccept:
        return EditedLine();
      case EditOutcome::kBreak:
        MoveBehindLine();
        BreakReport();
    }
  }
}

void Accept(const std::string& line, bool line_end) {
  if (PrinterEchoOn()) RewriteLineToPrinter();
  if (StdoutIsConsole()) {
    if (line_end) ConsoleLineEnd();
    return;
  }
  if (!EchoesOnStdout()) WriteRedirectedText(line);  // else its echo is there already
  if (line_end) {
    RedirectedLineEnd();
    if (StdinIsConsole()) ConsoleLineEnd();
  }
}

// Converts with the error take-over hook set, so that an error raised on
// the way refuses the line instead of ending the program.
std::optional<std::string> ConvertTakingOverErrors(const std::string& line) {
  SetErrorTakeOver([](int number) { throw ConversionError{number}; });
  try {
    std::optional<std::string> value;
    try {
      value = ConvertLine(line);
    } catch (const std::bad_alloc&) {
      RaiseError(kOutOfStringSpace);
    }
    ClearErrorTakeOver();
    return value;
  } catch (const ConversionError& error) {
    ClearErrorTakeOver();
    WriteLineEnd();
    WriteText(ErrorMessage(error.number));
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> ConvertLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && IsLeadingBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return std::string(line.substr(i + 1));
    size_t after = close + 1;
    while (after < line.size() && IsLeadingBlank(line[after])) ++after;
    if (after != line.size()) return std::nullopt;
    return std::string(line.substr(i + 1, close - i - 1));
  }
  const size_t comma = line.find(',', i);
  if (comma != std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(i);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return std::string(value);
}

std::string InputLine(std::string_view prompt, bool question_mark, bool line_end) {
  for (;;) {
    WriteText(prompt);
    if (question_mark) WriteText("? ");
    const std::string line = ReadLine();
    Accept(line, line_end);
    if (std::optional<std::string> value = ConvertTakingOverErrors(line)) return *value;
    WriteLineEnd();
    WriteText("Redo from start");
    WriteLineEnd();
  }
}

}  // namespace morv
