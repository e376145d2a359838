// KWin's window list, org_kde_plasma_window_management, read as one snapshot.
// KWin names every window, Wayland and X11 alike, by a uuid and keeps them in
// one stacking order; it offers the list only to a program that a desktop entry
// declares (X-KDE-Wayland-Interfaces).
#ifndef QUORVANE_WALK_WAYLAND_PLASMA_WINDOWS_H_
#define QUORVANE_WALK_WAYLAND_PLASMA_WINDOWS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "walk/wayland/toplevel_snapshot.h"

struct wl_registry;

namespace quorvane {

class WaylandConnection;

inline constexpr const char* kPlasmaWindowsInterface = "org_kde_plasma_window_management";
// window_with_uuid, which names a window for good, came with version 13; before
// it a window had only a number that KWin reuses. 16 is Plasma 5.27's.
inline constexpr std::uint32_t kPlasmaWindowsLowestVersion = 13;
inline constexpr std::uint32_t kPlasmaWindowsVersion = 16;

// Binds the global name, offered at version (at least the lowest above), on
// registry and reads every window in two round trips: the first brings every
// window's uuid and the stacking order, the second every window's title up to
// its initial_state. A window unmapped meanwhile is left out, as is one that
// appears after the first. Each window's identifier is its uuid; the list is
// top of the stacking order first. Throws what connection's round trips throw.
std::vector<AnnouncedToplevel> ReadPlasmaWindows(WaylandConnection& connection,
                                                 wl_registry* registry, std::uint32_t name,
                                                 std::uint32_t version);

// windows (announced order, each identified by its uuid) put in stacking order,
// top first. stacking is KWin's stacking_order_uuid_changed text: uuids
// separated by ';', bottom first. Windows it does not name follow in announced
// order; uuids it names twice or that name no window are passed over.
std::vector<AnnouncedToplevel> TopOfStackingFirst(std::vector<AnnouncedToplevel> windows,
                                                  std::string_view stacking);

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_PLASMA_WINDOWS_H_
