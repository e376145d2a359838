// The desktop of GNOME Shell on Wayland, which shares its window list with no
// ordinary program: read through our own Shell extension, window-list@quorvane.
#ifndef QUORVANE_WALK_GNOME_GNOME_SHELL_DESKTOP_H_
#define QUORVANE_WALK_GNOME_GNOME_SHELL_DESKTOP_H_

#include <string>
#include <vector>

#include "walk/desktop_route.h"
#include "walk/gnome/shell_window_list.h"
#include "walk/top_level_list.h"

namespace quorvane {

// One top-level window per Shell window, in the Shell's order. The handle of
// an X11 program's window is its XID, as the X11 view gives it; a Wayland
// window's is the IdentifierHash of mutter's window id in decimal, moved to
// the next free value where an XID or an earlier window holds it. An XID that
// comes twice stays the first window's; the later one moves on the same way.
std::vector<ListedWindow> ListedShellWindows(const std::vector<ShellWindow>& windows);

// The windows through the extension, one call on the session bus. No windows
// when the extension cannot be asked or refuses: the shortfall then says why,
// naming compositor as the Wayland route does. Throws WindowSystemError when
// the Shell does not answer within the deadline or fails the call.
RouteAnswer OpenGnomeShellDesktop(const std::string& compositor);

}  // namespace quorvane

#endif  // QUORVANE_WALK_GNOME_GNOME_SHELL_DESKTOP_H_
