/*
 * Reads a forest of windows breadth first into a map, then works out once which windows in it are
 * clients and what shows inside them, so that later lookups only consult the two maps. Read and Of
 * both end in FindClients, which needs the complete facts: it uses at(), which throws for a window
 * that is not held.
 */
#include "walk/x11/x11_snapshot.h"

#include <utility>
#include <vector>

namespace quorvane {

X11Snapshot X11Snapshot::Read(X11Connection& connection, const X11Atoms& atoms,
                              const X11Managers& managers,
                              std::span<const xcb_window_t> windows,
                              bool descendants_attributes) {
  X11Snapshot::Facts held;
  std::vector<xcb_window_t> level;
  for (xcb_window_t window : windows) {
    // The empty entry claims the window, so a duplicate in windows is fetched once.
    if (held.try_emplace(window).second) level.push_back(window);
  }
  for (bool first = true; !level.empty(); first = false) {
    std::vector<X11WindowFacts> facts = FetchWindowFacts(connection, atoms, managers, level,
                                                         first || descendants_attributes);
    std::vector<xcb_window_t> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      // If A and B in this level both list C, the earlier one keeps it and the other drops it, so
      // no window is fetched twice and the loop ends.
      std::erase_if(facts[i].children,
                    [&](xcb_window_t child) { return !held.try_emplace(child).second; });
      next.insert(next.end(), facts[i].children.begin(), facts[i].children.end());
      held[level[i]] = std::move(facts[i]);
    }
    level = std::move(next);
  }
  return Of(std::move(held), windows);
}

X11Snapshot X11Snapshot::Of(Facts facts, std::span<const xcb_window_t> windows) {
  X11Snapshot snapshot;
  snapshot.facts_ = std::move(facts);
  snapshot.FindClients(windows);
  return snapshot;
}

void X11Snapshot::FindClients(std::span<const xcb_window_t> windows) {
  // Explicit stacks rather than recursion: a deep tree must not exhaust the call
  // stack.
  std::vector<xcb_window_t> pending;
  for (xcb_window_t window : windows) {
    if (top_levels_.contains(window)) continue;
    // Made before the check below, so a manager's check window gets an empty list, not nullptr.
    std::vector<xcb_window_t>& clients = top_levels_[window];
    if (facts_.at(window).manager_check) continue;
    pending.assign(1, window);
    while (!pending.empty()) {
      const xcb_window_t searched = pending.back();
      pending.pop_back();
      X11WindowFacts& facts = facts_.at(searched);
      if (!facts.client) {
        // Pushed bottom first, so that the top child is searched next.
        pending.insert(pending.end(), facts.children.rbegin(), facts.children.rend());
        continue;
      }
      // The client's children are not pushed to pending, so no client below it is listed.
      clients.push_back(searched);
      std::vector<const X11WindowFacts*> inside{&facts};
      while (!inside.empty()) {
        const X11WindowFacts& parent = *inside.back();
        inside.pop_back();
        for (xcb_window_t child : parent.children) {
          X11WindowFacts& child_facts = facts_.at(child);
          // Parents are settled before their children are pushed: one unmapped window hides its
          // whole subtree.
          child_facts.visible =
              child_facts.mapped && !child_facts.input_only && parent.visible;
          inside.push_back(&child_facts);
        }
      }
    }
    if (clients.empty()) clients.push_back(window);
  }
}

const X11WindowFacts* X11Snapshot::Find(xcb_window_t window) const {
  const auto found = facts_.find(window);
  return found == facts_.end() ? nullptr : &found->second;
}

const std::vector<xcb_window_t>* X11Snapshot::TopLevelsFor(xcb_window_t window) const {
  const auto found = top_levels_.find(window);
  return found == top_levels_.end() ? nullptr : &found->second;
}

}  // namespace quorvane
