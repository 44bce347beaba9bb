// SPDX-License-Identifier: MIT
// The maintenance run written the plain way, to compare run time and memory.
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>

int main() {
  std::ofstream list("today.dat", std::ios::binary | std::ios::trunc);
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  std::cout << "\x1b[2J\x1b[10;10H\x1b[96mMorvandelith! maintenance firing up at "
            << std::put_time(local, "%H:%M:%S") << " on " << std::put_time(local, "%m-%d-%Y")
            << "\x1b[12;25H\x1b[91mGiving users their daily turns"
            << "\x1b[14;29H\x1b[93mMaintenance complete!\x1b[0m\r\n";
  list << "** LIST OF TODAY'S USERS IN MORVANDELITH **\r\n";
  list.close();
  // Done only once the list is on the disk, as the tools count it; a stream
  // has no descriptor to sync, so the file is opened again for it.
  const int fd = open("today.dat", O_WRONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return list.good() && synced ? 0 : 1;
}
