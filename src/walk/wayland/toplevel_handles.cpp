#include "walk/wayland/toplevel_handles.h"

#include <unordered_set>

namespace quorvane {

WindowHandle IdentifierHash(std::string_view identifier) {
  std::uint32_t hash = 2166136261u;
  for (const char byte : identifier) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619u;
  }
  return hash;
}

std::vector<WindowHandle> ToplevelHandles(const std::vector<AnnouncedToplevel>& toplevels) {
  std::vector<WindowHandle> handles;
  handles.reserve(toplevels.size());
  std::unordered_set<WindowHandle> taken;
  taken.reserve(toplevels.size());
  for (const AnnouncedToplevel& toplevel : toplevels) {
    WindowHandle handle = toplevel.identifier ? IdentifierHash(*toplevel.identifier)
                                              : toplevel.announcement;
    // Unsigned arithmetic wraps past the top; 0 is never a window.
    while (handle == 0 || taken.contains(handle)) ++handle;
    taken.insert(handle);
    handles.push_back(handle);
  }
  return handles;
}

}  // namespace quorvane
