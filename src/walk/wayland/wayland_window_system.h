// The window system of a Wayland desktop: the toplevels that the compositor
// shares through ext_foreign_toplevel_list_v1, zwlr_foreign_toplevel_manager_v1
// or KWin's org_kde_plasma_window_management, read as one snapshot when it is
// opened. Every toplevel is a visible top-level window, in the order announced
// (KWin's: top of the stacking order first), with no descendants (a toplevel's
// parent is its owner, not a container); its text is its title, decoded as UTF-8.
#ifndef QUORVANE_WALK_WAYLAND_WAYLAND_WINDOW_SYSTEM_H_
#define QUORVANE_WALK_WAYLAND_WAYLAND_WINDOW_SYSTEM_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "walk/desktop_route.h"
#include "walk/wayland/toplevel_snapshot.h"
#include "walk/window_system.h"

namespace quorvane {

// The Wayland route's answer, with what the next route needs to know.
struct WaylandAnswer : RouteAnswer {
  // How every message names the compositor, kept from the connection: an
  // inherited socket is gone from the environment once libwayland took it.
  std::string compositor;
  CompositorFamily family = CompositorFamily::kOther;
};

class WaylandWindowSystem : public WindowSystem {
 public:
  explicit WaylandWindowSystem(const ToplevelSnapshot& snapshot);

  // Connects where WAYLAND_SOCKET or WAYLAND_DISPLAY points, reads the
  // compositor's toplevels and disconnects. No windows when the compositor
  // shares no list with us; the shortfall then says so. Throws
  // CompositorUnreachable when no compositor answers the connection,
  // WindowSystemError when it fails or freezes after that.
  static WaylandAnswer Open();

  void EnumWindows(WindowEnumProc proc, std::intptr_t value) override;
  void EnumChildWindows(WindowHandle, WindowEnumProc, std::intptr_t) override {}
  int GetWindowTextW(WindowHandle window, char16_t* buffer, int capacity) override;
  // A compositor cannot be asked for a toplevel's text other than by its title.
  std::intptr_t SendGetTextLengthMessage(WindowHandle) override { return 0; }
  std::intptr_t SendGetTextMessage(WindowHandle, int, char16_t*) override { return 0; }
  // Every toplevel the compositor shares counts as shown, a minimized one too.
  bool IsWindowVisible(WindowHandle window) override { return texts_.contains(window); }
  bool HasChildWindow(WindowHandle) override { return false; }

 private:
  std::vector<WindowHandle> order_;  // the snapshot's order
  std::unordered_map<WindowHandle, std::u16string> texts_;  // empty: no title
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_WAYLAND_WINDOW_SYSTEM_H_
