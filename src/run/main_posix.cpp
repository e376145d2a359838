// The entry point on Linux and other POSIX systems: argv stands in for the command
// line, the X display named by DISPLAY is the desktop.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "report/console_channel.h"
#include "report/text_encoding.h"
#include "run/run_driver.h"
#include "walk/window_system.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is an I/O error like any other, not a death
  // by signal.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(quorvane::FromAnsi(argv[i]));

  std::unique_ptr<quorvane::WindowSystem> windows;
  try {
    windows = quorvane::OpenDesktopWindowSystem();
  } catch (const std::exception& error) {
    quorvane::ReportFatalError(error);
    return 1;
  }
  return quorvane::RunToExitStatus(arguments, *windows,
                                   quorvane::ConsoleChannel::StandardOutput());
}
