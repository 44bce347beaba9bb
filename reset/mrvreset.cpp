// SPDX-License-Identifier: MIT
// mrvreset: asks whether to reset the game, and resets it on yes.
#include <string>

#include "runtime/console.h"
#include "runtime/frame.h"
#include "runtime/lineinput.h"
#include "runtime/text.h"

namespace {

using namespace morv;

// The code number that opens every address in this tool's error reports.
constexpr uint16_t kCodeNumber = 0x0001;

std::string g_answer;

void NotReset() {
  StatementCheck(14);
  ClearScreen();
  StatementCheck(15);
  Locate(10);
  StatementCheck(16);
  SetColor(29);
  StatementCheck(17);
  PrintTab(23);
  PrintLine("Morvandelith! has NOT been reset!");
  StatementCheck(18);
  PrintLine("");
  StatementCheck(19);
  SetColor(14);
  StatementCheck(20);
  PrintTab(24);
  PrintLine("Current game is still intact...");
  StatementCheck(21);
  EndProgram();
}

void ResetProcedure() { EndProgram(); }

void ResetConfirmation() {
  for (;;) {
    StatementCheck(1);
    ClearScreen();
    StatementCheck(2);
    Locate(10);
    StatementCheck(3);
    SetColor(14, 0);
    StatementCheck(4);
    PrintTab(18);
    PrintLine("Are you");
    StatementCheck(5);
    SetColor(28, 0);
    StatementCheck(6);
    Locate(10, 26);
    StatementCheck(7);
    PrintLine("SURE");
    StatementCheck(8);
    Locate(10, 31);
    StatementCheck(9);
    SetColor(14, 0);
    StatementCheck(10);
    PrintItem("you want to reset Morvandelith");
    StatementCheck(11);
    Locate(10, 61);
    StatementCheck(12);
    g_answer = InputLine("", true, true);
    StatementCheck(13);
    if (UpperCase(g_answer) == "Y") ResetProcedure();
    if (UpperCase(g_answer) == "N") NotReset();
  }
}

}  // namespace

int main() { morv::RunProgram({"MRVRESET", kCodeNumber}, ResetConfirmation); }
