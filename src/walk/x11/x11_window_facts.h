// What the walk asks about a window (its children, name, map state and whether a
// window manager manages it), fetched from the server for many windows at once
// with pipelined requests; and what the roots say about the window managers,
// read with the list of their children.
#ifndef QUORVANE_WALK_X11_WINDOW_FACTS_H_
#define QUORVANE_WALK_X11_WINDOW_FACTS_H_

#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "walk/x11/x11_connection.h"
#include "walk/x11/x11_text.h"

namespace quorvane {

// The atoms of the properties read that have no predefined value; XCB_NONE when
// the server has never heard of them, in which case no window can carry them.
struct X11Atoms {
  xcb_atom_t net_wm_name = XCB_NONE;
  xcb_atom_t utf8_string = XCB_NONE;
  xcb_atom_t compound_text = XCB_NONE;
  xcb_atom_t wm_state = XCB_NONE;
  xcb_atom_t net_supporting_wm_check = XCB_NONE;
  // WM_Sn for each screen n: the selection its window manager owns.
  std::vector<xcb_atom_t> wm_screen_selections;
};

// Looks the atoms up in one round trip, WM_Sn for every screen of the connection.
X11Atoms LookUpAtoms(X11Connection& connection);

// The window managers of the screens, as the server says at one moment.
struct X11Managers {
  // The roots of the screens where a window manager runs: it owns the screen's
  // WM_Sn selection, or (older managers such as twm, cwm and evilwm own none)
  // has the root's SubstructureRedirect, which one client at a time may hold and
  // only a window manager takes. WM_STATE counts only there, since a manager
  // that quits leaves it behind on every window it managed.
  std::vector<xcb_window_t> managed_roots;
  // The windows the roots name in _NET_SUPPORTING_WM_CHECK. One that names itself
  // back in its own _NET_SUPPORTING_WM_CHECK is a manager's check window, there
  // only so that programs can tell which manager runs.
  std::vector<xcb_window_t> named_checks;

