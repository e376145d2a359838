/*
 * Gives each announced toplevel a handle, in list order, derived from its identifier, else its
 * number, else its announcement. Handles already taken carry over from one toplevel to the next,
 * so list order can matter.
 */
#include "walk/wayland/toplevel_handles.h"

namespace quorvane {

WindowHandle IdentifierHash(std::string_view identifier) {
  std::uint32_t hash = 2166136261u;
  for (const char byte : identifier) {
    // Where char is signed, a byte such as 0xE9 would otherwise extend to 0xFFFFFFE9 and alter the
    // upper bits too.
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
    const WindowHandle wanted = toplevel.identifier ? IdentifierHash(*toplevel.identifier)
                                : toplevel.number   ? *toplevel.number
                                                    : toplevel.announcement;
    handles.push_back(TakeFreeHandle(wanted, taken));
  }
  return handles;
}

}  // namespace quorvane
