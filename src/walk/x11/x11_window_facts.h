// What the walk asks about a window (its children, name and map state), fetched
// from the server for many windows at once with pipelined requests.
#ifndef QUORVANE_WALK_X11_WINDOW_FACTS_H_
#define QUORVANE_WALK_X11_WINDOW_FACTS_H_

#include <xcb/xcb.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "walk/x11/x11_connection.h"
#include "walk/x11/x11_text.h"

namespace quorvane {

// The atoms of the name properties that have no predefined value; XCB_NONE when
// the server has never heard of them, in which case no window can carry them.
struct X11NameAtoms {
  xcb_atom_t net_wm_name = XCB_NONE;
  xcb_atom_t utf8_string = XCB_NONE;
  xcb_atom_t compound_text = XCB_NONE;
};

X11NameAtoms LookUpNameAtoms(X11Connection& connection);

struct X11WindowFacts {
  bool viewable = false;               // mapped with all its ancestors
  std::vector<xcb_window_t> children;  // top of the stacking order first
  std::u16string text;                 // the name, "" when it has none
  // The property the name came from, and how many leading code units of text are
  // certain: all of them unless the property holds more than was fetched.
  xcb_atom_t text_property = XCB_NONE;
  X11TextEncoding text_encoding = X11TextEncoding::kLatin1;
  bool text_is_prefix = false;
  std::size_t exact_text_units = 0;
  // Set by the cache: every descendant of this window is cached too.
  bool subtree_cached = false;
};

// How many bytes of a name are fetched so that its first units code units come
// out right: a code unit takes at most three bytes of UTF-8, and a sequence cut at
// the end is only trusted up to its start.
std::size_t NameBytesFor(std::size_t units);

// The facts of each window, in the order given. A window the server no longer
// knows (it answered one of its requests with an error) gets empty facts: no
// children, no name, not viewable. name_bytes bounds the bytes fetched per name.
std::vector<X11WindowFacts> FetchWindowFacts(X11Connection& connection,
                                             const X11NameAtoms& atoms,
                                             std::span<const xcb_window_t> windows,
                                             std::size_t name_bytes);

// The children of each window, top of the stacking order first; none for a window
// that is gone.
std::vector<std::vector<xcb_window_t>> FetchChildren(X11Connection& connection,
                                                     std::span<const xcb_window_t> windows);

// The name of window read again from property, with up to name_bytes bytes.
// Updates the text fields of facts; a window gone meanwhile keeps what it had.
void RefetchName(X11Connection& connection, const X11NameAtoms& atoms,
                 xcb_window_t window, std::size_t name_bytes, X11WindowFacts& facts);

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_WINDOW_FACTS_H_
