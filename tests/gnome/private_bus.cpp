/*
 * Brings up what a GNOME route test runs against: a bus, a fake Shell that finds it through its
 * environment, and a scripted compositor. Bus and Shell each count as started once they print
 * their first line, so callers need no waits of their own. The bus must outlive the Shell and each
 * run that is given its address.
 */
#include "gnome/private_bus.h"

#include <signal.h>

#include <stdexcept>

namespace quorvane::testing {

PrivateBus::PrivateBus() : directory_(MakeTempDir()) {
  RunOptions options;
  options.argv = {"dbus-daemon", "--session", "--nofork", "--print-address",
                  "--address=unix:path=" + directory_ + "/bus"};
  daemon_ = std::make_unique<ChildProcess>(options);
  const auto line = daemon_->ReadLine(60);
  if (!line) throw std::runtime_error("dbus-daemon did not start: " + daemon_->Wait(5).err);
  // Taken as the daemon prints it, which may add a guid to the path asked for.
  address_ = *line;
}

PrivateBus::~PrivateBus() {
  daemon_->Signal(SIGCONT);
  // Ended before its directory is removed, because its socket lies there.
  daemon_.reset();  // SIGKILL, reaped
  RemoveTree(directory_);
}

std::vector<std::string> PrivateBus::ClientEnvironment() const {
  return {"DBUS_SESSION_BUS_ADDRESS=" + address_};
}

std::unique_ptr<ChildProcess> StartFakeShell(const PrivateBus& bus,
                                             const std::vector<std::string>& arguments) {
  RunOptions options;
  options.argv = {FAKE_SHELL_BINARY};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = bus.ClientEnvironment();
  auto shell = std::make_unique<ChildProcess>(options);
  // No line at all also differs from "ready", so an early exit or a timeout throws too.
  if (shell->ReadLine(60) != "ready") {
    throw std::runtime_error("fake_shell did not start: " + shell->Wait(5).err);
  }
  return shell;
}

std::unique_ptr<Compositor> MutterLookalike() {
  return Compositor::Scripted({"--globals=none", "--offer=gtk_shell1:5"});
}

QuorvaneRun RunQuorvaneWithBus(const Compositor& compositor, const std::string& bus_address) {
  RunOptions options = WaylandQuorvaneOptions(DesktopEnvironment{&compositor, "", ""}, "");
  options.env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
  return RunInFreshDirectory(options);
}

}  // namespace quorvane::testing
