// A session bus of the test's own and a fake GNOME Shell on it, beside a
// Wayland compositor that looks like mutter to quorvane (it offers gtk_shell1
// and no window list), for the GNOME route's answers that only a fake can give.
#ifndef QUORVANE_TESTS_GNOME_PRIVATE_BUS_H_
#define QUORVANE_TESTS_GNOME_PRIVATE_BUS_H_

#include <memory>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "wayland/wayland_desktop.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {

// A dbus-daemon on a socket in a directory of its own, ended (stopped or not)
// and its directory removed with the object.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  int pid() const { return daemon_->pid(); }
  // What a client of this bus runs with.
  std::vector<std::string> ClientEnvironment() const;

 private:
  std::string directory_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

// tests/tools/fake_shell with arguments, on bus, until the object goes; it
// answers once it has said it is ready.
std::unique_ptr<ChildProcess> StartFakeShell(const PrivateBus& bus,
                                             const std::vector<std::string>& arguments);

// A compositor that quorvane takes for mutter.
std::unique_ptr<Compositor> MutterLookalike();

// Runs quorvane on compositor with no X display and DBUS_SESSION_BUS_ADDRESS
// set to bus_address.
QuorvaneRun RunQuorvaneWithBus(const Compositor& compositor, const std::string& bus_address);

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_GNOME_PRIVATE_BUS_H_
