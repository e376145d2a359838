// The handles of a compositor's toplevels. Wayland has no window handles of its
// own; these are nonzero and unique within a run, and the same in every run
// wherever the compositor gives a toplevel a stable identifier.
#ifndef QUORVANE_WALK_WAYLAND_TOPLEVEL_HANDLES_H_
#define QUORVANE_WALK_WAYLAND_TOPLEVEL_HANDLES_H_

#include <string_view>
#include <unordered_set>
#include <vector>

#include "walk/top_level_list.h"
#include "walk/wayland/toplevel_snapshot.h"
#include "walk/window_system.h"

namespace quorvane {

// The 32-bit FNV-1a hash of identifier.
WindowHandle IdentifierHash(std::string_view identifier);


// One handle per toplevel, in the same order. A toplevel with an identifier
// gets its IdentifierHash, one with a KWin window number that number, any other
// its announcement number, through TakeFreeHandle.
std::vector<WindowHandle> ToplevelHandles(const std::vector<AnnouncedToplevel>& toplevels);

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_TOPLEVEL_HANDLES_H_
