// What a client shows the server it connects to: the authorization libXau finds
// for the display (XAUTHORITY, or ~/.Xauthority), as libxcb itself would choose
// it for a socket it had opened.
#ifndef QUORVANE_WALK_X11_AUTHORIZATION_H_
#define QUORVANE_WALK_X11_AUTHORIZATION_H_

#include <xcb/xcb.h>

#include <string>

namespace quorvane {

class X11Authorization {
 public:
  // For the connected socket to display number display. Holds none when the
  // authority file has no entry for it: the server may need none.
  X11Authorization(int socket, int display);

  // For xcb_connect_to_fd: nullptr when there is none. Valid while this lives.
  xcb_auth_info_t* info() { return name_.empty() ? nullptr : &info_; }

 private:
  std::string name_;
  std::string data_;
  xcb_auth_info_t info_{};
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_AUTHORIZATION_H_
