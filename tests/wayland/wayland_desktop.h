// What the Wayland end-to-end tests share: compositors on private sockets (sway,
// Weston, toplevel_compositor), toplevels opened on them by wayland_toplevels,
// and runs of the real quorvane binary against them.
#ifndef QUORVANE_TESTS_WAYLAND_WAYLAND_DESKTOP_H_
#define QUORVANE_TESTS_WAYLAND_WAYLAND_DESKTOP_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/subprocess.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {

// A compositor listening in a runtime directory of its own for as long as this
// object lives; killed (stopped or not) and its directory removed afterwards.
class Compositor {
 public:
  // sway, headless. sway refuses to run as root, so under root it runs as
  // user nobody, who owns the runtime directory. With xwayland, X11 programs
  // reach it through an Xwayland that starts when the first connects
  // (x_display() names its display).
  static std::unique_ptr<Compositor> Sway(bool xwayland = false);
  // labwc, headless, as the user running the tests, with its Xwayland.
  static std::unique_ptr<Compositor> Labwc();
  // Weston, headless: a real compositor that shares no window list.
  static std::unique_ptr<Compositor> Weston();
  // toplevel_compositor with these arguments (see tests/tools/toplevel_compositor.cpp).
  static std::unique_ptr<Compositor> Scripted(const std::vector<std::string>& arguments);
  // plasma_compositor, KWin's window list scripted, with these arguments (see
  // tests/tools/plasma_compositor.cpp).
  static std::unique_ptr<Compositor> Plasma(const std::vector<std::string>& arguments);

  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  const std::string& socket() const { return socket_; }  // the WAYLAND_DISPLAY value
  const std::string& runtime_directory() const { return runtime_directory_; }
  int pid() const { return process_->pid(); }
  const std::string& x_display() const { return x_display_; }  // ":N", "" without Xwayland
  // argv as a client of this compositor runs it: as its user. (sway's Xwayland
  // lets in only the user it runs as.)
  std::vector<std::string> AsClient(const std::vector<std::string>& argv) const;
  // sway's socket for swaymsg (SWAYSOCK); "" for the others.
  std::string SwaySocket() const;
  // The environment a client of this compositor runs with.
  std::vector<std::string> ClientEnvironment() const;

 private:
  Compositor() = default;
  // Waits until the socket exists; throws after a while, with the log.
  void WaitForSocket(const std::string& log);
  // One of the tests' own compositors (program, with arguments), once it says
  // it is ready.
  static std::unique_ptr<Compositor> Tool(const std::string& program,
                                          const std::vector<std::string>& arguments);

  // Waits until the compositor holds an X display for its Xwayland.
  void WaitForXDisplay(const std::string& log);

  std::string runtime_directory_;
  std::string socket_;
  std::string x_display_;
  bool as_nobody_ = false;  // runs as nobody, the tests being root
  std::unique_ptr<ChildProcess> process_;
};

// Mapped xdg-shell toplevels on a compositor, kept while this object lives.
class WaylandWindows {
 public:
  // A window per entry: its title, or nullopt for a window that never gets one.
  // With churn, a window titled "churn" keeps being mapped and destroyed.
  WaylandWindows(const Compositor& compositor, const std::vector<std::optional<std::string>>& titles,
                 bool churn = false);
  ~WaylandWindows();
  WaylandWindows(const WaylandWindows&) = delete;
  WaylandWindows& operator=(const WaylandWindows&) = delete;

  // Destroys the number-th window (from 1) and returns once the compositor has
  // seen it go.
  void Close(int number);

  // Stops the client, as a busy machine may for a while, and lets it go on.
  void Pause();
  void Resume();

 private:
  std::unique_ptr<ChildProcess> tool_;
};

// The version of the installed sway, as {major, minor} ({1, 7} on Debian 12,
// {1, 10} on Debian 13); {0, 0} when it does not say.
std::pair<int, int> SwayVersion();

// Whether the installed sway shares its toplevels through
// ext_foreign_toplevel_list_v1 (sway 1.10 and later), which quorvane prefers:
// handles are then hashes of the compositor's identifiers, not announcement
// numbers.
bool SwaySharesExtList();

// How a run meets the desktop: the compositor (null: WAYLAND_DISPLAY empty) and
// the X display (empty: DISPLAY empty).
struct DesktopEnvironment {
  const Compositor* compositor = nullptr;
  std::string x_display;
  std::string wayland_display;  // overrides the compositor's socket name when set
};

// Options that run quorvane with arguments in directory on that desktop.
RunOptions WaylandQuorvaneOptions(const DesktopEnvironment& desktop, const std::string& directory,
                                  const std::vector<std::string>& arguments = {});

// Runs quorvane in a fresh directory, removed afterwards.
QuorvaneRun RunQuorvaneOn(const DesktopEnvironment& desktop,
                          const std::vector<std::string>& arguments = {});
QuorvaneRun RunQuorvaneOn(const Compositor& compositor,
                          const std::vector<std::string>& arguments = {});

// The compositor's own order of its toplevels: the titles of those it
// announced on the list quorvane reads (ext where offered, wlr otherwise), in
// the order announced, as the compositor sent them; toplevels closed or never
// titled are left out. Read from libwayland's trace of what the compositor
// sent to a quorvane run (WAYLAND_DEBUG=client), so whatever order quorvane
// chose plays no part in it.
std::vector<std::string> TitlesAsAnnounced(const Compositor& compositor);

// A handle as quorvane prints it: 8 uppercase hexadecimal digits.
std::string HandleText(std::uint32_t handle);

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_WAYLAND_WAYLAND_DESKTOP_H_
