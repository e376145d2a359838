// The facts of a group of windows and of all their descendants, read together
// and then looked up as often as the walk asks, without a round trip.
#ifndef QUORVANE_WALK_X11_SNAPSHOT_H_
#define QUORVANE_WALK_X11_SNAPSHOT_H_

#include <xcb/xcb.h>

#include <span>
#include <unordered_map>

#include "walk/x11/x11_connection.h"
#include "walk/x11/x11_window_facts.h"

namespace quorvane {

class X11Snapshot {
 public:
  // Reads the facts of windows and of every descendant, level by level: the
  // round trips grow with the depth of the subtrees, not with their size. A
  // window is taken under the first parent that lists it, so should windows be
  // reparented while the levels are read, what is held is still a tree.
  static X11Snapshot Read(X11Connection& connection, const X11NameAtoms& atoms,
                          std::span<const xcb_window_t> windows);

  // The facts of window, nullptr when the snapshot does not hold it.
  const X11WindowFacts* Find(xcb_window_t window) const;

 private:
  std::unordered_map<xcb_window_t, X11WindowFacts> facts_;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_SNAPSHOT_H_
