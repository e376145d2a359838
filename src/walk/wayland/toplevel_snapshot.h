// A compositor's toplevel windows as one snapshot: bind its toplevel list, one
// round trip in which every toplevel arrives with its done, read. KWin's list
// takes one more: it names its windows first, then each is asked for.
#ifndef QUORVANE_WALK_WAYLAND_TOPLEVEL_SNAPSHOT_H_
#define QUORVANE_WALK_WAYLAND_TOPLEVEL_SNAPSHOT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class WaylandConnection;

enum class ToplevelProtocol {
  kNone,            // the compositor shares no window list
  kExtList,         // ext_foreign_toplevel_list_v1
  kWlrManager,      // zwlr_foreign_toplevel_manager_v1
  kPlasmaWindows,   // org_kde_plasma_window_management (KWin)
};

// Which compositor this is, as far as the globals it offers tell. A compositor
// that shares no list with us may still be listed another way (GNOME's), or
// tell us what it would take (KWin's); the rest are alike.
enum class CompositorFamily {
  kOther,
  kKWin,    // offers org_kde_plasma_* globals
  kMutter,  // offers gtk_shell1 (GNOME's compositor)
};

// One toplevel as its latest done left it.
struct AnnouncedToplevel {
  std::uint32_t announcement = 0;         // 1 for the first toplevel announced
  std::optional<std::string> title;       // the compositor's bytes, meant as UTF-8
  std::optional<std::string> identifier;  // ext identifier or KWin uuid: stable across runs
  std::optional<std::uint32_t> number;    // KWin's window number, where it names the window
};

struct ToplevelSnapshot {
  ToplevelProtocol protocol = ToplevelProtocol::kNone;
  CompositorFamily family = CompositorFamily::kOther;
  // Every toplevel that reached its done and was not closed, in the order
  // announced (on the wlr list the active window first); KWin's windows top of
  // its stacking order first.
  std::vector<AnnouncedToplevel> toplevels;
  // Why the list ends before the compositor's does: an oversized message broke
  // the connection after these toplevels. Empty when the list is whole.
  std::string cut_short;
  // The version at which org_kde_plasma_window_management is offered; 0 when it
  // is not. Offered below kPlasmaWindowsLowestVersion, it is not read.
  std::uint32_t plasma_windows_version = 0;
};

// Reads the toplevels of the compositor on connection, through the ext protocol
// where it is offered, the wlr one otherwise, and KWin's when neither is.
// protocol is kNone when the compositor offers none of them; family is read
// either way. Throws what connection's round trips throw.
ToplevelSnapshot ReadToplevelSnapshot(WaylandConnection& connection);

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_TOPLEVEL_SNAPSHOT_H_
