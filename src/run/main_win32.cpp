// The entry point on Windows: the process's UTF-16 command line, split by the
// tool's own rule, and the desktop this process belongs to.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "run/command_line.h"
#include "run/run_driver.h"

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

  return quorvane::ListDesktop(arguments);
}
