// SPDX-License-Identifier: MIT
// The reset's question answered "no", as a plain C program does it: the
// question drawn with hand-written escape sequences, a line read in raw
// mode up to Enter (CR, or the LF that a line typed ahead under the
// terminal's cooked mode ends with), and the answer's screen. The yardstick
// for mrvreset's dialogue.
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios saved;
  if (tcgetattr(0, &saved) != 0) return 1;
  struct termios raw = saved;
  raw.c_iflag &= ~(tcflag_t)(ICRNL | IXON);
  raw.c_oflag &= ~(tcflag_t)OPOST;
  raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &raw) != 0) return 1;
  printf("\x1b[0;37;40m\x1b[2J\x1b[10;18H\x1b[93mAre you SURE you want to reset Morvandelith? ");
  fflush(stdout);
  char line[256];
  size_t length = 0;
  char c = 0;
  while (read(0, &c, 1) == 1 && c != '\r' && c != '\n') {
    if ((c == 127 || c == 8) && length > 0) {
      --length;
      fputs("\b \b", stdout);
    } else if (c >= 32 && c < 127 && length < sizeof line - 1) {
      line[length++] = c;
      putchar(c);
    }
    fflush(stdout);
  }
  tcsetattr(0, TCSANOW, &saved);
  printf("\x1b[2J\x1b[10;24H\x1b[95mMorvandelith! has NOT been reset!\x1b[m\r\n");
  return fflush(stdout) == 0 ? 0 : 1;
}