  bool Manages(xcb_window_t root) const;
  bool NamedAsCheck(xcb_window_t window) const;
};

struct X11Roots {
  std::vector<std::vector<xcb_window_t>> children;  // of each root, top first
  X11Managers managers;
};

// The children of every root and the managers of their screens, in one round
// trip; roots are the screens' roots in the order of the connection's setup, so
// that roots[n] is screen n's.
X11Roots FetchRoots(X11Connection& connection, const X11Atoms& atoms,
                    std::span<const xcb_window_t> roots);

// How many code units of a name are read with the rest of a window's facts; a
// caller that wants more of a longer name costs more requests (one for UTF-8).
constexpr std::size_t kNameUnitsFirstRead = 255;

// Windows' requests go out in pieces of kWindowsPerPiece, up to kWindowsInFlight
// windows ahead of the replies read: few enough that the requests in flight fit
// the socket buffers (x11_window_facts.cpp says why).
inline constexpr std::size_t kWindowsPerPiece = 512;
inline constexpr std::size_t kWindowsInFlight = 6 * kWindowsPerPiece;

struct X11Name {
  std::u16string text;              // "" when the window has none
  xcb_atom_t property = XCB_NONE;   // the property it came from
  // The property goes on past what was read: text then holds only the code units
  // certain to match the whole name's, and a longer read may add more. A name
  // ends at its first NUL, so once one was read the name is whole.
  bool cut = false;
};

struct X11WindowFacts {
  bool mapped = false;
  // Of class InputOnly: it takes input but draws nothing, so no one ever sees it.
  bool input_only = false;
  // A window manager's client: the window carries WM_STATE, which a manager
  // sets on every program window it manages, and a manager runs on its screen.
  bool client = false;
  // The check window of the manager of its screen.
  bool manager_check = false;
  // What IsWindowVisible answers: viewable (mapped with all its ancestors), or
  // for a client whether its program shows it: any WM_STATE but WithdrawnState
  // (NormalState, IconicState when minimized, or a state of the manager's own,
  // such as ctwm's InactiveState for another workspace). Never for an InputOnly
  // window. A snapshot carries a client's answer down its subtree.
  bool visible = false;
  std::vector<xcb_window_t> children;  // top of the stacking order first
  X11Name name;
};

// How many bytes of a name are fetched so that its first units code units come
// out right: a code unit takes at most three bytes of UTF-8, and a sequence cut at
// the end is only trusted up to its start.
std::size_t NameBytesFor(std::size_t units);

// The sequence numbers of the requests for one window's facts, sent and not yet
// read.
struct X11FactsRequests {
  std::array<unsigned int, 8> sequences{};
  std::size_t count = 0;
  bool attributes = true;  // a first step's: the attributes were asked for
  bool names = false;      // a first step's: the names and WM_STATE were asked for
};

// The properties the facts are read from that a window carries, as the list of
// its properties says: most windows (a frame's title bars, borders and buttons, a
// program's inner windows) carry none of them, and cost no request for them.
struct X11PropertiesCarried {
  bool net_wm_name = false;
  bool wm_name = false;
  bool wm_state = false;  // only where a window manager runs, which alone sets it
  // A client whose attributes the first step left out: its visibility needs them.
  bool attributes = false;
  bool any() const { return net_wm_name || wm_name || wm_state || attributes; }
  // Not for the second step: the window carries a name, read or to be read. Its
  // children are likely to carry names too, and are asked for theirs at once.
  bool named = false;
};

// A window's facts are read in two steps. The first asks for its children, its
// attributes (unless with_attributes is false) and the list of its properties
// (and for a window a root names as its manager's check window, what it names in
// turn); the second, only for a window that carries any, for kNameUnitsFirstRead
// units of its names and its WM_STATE, and for a client whose attributes the first
// left out, those. With names_at_once, the first step asks for the names and
// WM_STATE instead of the list, for a window that most likely carries a name (a
// named window's child, a program's window on a screen without a manager): its
// names then cost no round trip of their own. Without attributes, a window's
// facts say it is not visible: what is left out is only what tells whether a
// descendant is. The caller flushes, and reads each step's requests with its Read
// function or drops them with DiscardWindowFacts, in the order sent among the
// requests of other windows; a second step's requests may go out with the first
// step's requests of other windows.
X11FactsRequests SendWindowFactsRequests(X11Connection& connection, const X11Atoms& atoms,
                                         const X11Managers& managers, xcb_window_t window,
                                         bool with_attributes = true, bool names_at_once = false);
// The facts the first step's replies tell, with the managers and the window the
// requests were sent with, and in carried the properties a second step reads;
// empty facts (and nothing carried) for a window that is gone (the server
// answered one of its requests with an error).
X11WindowFacts ReadWindowFacts(X11Connection& connection, const X11Atoms& atoms,
                               const X11Managers& managers, xcb_window_t window,
                               const X11FactsRequests& requests,
                               X11PropertiesCarried& carried);
X11FactsRequests SendPropertyRequests(X11Connection& connection, const X11Atoms& atoms,
                                      xcb_window_t window, const X11PropertiesCarried& carried);
// Adds the name and the client state the second step's replies tell to facts. A
// property removed meanwhile, or a window destroyed meanwhile, adds nothing.
void ReadProperties(X11Connection& connection, const X11Atoms& atoms,
                    const X11PropertiesCarried& carried, const X11FactsRequests& requests,
                    X11WindowFacts& facts);
void DiscardWindowFacts(X11Connection& connection, const X11FactsRequests& requests);

// The facts of each window, in the order given, with kNameUnitsFirstRead units of
// each name; managers tells where WM_STATE counts and which windows may be check
// windows (those alone are asked whether they name themselves). A window the
// server no longer knows (it answered one of its requests with an error) gets
// empty facts: no children, no name, not visible.
std::vector<X11WindowFacts> FetchWindowFacts(X11Connection& connection,
                                             const X11Atoms& atoms,
                                             const X11Managers& managers,
                                             std::span<const xcb_window_t> windows,
                                             bool with_attributes = true);

// The name of window read on its own from property, with up to name_bytes bytes;
// no name when the window is gone or the property has been removed meanwhile.
X11Name FetchName(X11Connection& connection, const X11Atoms& atoms, xcb_window_t window,
                  xcb_atom_t property, std::size_t name_bytes);

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_WINDOW_FACTS_H_
