// SPDX-License-Identifier: MIT
// A tool for the terminal tests of Shell and Sleep: prints a line, runs its
// first argument as a command, prints another line and reads an answer; or,
// given "--pauses", makes two pauses that only a key ends, a line before each.
#include <string>

#include "runtime/console.h"
#include "runtime/frame.h"
#include "runtime/lineinput.h"
#include "runtime/pause.h"
#include "runtime/shell.h"

namespace {

std::string g_command;

void PausesMain() {
  using namespace morv;
  StatementCheck(1);
  ClearScreen();
  StatementCheck(2);
  PrintLine("first pause");
  StatementCheck(3);
  Sleep(0);
  StatementCheck(4);
  PrintLine("second pause");
  StatementCheck(5);
  Sleep(0);
  StatementCheck(6);
  PrintLine("after");
}

void ProbeMain() {
  using namespace morv;
  StatementCheck(1);
  ClearScreen();
  StatementCheck(2);
  PrintLine("before");
  StatementCheck(3);
  Shell(g_command);
  StatementCheck(4);
  PrintLine("after");
  StatementCheck(5);
  InputLine("", true, true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_command = argv[1];
  morv::RunProgram({"SHPROBE ", 0x0009}, g_command == "--pauses" ? PausesMain : ProbeMain);
}
