// A deadline on opening an X connection, kept without a thread. xcb_connect has
// no timeout: a host that never answers the connection, or a server that accepts
// it and never answers the handshake, would hold it forever. Once the deadline
// has passed, a timer's signal shuts down the sockets made since the deadline was
// set (libxcb's, or those of a name lookup on the way), which ends libxcb's wait
// with the connection failed.
#ifndef QUORVANE_WALK_X11_CONNECT_DEADLINE_H_
#define QUORVANE_WALK_X11_CONNECT_DEADLINE_H_

#include <time.h>

#include <chrono>
#include <cstddef>

namespace quorvane {

class X11ConnectDeadline {
 public:
  // Sets the deadline for the calling thread, to which alone the signal goes,
  // and which must make the connection. Throws std::system_error when the timer
  // cannot be made, std::length_error when too many connections are being made
  // at once.
  explicit X11ConnectDeadline(std::chrono::milliseconds deadline);
  ~X11ConnectDeadline();
  X11ConnectDeadline(const X11ConnectDeadline&) = delete;
  X11ConnectDeadline& operator=(const X11ConnectDeadline&) = delete;

  // Stops the timer; true when the deadline had passed, whatever the connection
  // then made of it.
  bool Stop();

 private:
  std::size_t index_;
  timer_t timer_;  // made in the constructor's body
  bool stopped_ = false;
  bool passed_ = false;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_CONNECT_DEADLINE_H_
