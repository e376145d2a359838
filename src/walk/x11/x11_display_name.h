// A DISPLAY value taken apart as libxcb takes it: [protocol/][host]:display[.screen],
// or the path of a socket ([unix:]/path[.screen]).
#ifndef QUORVANE_WALK_X11_DISPLAY_NAME_H_
#define QUORVANE_WALK_X11_DISPLAY_NAME_H_

#include <optional>
#include <string>

namespace quorvane {

struct X11DisplayName {
  std::string protocol;  // "tcp", "inet", "inet6", "unix"; empty: none named
  std::string host;      // empty: this machine; for a socket's path, the path
  int display = 0;
  int screen = 0;
  bool socket_path = false;  // host is the path of the server's socket
};

// Nothing when name is not a display name.
std::optional<X11DisplayName> ParseX11DisplayName(const std::string& name);

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_DISPLAY_NAME_H_
