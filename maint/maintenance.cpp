// SPDX-License-Identifier: MIT
#include "maintenance.h"

#include "runtime/channels.h"
#include "runtime/clocktext.h"
#include "runtime/console.h"
#include "runtime/frame.h"

namespace morv::maint {

void MaintenanceRun() {
  // Each statement is preceded by StatementCheck with its number, which error reports print after
  // the program's code: a failure to open the list reports 0002:0001, and a full disk at the
  // close, statement 13, reports 0002:000D.
  StatementCheck(1);
  OpenOutput("today.dat", 1);
  StatementCheck(2);
  ClearScreen();
  StatementCheck(3);
  Locate(10);
  StatementCheck(4);
  SetColor(11);
  StatementCheck(5);
  PrintTab(10);
  PrintItem("Morvandelith! maintenance firing up at ");
  PrintItem(TimeText());
  PrintItem(" on ");
  PrintLine(DateText());
  StatementCheck(6);
  Locate(12);
  StatementCheck(7);
  SetColor(12);
  StatementCheck(8);
  PrintTab(25);
  PrintLine("Giving users their daily turns");
  StatementCheck(9);
  Locate(14);
  StatementCheck(10);
  SetColor(14);
  StatementCheck(11);
  PrintTab(29);
  PrintLine("Maintenance complete!");
  StatementCheck(12);
  PrintLineTo(1, "** LIST OF TODAY'S USERS IN MORVANDELITH **");
  StatementCheck(13);
  // A full disk shows up only at this close, after the whole screen is drawn.
  CloseChannel({1});
}

}  // namespace morv::maint
