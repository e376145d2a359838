#include "walk/x11/x11_snapshot.h"

#include <utility>
#include <vector>

namespace quorvane {

X11Snapshot X11Snapshot::Read(X11Connection& connection, const X11NameAtoms& atoms,
                              std::span<const xcb_window_t> windows) {
  X11Snapshot snapshot;
  auto& held = snapshot.facts_;
  std::vector<xcb_window_t> level;
  for (xcb_window_t window : windows) {
    if (held.try_emplace(window).second) level.push_back(window);
  }
  while (!level.empty()) {
    std::vector<X11WindowFacts> facts = FetchWindowFacts(connection, atoms, level);
    std::vector<xcb_window_t> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      std::erase_if(facts[i].children,
                    [&](xcb_window_t child) { return !held.try_emplace(child).second; });
      next.insert(next.end(), facts[i].children.begin(), facts[i].children.end());
      held[level[i]] = std::move(facts[i]);
    }
    level = std::move(next);
  }
  return snapshot;
}

const X11WindowFacts* X11Snapshot::Find(xcb_window_t window) const {
  const auto found = facts_.find(window);
  return found == facts_.end() ? nullptr : &found->second;
}

}  // namespace quorvane
