// The user's D-Bus session bus, through sd-bus, for one method call with a
// deadline: a peer that never answers, or a bus that stalls, becomes a
// WindowSystemError instead of a process that hangs.
#ifndef QUORVANE_WALK_GNOME_SESSION_BUS_H_
#define QUORVANE_WALK_GNOME_SESSION_BUS_H_

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <string>

#include "walk/window_system_error.h"

namespace quorvane {

// The session bus cannot be reached at all: no address, nothing listening.
class SessionBusUnreachable : public WindowSystemError {
 public:
  using WindowSystemError::WindowSystemError;
};

struct BusMessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusMessage = std::unique_ptr<sd_bus_message, BusMessageUnref>;

// Where a method call goes.
struct BusMethod {
  const char* destination;
  const char* path;
  const char* interface;
  const char* member;
};

class SessionBus {
 public:
  // As long as a compositor gets to answer a round trip.
  static constexpr std::chrono::seconds kAnswerDeadline{5};

  // Starts connecting to DBUS_SESSION_BUS_ADDRESS (or $XDG_RUNTIME_DIR/bus).
  // Throws SessionBusUnreachable when that fails at once.
  SessionBus();

  // Calls method, with one string argument when argument is not null, never
  // starting a service for it, and returns the reply, which may be an error
  // reply. Connecting, the bus's greeting and the answer all fall under one
  // kAnswerDeadline. Throws WindowSystemError, naming peer, when the deadline
  // passes or the bus connection fails meanwhile.
  BusMessage Call(const BusMethod& method, const std::string& peer,
                  const char* argument = nullptr);

 private:
  // Closed without flushing: a call's reply is all a run waits for, and a bus
  // that stalled must not hold the run past its deadline (sd-bus's own flush
  // would wait again, up to its 90-second timeout).
  struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
  };
  std::unique_ptr<sd_bus, BusUnref> bus_;
};

// "name: message" of an error reply, or as much of it as there is, each
// cleaned and cut as a quoted text (CleanedText).
std::string BusErrorText(const sd_bus_error& error);

}  // namespace quorvane

#endif  // QUORVANE_WALK_GNOME_SESSION_BUS_H_
