// The desktop as libX11 sees it (through the x11_desktop_view tool), and the listing
// that follows from it by the walk's rules: what end-to-end tests of real programs
// compare quorvane's output with, derived without quorvane's own code.
#ifndef QUORVANE_TESTS_X11_DESKTOP_VIEW_H_
#define QUORVANE_TESTS_X11_DESKTOP_VIEW_H_

#include <string>
#include <vector>

namespace quorvane::testing {

struct ViewedWindow {
  int depth = 0;      // 0: a child of the root
  std::string xid;    // 8 uppercase hexadecimal digits, as quorvane prints handles
  bool viewable = false;
  bool input_only = false;  // of class InputOnly
  // The state in its WM_STATE: "-" for none, "?" for a property without one,
  // else the number ("1" normal, "3" iconic, "4" ctwm's other workspaces).
  std::string wm_state;
  bool managed = false;  // a window manager runs on its screen (owns WM_Sn)
  // The manager's check window: the root names it in _NET_SUPPORTING_WM_CHECK
  // and it names itself there.
  bool check = false;
  std::string type;   // the name property's type, "" without a name
  std::string name;   // UTF-8, as Xlib decodes it; "" without a name
  bool operator==(const ViewedWindow&) const = default;
};

// Every window below the roots of display, parent first, children top of the
// stacking order first; names decoded by Xlib in locale (an LC_ALL value).
std::vector<ViewedWindow> ViewDesktop(const std::string& display, const std::string& locale);

// Waits until every one of names is the name of a viewable window, as Xlib decodes
// it in locale. Throws when that takes longer than seconds.
void WaitForViewableNames(const std::string& display, const std::string& locale,
                          const std::vector<std::string>& names, double seconds);

// Waits until a window manager has announced itself on the first screen.
void WaitForWindowManager(const std::string& display, double seconds);

// Waits until a client redirects the first screen's root: a window manager that
// announces nothing has started.
void WaitForRootRedirect(const std::string& display, double seconds);

// Whether w is a window manager's client: it carries WM_STATE and a manager runs
// on its screen.
bool IsClient(const ViewedWindow& w);

// The console lines of a listing of view without "visible": the top-level windows
// are the window manager's clients found below each child of the root, top first
// and none below another, or where there is none the child of the root itself;
// the manager's check window is left out. Each is listed when it is named and
// shown (a client in any state but withdrawn, any other window viewable; an
// InputOnly window never), and below each every named descendant, visited again
// by every ancestor with children; names cut to 99 and 199 UTF-16 code units,
// control characters shown as U+FFFD.
std::vector<std::string> ListingOf(const std::vector<ViewedWindow>& view);

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_X11_DESKTOP_VIEW_H_
