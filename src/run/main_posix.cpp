// The entry point on Linux and other POSIX systems: argv stands in for the command
// line, the X display named by DISPLAY is the desktop.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "report/text_encoding.h"
#include "run/run_driver.h"

namespace {

// Started with standard input, output or error closed, the next file or socket
// opened would take its number: the listing would go into the X connection. Each
// closed one is opened on /dev/null in the direction that makes its use fail, so
// that a write to a closed standard output still fails. False when one cannot be.
bool FillClosedStandardDescriptors() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened < 0) return false;
    // The lower numbers are open by now, so this is the number that was closed.
    if (opened != fd) {
      ::close(opened);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!FillClosedStandardDescriptors()) {
    std::perror("quorvane: cannot open /dev/null in place of a closed standard descriptor");
    return 1;
  }
  // A closed pipe on standard output is an I/O error like any other, not a death
  // by signal.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(quorvane::FromReportText(argv[i]));

  return quorvane::ListDesktop(arguments);
}
