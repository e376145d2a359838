// Kept apart from the run driver: it is the one piece that needs a real back end,
// so the tests can link the driver against the in-memory tree alone.
#include <exception>
#include <memory>

#include "report/console_channel.h"
#include "run/run_driver.h"
#include "walk/window_system.h"

namespace quorvane {

int ListDesktop(const std::vector<std::u16string>& arguments) {
  OpenedDesktop desktop;
  try {
    desktop = OpenDesktopWindowSystem();
  } catch (const std::exception& error) {
    ReportFatalError(error);
    return 1;
  }
  if (!desktop.notice.empty()) ReportNotice(desktop.notice);
  return RunToExitStatus(arguments, *desktop.windows, ConsoleChannel::StandardOutput());
}

}  // namespace quorvane
