// SPDX-License-Identifier: MIT
// A tool for the terminal tests of Shell: prints a line, runs its first
// argument as a command, prints another line and reads an answer.
#include <string>

#include "console.h"
#include "frame.h"
#include "lineinput.h"
#include "shell.h"

namespace {

std::string g_command;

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
  morv::RunProgram({"SHPROBE ", 0x0009}, ProbeMain);
}
