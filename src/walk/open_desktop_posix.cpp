// Which desktop a run lists away from Windows: the Wayland compositor the
// environment names when it shares its window list; otherwise the X display,
// which on a Wayland desktop (Xwayland) holds only the X11 programs' windows,
// so the run says so.
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "walk/wayland/wayland_connection.h"
#include "walk/wayland/wayland_window_system.h"
#include "walk/window_system.h"
#include "walk/window_system_error.h"
#include "walk/x11/x11_window_system.h"

namespace quorvane {
namespace {

std::string DisplayName() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    throw WindowSystemError("cannot open display: DISPLAY is not set");
  }
  return display;
}

}  // namespace

OpenedDesktop OpenDesktopWindowSystem() {
  if (!WaylandDesktopNamed()) return {std::make_unique<X11WindowSystem>(DisplayName()), {}};

  std::string shortfall;  // why the Wayland desktop cannot be listed
  try {
    if (auto wayland = WaylandWindowSystem::Open()) return {std::move(wayland), {}};
    shortfall = CompositorName() + " shares no window list";
  } catch (const CompositorUnreachable& error) {
    shortfall = error.what();
  }
  try {
    const std::string display = DisplayName();
    return {std::make_unique<X11WindowSystem>(display),
            shortfall + "; only the X11 windows of display \"" + display + "\" are listed"};
  } catch (const WindowSystemError& error) {
    throw WindowSystemError(shortfall + ", and " + error.what());
  }
}

}  // namespace quorvane
