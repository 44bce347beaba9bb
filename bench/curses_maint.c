// SPDX-License-Identifier: MIT
// The maintenance screen drawn the usual curses way, to compare start-up
// cost with a program that draws through the terminal database.
#include <curses.h>
#include <locale.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

// Bright colours where the terminal has 16, bold ones where it has 8.
static attr_t Bright(short pair) {
  return (attr_t)COLOR_PAIR(pair) | (COLORS >= 16 ? A_NORMAL : A_BOLD);
}

static short Light(short color) { return (short)(COLORS >= 16 ? color + 8 : color); }

int main(void) {
  FILE* list = fopen("today.dat", "wb");
  if (list == NULL) return 1;
  setlocale(LC_ALL, "");
  initscr();
  if (has_colors()) {
    start_color();
    init_pair(1, COLOR_WHITE, COLOR_BLACK);
    init_pair(2, Light(COLOR_CYAN), COLOR_BLACK);
    init_pair(3, Light(COLOR_RED), COLOR_BLACK);
    init_pair(4, Light(COLOR_YELLOW), COLOR_BLACK);
    bkgdset((chtype)COLOR_PAIR(1) | ' ');
  }
  clear();
  const time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  char clock[32];
  strftime(clock, sizeof clock, "%H:%M:%S on %m-%d-%Y", &local);
  attrset(Bright(2));
  mvprintw(9, 9, "Morvandelith! maintenance firing up at %s", clock);
  attrset(Bright(3));
  mvaddstr(11, 24, "Giving users their daily turns");
  attrset(Bright(4));
  mvaddstr(13, 28, "Maintenance complete!");
  move(14, 0);
  refresh();
  endwin();
  fputs("** LIST OF TODAY'S USERS IN MORVANDELITH **\r\n", list);
  // On the disk before the run counts as done, as the tools do it.
  const int synced = fflush(list) == 0 && fsync(fileno(list)) == 0;
  return fclose(list) == 0 && synced ? 0 : 1;
}
