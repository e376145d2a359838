// Which desktop a run lists away from Windows. The ways are tried in this
// order: the window list the Wayland compositor that the environment names
// shares (the ext, wlr and KDE protocols, in the Wayland back end); on mutter,
// which shares none, GNOME Shell's through our extension; the X display, which
// on a Wayland desktop (Xwayland) holds only the X11 programs' windows, so the
// run then says in one line why it fell back.
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "walk/desktop_route.h"
#include "walk/gnome/gnome_shell_desktop.h"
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

// The Wayland desktop's windows, or why they cannot be listed.
WaylandAnswer ListWaylandDesktop() {
  try {
    return WaylandWindowSystem::Open();
  } catch (const CompositorUnreachable& error) {
    WaylandAnswer unreachable;
    unreachable.shortfall = error.what();
    return unreachable;
  }
}

}  // namespace

OpenedDesktop OpenDesktopWindowSystem() {
  if (!WaylandDesktopNamed()) return {std::make_unique<X11WindowSystem>(DisplayName()), {}};

  WaylandAnswer wayland = ListWaylandDesktop();
  if (wayland.windows) return {std::move(wayland.windows), {}};
  if (wayland.family == CompositorFamily::kMutter) {
    RouteAnswer shell = OpenGnomeShellDesktop(wayland.compositor);
    if (shell.windows) return {std::move(shell.windows), {}};
    wayland.shortfall = std::move(shell.shortfall);
  }
  try {
    const std::string display = DisplayName();
    return {std::make_unique<X11WindowSystem>(display),
            wayland.shortfall + "; only the X11 windows of display \"" + display +
                "\" are listed"};
  } catch (const WindowSystemError& error) {
    throw WindowSystemError(wayland.shortfall + ", and " + error.what());
  }
}

}  // namespace quorvane
