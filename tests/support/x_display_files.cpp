/*
 * Prepares the directory for X servers' sockets and finds a server's display by scanning the lock
 * files in /tmp.
 */
#include "support/x_display_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/subprocess.h"

namespace quorvane::testing {

void EnsureX11SocketDirectory() {
  // The umask can strip bits from mkdir's mode, and an existing directory keeps its old one, hence
  // the chmod at the end.
  const char* path = "/tmp/.X11-unix";
  ::mkdir(path, 01777);
  struct stat status;
  if (::geteuid() == 0 && ::stat(path, &status) == 0 && status.st_uid != 0 &&
      ::chown(path, 0, 0) != 0) {
    throw std::runtime_error("cannot give /tmp/.X11-unix back to root");
  }
  ::chmod(path, 01777);
}

std::string DisplayLockedBy(int pid) {
  for (const std::string& entry : ListDirectory("/tmp")) {
    // ".X<N>-lock", holding the server's pid in decimal.
    if (entry.size() < 8 || entry.rfind(".X", 0) != 0 ||
        entry.compare(entry.size() - 5, 5, "-lock") != 0) {
      continue;
    }
    // Drops the 2 characters of ".X" and the 5 of "-lock": ".X12-lock" has 9, leaving "12".
    const std::string number = entry.substr(2, entry.size() - 7);
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::atoi(ReadFileBytes("/tmp/" + entry).c_str()) == pid) return ":" + number;
  }
  return "";
}

}  // namespace quorvane::testing
