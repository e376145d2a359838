// KWin's window list, org_kde_plasma_window_management, read as one snapshot.
// KWin names every window, Wayland and X11 alike, and keeps them in one
// stacking order; it offers the list only to a program that a desktop entry
// declares (X-KDE-Wayland-Interfaces).
//
// How a window is named, and how the stacking order comes, depends on the
// version bound:
//   17 and up   each window by a uuid (window_with_uuid); the stacking order
//               through an object of its own (get_stacking_order), one small
//               event a window, so a desktop of any size fits.
//   11 to 16    KWin also sends the stacking order as a single message, which
//               Wayland caps at 4 KiB: from version 12 on as uuids of about 39
//               bytes each (KWin 5.27 drops a client bound at 12 or more once
//               some 104 windows are open), at 11 as 32-bit window numbers. So
//               below 17 the windows are read by number (bound at 10, where no
//               stacking order is sent), and the numbered stacking order is
//               asked for (a second binding at 11) only while it fits.
// KWin's window numbers come from a counter that only grows, so a number
// names one window for its whole life, as a uuid does.
#ifndef QUORVANE_WALK_WAYLAND_PLASMA_WINDOWS_H_
#define QUORVANE_WALK_WAYLAND_PLASMA_WINDOWS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "walk/wayland/toplevel_snapshot.h"

struct wl_registry;

namespace quorvane {

class WaylandConnection;

inline constexpr const char* kPlasmaWindowsInterface = "org_kde_plasma_window_management";
// 11 is the first version with a stacking order; 18 the highest this program
// speaks; 17 the first with get_stacking_order.
inline constexpr std::uint32_t kPlasmaWindowsLowestVersion = 11;
inline constexpr std::uint32_t kPlasmaWindowsVersion = 18;
inline constexpr std::uint32_t kPlasmaStackingObjectVersion = 17;
// Below 17: the version at which windows are read by number without a stacking
// order, and the most windows whose numbered stacking order is asked for. 4
// bytes a window in a message of at most 4,096 bytes, less a margin for windows
// that appear between the two bindings.
inline constexpr std::uint32_t kPlasmaNumberedVersion = 10;
inline constexpr std::size_t kPlasmaNumberedStackingMost = 900;

// Binds the global name, offered at version (at least the lowest above), on
// registry and reads every window in two round trips: the first brings every
// window's name (and, from 17 on, the stacking order), the second every
// window's title up to its initial_state (and, below 17, the numbered stacking
// order where it fits). A window unmapped meanwhile is left out, as is one that
// appears after the first. A window read by uuid has it as its identifier, one
// read by number has its number; the list is top of the stacking order first,
// windows the stacking order leaves out after it in the order KWin named them.
// Throws what connection's round trips throw.
std::vector<AnnouncedToplevel> ReadPlasmaWindows(WaylandConnection& connection,
                                                 wl_registry* registry, std::uint32_t name,
                                                 std::uint32_t version);

// windows (announced order) put in stacking order, top first. bottom_first
// names windows by uuid (their identifier) or by number, bottom first. Windows
// it does not name follow in announced order; names it gives twice count where
// they are topmost, names of no window are passed over.
std::vector<AnnouncedToplevel> TopOfStackingFirst(std::vector<AnnouncedToplevel> windows,
                                                  const std::vector<std::string>& bottom_first);
std::vector<AnnouncedToplevel> TopOfStackingFirst(
    std::vector<AnnouncedToplevel> windows, const std::vector<std::uint32_t>& bottom_first);

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_PLASMA_WINDOWS_H_
