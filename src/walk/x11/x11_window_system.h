// The window system of an X display, over libxcb. Top-level windows are the
// children of every screen's root window; handles are XIDs; a window's text is
// its _NET_WM_NAME, or failing that its WM_NAME; visible means viewable.
//
// The walk enumerates a window k levels deep 2^(k-1) times, so the child lists,
// names and map states of a group of top-level windows' subtrees are fetched
// together when the first of them is walked, and kept until the group's walks are
// done: repeat visits cost no round trip, and the memory held is one entry per
// window of the group.
#ifndef QUORVANE_WALK_X11_WINDOW_SYSTEM_H_
#define QUORVANE_WALK_X11_WINDOW_SYSTEM_H_

#include <xcb/xcb.h>

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "walk/window_system.h"
#include "walk/x11/x11_connection.h"
#include "walk/x11/x11_window_facts.h"

namespace quorvane {

class X11WindowSystem : public WindowSystem {
 public:
  // Connects to display (a DISPLAY value). Throws WindowSystemError when it
  // cannot be reached.
  explicit X11WindowSystem(std::string display);

  void EnumWindows(WindowEnumProc proc, std::intptr_t value) override;
  void EnumChildWindows(WindowHandle parent, WindowEnumProc proc,
                        std::intptr_t value) override;
  int GetWindowTextW(WindowHandle window, char16_t* buffer, int capacity) override;
  // X has no way to ask the client that owns a window for its text.
  std::intptr_t SendGetTextLengthMessage(WindowHandle) override { return 0; }
  std::intptr_t SendGetTextMessage(WindowHandle, int, char16_t*) override { return 0; }
  bool IsWindowVisible(WindowHandle window) override;
  bool HasChildWindow(WindowHandle window) override;

  // The round trips made so far, for tests that check the cost of a walk.
  std::uint64_t round_trips() const { return connection_.round_trips(); }

 private:
  using FactsTable = std::unordered_map<xcb_window_t, X11WindowFacts>;

  // Counts the enumerations running; the outermost one starts with empty caches.
  class EnumerationScope;

  // The cached facts of window; outside the caches, fetched (and cached while an
  // enumeration runs).
  X11WindowFacts& Facts(xcb_window_t window);
  // Makes sure every descendant of every root is in the walk cache.
  void CacheSubtrees(std::span<const xcb_window_t> roots);
  bool SubtreeCached(xcb_window_t window) const;
  // Calls proc for every cached descendant of window, parent first.
  void VisitCachedSubtree(xcb_window_t window, WindowEnumProc proc, std::intptr_t value);

  X11Connection connection_;
  X11NameAtoms atoms_;
  FactsTable top_level_facts_;  // the top-level windows of the running EnumWindows
  FactsTable walk_facts_;       // what the running top-level window's walk fetched
  X11WindowFacts uncached_;     // the facts of a window asked about outside any walk
  int running_enumerations_ = 0;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_WINDOW_SYSTEM_H_
