// The window system of a Wayland desktop: the toplevels that the compositor
// shares through ext_foreign_toplevel_list_v1, zwlr_foreign_toplevel_manager_v1
// or KWin's org_kde_plasma_window_management, read as one snapshot when it is
// opened: a top-level list in the order announced (on the wlr list the active
// window first; KWin's: top of the stacking order first).
#ifndef QUORVANE_WALK_WAYLAND_WAYLAND_WINDOW_SYSTEM_H_
#define QUORVANE_WALK_WAYLAND_WAYLAND_WINDOW_SYSTEM_H_

#include <memory>
#include <string>

#include "walk/desktop_route.h"
#include "walk/top_level_list.h"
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

class WaylandWindowSystem : public TopLevelList {
 public:
  explicit WaylandWindowSystem(const ToplevelSnapshot& snapshot);

  // The toplevels; then, when the snapshot was cut short, throws
  // WindowSystemError saying why, so that the run lists what was read and
  // still fails.
  void EnumWindows(WindowEnumProc proc, std::intptr_t value) override;

  // Connects where WAYLAND_SOCKET or WAYLAND_DISPLAY points, reads the
  // compositor's toplevels and disconnects. No windows when the compositor
  // shares no list with us; the shortfall then says so. Throws
  // CompositorUnreachable when no compositor answers the connection,
  // WindowSystemError when it fails or freezes after that.
  static WaylandAnswer Open();

 private:
  std::string cut_short_;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_WAYLAND_WINDOW_SYSTEM_H_
