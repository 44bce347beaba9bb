// SPDX-License-Identifier: MIT
#include "procedure.h"

#include <string>

#include "runtime/channels.h"
#include "runtime/console.h"
#include "runtime/frame.h"
#include "runtime/lineinput.h"
#include "runtime/pause.h"
#include "runtime/shell.h"
#include "runtime/text.h"

namespace morv::reset {
namespace {
// The reset procedure's statements are numbered 0x101 on in reports, apart
// from the confirmation's 1 to 21.
constexpr int kProcedure = 0x100;

// The only line written to today.dat, through channel 7, so after a reset the day's user list
// holds just this header.
const char kHeader[] = "** LIST OF TODAY'S USERS IN MORVANDELITH **";

// Holds the latest answer; anything but Y or N, in either case, sends the loop in
// ResetConfirmation back to redraw the question.
std::string g_answer;

// The screen for a no answer, reporting statements 14 to 21, which follow the question's 1 to 13.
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

// Announces a stage on its row, in its colour, from its tab column.
void StageLine(int first_statement, int row, int color, int tab, const char* text) {
  // Takes three statement numbers from first_statement on; for example StageLine(2, ...) reports
  // 0x102 to 0x104, so the caller's next check is 0x105.
  StatementCheck(kProcedure + first_statement);
  Locate(row);
  StatementCheck(kProcedure + first_statement + 1);
  SetColor(color, 0);
  StatementCheck(kProcedure + first_statement + 2);
  PrintTab(tab);
  PrintLine(text);
}

// Four stages, each announced and followed by a pause of 2, 2, 2 and 4 seconds; each file is
// opened for output on its own channel, 1 to 7, which leaves it empty.
void ResetProcedure() {
  StatementCheck(kProcedure + 1);
  ClearScreen();
  StageLine(2, 8, 10, 22, "Erasing current player's scores...");
  StatementCheck(kProcedure + 5);
  Sleep(2);
  StatementCheck(kProcedure + 6);
  OpenOutput("scores.dat", 1);

  StageLine(7, 10, 12, 22, "Deleting current bulletin files...");
  StatementCheck(kProcedure + 10);
  OpenOutput("morv.bul", 2);
  StatementCheck(kProcedure + 11);
  OpenOutput("morv.blt", 3);
  StatementCheck(kProcedure + 12);
  OpenOutput("morvg.blt", 4);
  StatementCheck(kProcedure + 13);
  Sleep(2);

  StageLine(14, 12, 11, 20, "Reseting current SAVED/KILLED totals...");
  StatementCheck(kProcedure + 17);
  OpenOutput("success.dat", 5);
  StatementCheck(kProcedure + 18);
  OpenOutput("status.dat", 6);
  StatementCheck(kProcedure + 19);
  Sleep(2);

  StageLine(20, 14, 14, 22, "Giving users their daily turns...");
  StatementCheck(kProcedure + 23);
  OpenOutput("today.dat", 7);
  StatementCheck(kProcedure + 24);
  PrintLineTo(7, kHeader);
  StatementCheck(kProcedure + 25);
  // Errors found while closing, such as writing the header or cutting a file, are reported at
  // statement 0x119.
  CloseAll();
  StatementCheck(kProcedure + 26);
  // status.dat has already been emptied and closed on channel 6 before it is deleted here.
  Shell("del *.bul");
  StatementCheck(kProcedure + 27);
  Shell("del *.blt");
  StatementCheck(kProcedure + 28);
  Shell("del status.dat");
  // The reset is not told done before its deletions are on the disk.
  SyncCurrentFolder();
  StatementCheck(kProcedure + 29);
  Sleep(4);

  StatementCheck(kProcedure + 30);
  ClearScreen();
  StatementCheck(kProcedure + 31);
  Locate(10);
  StatementCheck(kProcedure + 32);
  SetColor(13, 0);
  StatementCheck(kProcedure + 33);
  PrintTab(25);
  PrintLine("Morvandelith! has been reset");
  StatementCheck(kProcedure + 34);
  PrintTab(28);
  PrintLine("and is ready for play!");
  StatementCheck(kProcedure + 35);
  PrintLine("");
  StatementCheck(kProcedure + 36);
  SetColor(11, 0);
  StatementCheck(kProcedure + 37);
  PrintTab(18);
  PrintLine("There is NO need to run MRVMAINT.EXE first!");
  StatementCheck(kProcedure + 38);
  EndProgram();
}

}  // namespace

// Each pass redraws the whole question from statement 1; only Y or N ends the loop.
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
    // "Are you" fills columns 18 to 24, so "SURE" starts at 26, after one blank.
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

}  // namespace morv::reset
