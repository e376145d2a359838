// The files an X server keeps in /tmp, for the tests that start compositors
// with an Xwayland: the socket directory and the displays' lock files.
#ifndef QUORVANE_TESTS_SUPPORT_X_DISPLAY_FILES_H_
#define QUORVANE_TESTS_SUPPORT_X_DISPLAY_FILES_H_

#include <string>

namespace quorvane::testing {

// Gives /tmp/.X11-unix the system's own owner and mode (root's when the tests
// run as root, writable by everyone, sticky), making it where it is missing.
// An Xwayland that another user ran (sway's, as nobody) may have made it its
// own, and KWin 6 then refuses to open its display there.
void EnsureX11SocketDirectory();

// The display (":N") whose lock file names pid as its server; "" when none. A
// compositor that starts its Xwayland only when the first X client connects
// (KWin 6, sway, labwc) holds the display's sockets and lock itself.
std::string DisplayLockedBy(int pid);

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_SUPPORT_X_DISPLAY_FILES_H_
