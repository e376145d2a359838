/*
 * Turns a snapshot of the compositor's toplevels into a window list that can be enumerated. Open
 * connects, reads the snapshot once and closes the connection on return; its answer carries either
 * the windows or a sentence on why there are none. Enumeration afterwards needs no connection.
 */
#include "walk/wayland/wayland_window_system.h"

#include "walk/wayland/kwin_shortfall.h"
#include "walk/wayland/toplevel_handles.h"
#include "walk/wayland/toplevel_title.h"
#include "walk/wayland/wayland_connection.h"
#include "walk/window_system_error.h"

namespace quorvane {
namespace {

std::vector<ListedWindow> ListedToplevels(const ToplevelSnapshot& snapshot) {
  // Handles come in toplevel order, so index i pairs each with its title; a missing title stays
  // nullopt.
  const std::vector<WindowHandle> handles = ToplevelHandles(snapshot.toplevels);
  std::vector<ListedWindow> windows;
  windows.reserve(handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    ListedWindow window{handles[i], std::nullopt};
    if (const auto& title = snapshot.toplevels[i].title) window.title = ToplevelTitleAsUtf8(*title);
    windows.push_back(std::move(window));
  }
  return windows;
}

}  // namespace

WaylandWindowSystem::WaylandWindowSystem(const ToplevelSnapshot& snapshot)
    : TopLevelList(ListedToplevels(snapshot)), cut_short_(snapshot.cut_short) {}

void WaylandWindowSystem::EnumWindows(WindowEnumProc proc, std::intptr_t value) {
  TopLevelList::EnumWindows(proc, value);
  // Thrown after the base call, so the windows that were read are enumerated before the error.
  if (!cut_short_.empty()) throw WindowSystemError(cut_short_);
}

WaylandAnswer WaylandWindowSystem::Open() {
  WaylandConnection connection;
  const ToplevelSnapshot snapshot = ReadToplevelSnapshot(connection);
  WaylandAnswer answer;
  answer.compositor = connection.name();
  answer.family = snapshot.family;
  // KWin's list offered below the lowest version read ends here too, with a nonzero version for
  // KWinShortfall.
  if (snapshot.protocol == ToplevelProtocol::kNone) {
    answer.shortfall = snapshot.family == CompositorFamily::kKWin
                           ? KWinShortfall(connection.name(), snapshot.plasma_windows_version,
                                           OwnExecutablePath(), FindApplicationsMenu())
                           : connection.name() + " shares no window list";
  } else {
    answer.windows = std::make_unique<WaylandWindowSystem>(snapshot);
  }
  return answer;
}

}  // namespace quorvane
