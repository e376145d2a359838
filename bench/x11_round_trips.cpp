// One run of the listing in this process, through the same run driver and X11
// back end as the quorvane binary, printing the back end's own count of round
// trips (batches of requests sent and then waited for) on standard output.
//
//   x11_round_trips DIRECTORY     the report file goes to DIRECTORY; the display
//                                 is DISPLAY's; the console listing is discarded
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "report/console_channel.h"
#include "report/file_descriptor.h"
#include "run/run_driver.h"
#include "walk/x11/x11_window_system.h"

int main(int argc, char** argv) {
  if (argc != 2 || ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: x11_round_trips DIRECTORY (an existing directory)\n");
    return 2;
  }
  const char* display = std::getenv("DISPLAY");
  quorvane::FileDescriptor discard(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  try {
    quorvane::X11WindowSystem windows(display ? display : "");
    quorvane::ConsoleChannel console(discard.get());
    const int status = quorvane::RunToExitStatus({}, windows, console);
    if (status != 0) return status;
    std::printf("%llu\n", static_cast<unsigned long long>(windows.round_trips()));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "x11_round_trips: %s\n", error.what());
    return 1;
  }
}
