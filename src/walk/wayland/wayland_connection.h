// One connection to a Wayland compositor, with a deadline on every wait: a
// compositor that stops answering, or a connection that breaks, becomes a
// WindowSystemError instead of a process that hangs.
#ifndef QUORVANE_WALK_WAYLAND_WAYLAND_CONNECTION_H_
#define QUORVANE_WALK_WAYLAND_WAYLAND_CONNECTION_H_

#include <wayland-client-core.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "walk/window_system_error.h"

namespace quorvane {

// No compositor could be reached at all: nothing listens where the
// environment points, or the socket refuses the connection.
class CompositorUnreachable : public WindowSystemError {
 public:
  using WindowSystemError::WindowSystemError;
};

// True when WAYLAND_SOCKET or WAYLAND_DISPLAY is set and not empty: the user's
// desktop is a Wayland one.
bool WaylandDesktopNamed();

class WaylandConnection {
 public:
  // The longest a compositor may take to answer one round trip.
  static constexpr std::chrono::seconds kAnswerDeadline{5};

  // Connects where WAYLAND_SOCKET or WAYLAND_DISPLAY points. Throws
  // CompositorUnreachable when that fails.
  WaylandConnection();
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* get() const { return display_; }
  // "the Wayland compositor \"wayland-1\"" or, for an inherited socket, "the
  // Wayland compositor of WAYLAND_SOCKET=5": how messages name it. Read from
  // the environment before connecting, since libwayland unsets WAYLAND_SOCKET
  // when it takes the socket.
  const std::string& name() const { return name_; }

  // Sends what is queued, then waits until the compositor has answered every
  // request sent so far, dispatching the events that arrive meanwhile. Throws
  // WindowSystemError when the connection is lost or the compositor stays
  // silent for kAnswerDeadline.
  void RoundTrip();

  // How many round trips were made.
  std::uint64_t round_trips() const { return round_trips_; }

 private:
  [[noreturn]] void FailLost();

  std::string name_;
  wl_display* display_ = nullptr;
  std::uint64_t round_trips_ = 0;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_WAYLAND_CONNECTION_H_
