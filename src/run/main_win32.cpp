// The entry point on Windows: the process's UTF-16 command line, split by the
// tool's own rule, and the desktop this process belongs to.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/console_channel.h"
#include "run/command_line.h"
#include "run/run_driver.h"
#include "walk/window_system.h"

namespace {

std::u16string CommandLine() {
  std::wstring_view line = ::GetCommandLineW();
  return std::u16string(line.begin(), line.end());
}

}  // namespace

int main() {
  // The C runtime's own split of the command line follows other rules; the
  // tool reads the line itself.
  std::vector<std::u16string> arguments = quorvane::SplitCommandLine(CommandLine());
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program name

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
