// The facts of a group of windows and of all their descendants, read together
// and then looked up as often as the walk asks, without a round trip.
#ifndef QUORVANE_WALK_X11_SNAPSHOT_H_
#define QUORVANE_WALK_X11_SNAPSHOT_H_

#include <xcb/xcb.h>

#include <span>
#include <unordered_map>
#include <vector>

#include "walk/x11/x11_connection.h"
#include "walk/x11/x11_window_facts.h"

namespace quorvane {

class X11Snapshot {
 public:
  // Reads the facts of windows and of every descendant, level by level: the
  // round trips grow with the depth of the subtrees, not with their size. A
  // window is taken under the first parent that lists it, so should windows be
  // reparented while the levels are read, what is held is still a tree.
  // managers are the screens' window managers, read with the roots' children.
  // Below windows, the attributes are read only of clients unless
  // descendants_attributes.
  static X11Snapshot Read(X11Connection& connection, const X11Atoms& atoms,
                          const X11Managers& managers,
                          std::span<const xcb_window_t> windows, bool descendants_attributes);

  // A snapshot of facts read elsewhere (an X11GroupStream's group): windows and
  // every descendant the facts name must be held.
  using Facts = std::unordered_map<xcb_window_t, X11WindowFacts>;
  static X11Snapshot Of(Facts facts, std::span<const xcb_window_t> windows);

  // The facts of window, nullptr when the snapshot does not hold it.
  const X11WindowFacts* Find(xcb_window_t window) const;

  // The top-level windows that window, one of those the snapshot was read from,
  // stands for: the window manager's clients in its subtree, top first, none
  // below another (a frame holds its program's window, or a tabbed frame
  // several); window itself when it holds none; none at all for a manager's
  // check window, which is no window of the desktop. nullptr when the snapshot
  // was not read from window.
  const std::vector<xcb_window_t>* TopLevelsFor(xcb_window_t window) const;

 private:
  // Finds the clients below each window read from, and makes every window of a
  // client's subtree visible when it is mapped, not InputOnly, its ancestors up
  // to the client are, and the client is shown: a minimized program's frame is
  // unmapped, but what its program shows inside counts as shown.
  void FindClients(std::span<const xcb_window_t> windows);

  Facts facts_;
  std::unordered_map<xcb_window_t, std::vector<xcb_window_t>> top_levels_;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_SNAPSHOT_H_
