// The entry point on Linux and other POSIX systems: argv stands in for the command
// line, the X display named by DISPLAY is the desktop.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "report/text_encoding.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is an I/O error like any other, not a death
  // by signal.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(quorvane::FromReportText(argv[i]));

  return quorvane::ListDesktop(arguments);
}
