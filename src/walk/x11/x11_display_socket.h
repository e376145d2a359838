// The socket to an X display, opened by quorvane itself rather than by libxcb, so
// that the connection is made under a deadline and the process knows the one
// descriptor that its deadlines may end. Tried in libxcb's order: the abstract
// local socket, the socket file, then TCP (a host named, or none and no local
// socket).
#ifndef QUORVANE_WALK_X11_DISPLAY_SOCKET_H_
#define QUORVANE_WALK_X11_DISPLAY_SOCKET_H_

#include <chrono>

#include "report/file_descriptor.h"
#include "walk/x11/x11_display_name.h"

namespace quorvane {

struct X11DisplaySocket {
  FileDescriptor socket;   // connected and non-blocking; not open when none could be
  int error_number = 0;    // when not open: why the last try failed
  bool timed_out = false;  // when not open: the deadline passed first
};

// Never waits past deadline: a host that never answers, a name lookup that does
// not end, a local server whose queue of connections stays full.
X11DisplaySocket OpenX11DisplaySocket(const X11DisplayName& name,
                                      std::chrono::steady_clock::time_point deadline);

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_DISPLAY_SOCKET_H_
