// The window system of an X display, over libxcb. Top-level windows are the
// programs' windows: a window manager puts each one into a frame of its own and
// marks it with WM_STATE (the client window of ICCCM), and the frame's other
// windows are the manager's title bar and borders, as Windows counts them part of
// the program's window. So each child of every screen's root window, top of the
// stacking order first, stands for the clients found in its subtree, searched
// top first and not below another client; one with no client inside (every
// window where no manager runs, override-redirect menus, a manager's pagers and
// panels) stands for itself. WM_STATE makes a client only while a manager runs on
// the window's screen (owns its WM_Sn selection): one that quit leaves it behind.
// The manager's check window (the window the root names in
// _NET_SUPPORTING_WM_CHECK, naming itself back) is left out, as EnumWindows never
// visits Windows' message-only windows. Handles are XIDs; a window's text is its
// _NET_WM_NAME, or failing that its WM_NAME. Visible means viewable, except for
// a client, which is visible while its WM_STATE says its program shows it (any
// state but WithdrawnState: a minimized window, or one on another workspace,
// counts), and its subtree: mapped with every ancestor up to a visible client.
// An InputOnly window, which draws nothing, is never visible.
//
// The walk enumerates a window k levels deep 2^(k-1) times, so what it asks about
// windows is read ahead into one snapshot, with one lifetime:
// - EnumWindows reads the children of the root in groups of 256, each with all
//   their descendants, as one stream (X11GroupStream): the groups after the one
//   being walked are read meanwhile, as far as a bound on the windows held
//   allows. On reaching a group's first window it takes that group's snapshot,
//   which replaces the one before;
// - EnumChildWindows on a window the snapshot does not hold reads that window and
//   its descendants into a new snapshot the same way, and visits from it;
// - the enumeration that read a snapshot drops it when it returns, unless a
//   nested one has replaced it meanwhile;
// - a window the snapshot does not hold is read from the server on its own, at
//   every call (visible then by its WM_STATE for a client, else viewable).
// Repeat visits cost no round trip, and the memory held is one entry per window
// of the groups read ahead (X11GroupStream::kWindowsHeldAhead windows, or one
// group's when larger). The listing is thus a snapshot read in groups, each read
// while the groups before it are walked: a window destroyed before the stream
// asks for it has no text, no children and is not visible; one destroyed after
// is reported as it was read.
#ifndef QUORVANE_WALK_X11_WINDOW_SYSTEM_H_
#define QUORVANE_WALK_X11_WINDOW_SYSTEM_H_

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "walk/window_system.h"
#include "walk/x11/x11_connection.h"
#include "walk/x11/x11_snapshot.h"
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
  // Without descendants' questions, the attributes (map state and class) are
  // read only of the root's children and of the manager's clients.
  void PlanVisibilityQuestions(bool of_descendants) override {
    descendants_visibility_ = of_descendants;
  }

  // The round trips made so far, for tests that check the cost of a walk.
  std::uint64_t round_trips() const { return connection_.round_trips(); }

 private:
  // A snapshot read by one enumeration, dropped when it ends.
  class SnapshotReading;

  // Calls use with the facts of window: the snapshot's, or for a window the
  // snapshot does not hold, facts read from the server for this call.
  template <class Use>
  auto WithFacts(xcb_window_t window, Use use);

  // The screens' roots, screen 0's first.
  std::vector<xcb_window_t> Roots() const;
  // The managers as EnumWindows last read them with the roots' children; read
  // on their own (one round trip) when asked before any EnumWindows.
  const X11Managers& Managers();

  X11Connection connection_;
  X11Atoms atoms_;
  std::optional<X11Managers> managers_;
  bool descendants_visibility_ = true;  // IsWindowVisible may be asked of any window
  // Shared with the enumerations visiting from it, so that a nested enumeration
  // that replaces it takes nothing from under them.
  std::shared_ptr<const X11Snapshot> snapshot_;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_WINDOW_SYSTEM_H_
