// SPDX-License-Identifier: MIT
// The maintenance screen as hand-written escape sequences: the least a
// program can do for it, to compare start-up cost.
#include <stdio.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  FILE* list = fopen("today.dat", "wb");
  if (list == NULL) return 1;
  const time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  char clock[32];
  strftime(clock, sizeof clock, "%H:%M:%S on %m-%d-%Y", &local);
  printf(
      "\x1b[0;37;40m\x1b[2J\x1b[10;10H\x1b[96mMorvandelith! maintenance firing up at %s"
      "\x1b[12;25H\x1b[91mGiving users their daily turns"
      "\x1b[14;29H\x1b[93mMaintenance complete!\x1b[m\r\n",
      clock);
  fputs("** LIST OF TODAY'S USERS IN MORVANDELITH **\r\n", list);
  // Done only once the list is on the disk, as the tools count it.
  const int synced = fflush(list) == 0 && fsync(fileno(list)) == 0;
  return fclose(list) == 0 && synced && fflush(stdout) == 0 ? 0 : 1;
}
