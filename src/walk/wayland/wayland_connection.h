// One connection to a Wayland compositor, with a deadline on every wait: a
// compositor that stops answering, or a connection that breaks, becomes a
// WindowSystemError instead of a process that hangs. The deadline counts
// silence: each wait ends when the compositor sends something or takes what
// was sent, and the next wait has the whole deadline again, so a long list
// answered steadily is read whole. libwayland reads and writes the compositor
// through a MessageRelay, which keeps from it a message too long to read.
#ifndef QUORVANE_WALK_WAYLAND_WAYLAND_CONNECTION_H_
#define QUORVANE_WALK_WAYLAND_WAYLAND_CONNECTION_H_

#include <wayland-client-core.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "walk/wayland/message_relay.h"
#include "walk/window_system_error.h"

namespace quorvane {

// No compositor could be reached at all: nothing listens where the
// environment points, or the socket refuses the connection.
class CompositorUnreachable : public WindowSystemError {
 public:
  using WindowSystemError::WindowSystemError;
};

// The compositor sent a message over Wayland's limit of 4,096 bytes (a title
// over 4 KiB that it did not cut), which libwayland cannot read: the connection
// is over, but everything that came before that message was read and
// dispatched.
class OversizedMessage : public WindowSystemError {
 public:
  using WindowSystemError::WindowSystemError;
};

// True when WAYLAND_SOCKET or WAYLAND_DISPLAY is set and not empty: the user's
// desktop is a Wayland one.
bool WaylandDesktopNamed();

class WaylandConnection {
 public:
  // The longest a compositor may stay silent while an answer is awaited.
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
  // WindowSystemError when the connection is lost (OversizedMessage when an
  // oversized message ended it) or the compositor stays silent for
  // kAnswerDeadline.
  void RoundTrip();

  // Makes room for a request of bytes before it is queued: libwayland holds
  // what it has not sent in a buffer of 4 KiB and ends the connection when the
  // buffer is full and the socket takes nothing more. So once what was queued
  // since the last wait would pass kQueuedMost, this sends it and waits until
  // the compositor has taken it all, reading and dispatching what it sends
  // meanwhile. Throws as RoundTrip does.
  void MakeRoom(std::size_t bytes);

  // Sends what is queued, as the socket drains, and dispatches the events that
  // arrive until done() is true.
  // For a client that keeps the compositor's unanswered requests few: a
  // compositor may drop a client whose answers it cannot write at once.
  // Throws as RoundTrip does.
  void DispatchUntil(const std::function<bool()>& done);

  // How many round trips were made.
  std::uint64_t round_trips() const { return round_trips_; }

 private:
  // Below libwayland's 4,096 bytes, leaving room for requests queued without
  // MakeRoom.
  static constexpr std::size_t kQueuedMost = 3072;

  [[noreturn]] void FailLost();
  [[noreturn]] void FailOversized();
  [[noreturn]] void FailSilent();
  // Dispatches the events already read; unless that made done true, relays
  // what is ready and, if that gave libwayland nothing to read, waits
  // (kAnswerDeadline at most, or not at all) until the compositor sends more
  // or takes more of what was sent, and relays it; then reads and dispatches
  // what came.
  enum class Wait { kUntilActivity, kNo };
  void Dispatch(Wait wait, const std::function<bool()>& done);
  // True when the relay gave libwayland bytes (or the end) it has not read.
  bool LibraryHasInput() const;
  // Sends all that is queued, waiting for the socket to drain.
  void Flush();

  std::string name_;
  wl_display* display_ = nullptr;
  std::optional<MessageRelay> relay_;
  std::uint64_t round_trips_ = 0;
  std::size_t queued_ = 0;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_WAYLAND_CONNECTION_H_
