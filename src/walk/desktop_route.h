// One way of reading a desktop away from Windows (a Wayland toplevel list, the
// GNOME Shell extension, the X display), answered: the desktop's windows, or
// why this way cannot list them, so that the next way can be tried and the run
// can say in one line what it fell back to.
#ifndef QUORVANE_WALK_DESKTOP_ROUTE_H_
#define QUORVANE_WALK_DESKTOP_ROUTE_H_

#include <memory>
#include <string>

#include "walk/window_system.h"

namespace quorvane {

struct RouteAnswer {
  std::unique_ptr<WindowSystem> windows;  // null: this route cannot list the desktop
  std::string shortfall;                  // then: why, as the notice says it
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_DESKTOP_ROUTE_H_
