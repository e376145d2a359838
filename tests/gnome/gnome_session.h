// A headless GNOME session of its own for the end-to-end tests: private session
// and system buses, a runtime directory and a home, gnome-shell (or bare
// mutter) on a private Wayland socket with its Xwayland, and quorvane with the
// extension installed by `cmake --install` into a prefix the Shell reads.
#ifndef QUORVANE_TESTS_GNOME_GNOME_SESSION_H_
#define QUORVANE_TESTS_GNOME_GNOME_SESSION_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {

class GnomeSession {
 public:
  enum class Compositor { kGnomeShell, kMutter };
  struct Options {
    Compositor compositor = Compositor::kGnomeShell;
    bool enable_extension = true;  // listed in enabled-extensions before the start
    // Installed with metadata that names no Shell version but "1", so that the
    // Shell takes it for out of date (its state 4) and never loads it.
    bool extension_out_of_date = false;
    // The Shell's own Introspect interface open to the tests (unsafe mode,
    // through a test extension), for MutterWindowIds.
    bool introspection = false;
    // Empty: `cmake --install` of the build into a prefix of the session's
    // own. Else the prefix where quorvane and its extension are installed
    // already (a package's: /usr).
    std::string installed_prefix = "";
  };

  // Installs, starts everything and returns once the desktop is ready: the
  // Wayland socket and Xwayland up and, with the extension enabled, the
  // extension answering on the bus. Throws with the Shell's log otherwise.
  explicit GnomeSession(const Options& options);
  ~GnomeSession();  // ends every process it started, stopped or not
  GnomeSession(const GnomeSession&) = delete;
  GnomeSession& operator=(const GnomeSession&) = delete;

  // The installed GNOME Shell's major version: 43 on Debian 12, 48 on Debian 13.
  static int shell_major_version();

  std::string InstalledQuorvane() const { return prefix_ + "/bin/quorvane"; }
  const std::string& x_display() const { return x_display_; }
  int compositor_pid() const { return compositor_->pid(); }
  // What a program of this session runs with: Wayland, X and bus variables.
  std::vector<std::string> ClientEnvironment() const;
  // The same with the variables of env added or put in place.
  std::vector<std::string> ClientEnvironmentWith(const std::vector<std::string>& env) const;

  // Starts argv in the session with env added, its output in a log; it runs
  // until the session ends.
  void Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

  // Runs program (the installed quorvane unless given) in a fresh directory,
  // with env added to the session's environment.
  QuorvaneRun RunQuorvane(const std::string& program = "",
                          const std::vector<std::string>& env = {}) const;

  // Writes a file of the session's own; returns its path.
  std::string WriteFileInSession(const std::string& name, const std::string& text) const;

  // Runs quorvane until its listing holds line, or fails the test after a
  // generous wait; returns the last run.
  QuorvaneRun WaitForLine(const std::string& line) const;
  // The same until the listing holds the line first above the line second,
  // with or without others between them.
  QuorvaneRun WaitForLineAbove(const std::string& first, const std::string& second) const;

  // The decimal XID of the one X window named exactly name, waiting for it.
  std::uint32_t XWindowNamed(const std::string& name) const;

  // mutter's window id of each window by title, as the Shell's own
  // org.gnome.Shell.Introspect gives them (needs introspection).
  std::map<std::string, std::uint64_t> MutterWindowIds() const;

  // mutter's stacking order, top first, as titles: the Shell's own answer to
  // a script (needs introspection, whose unsafe mode opens Eval too).
  std::vector<std::string> MutterStackingTitles() const;

  // gdbus call of the extension's method, as an ordinary program makes it.
  RunResult CallExtensionWithGdbus() const;

 private:
  // Runs quorvane until ready holds of its standard output, or fails the test,
  // naming what, after a generous wait; returns the last run.
  QuorvaneRun WaitForListing(const std::function<bool(const std::string&)>& ready,
                             const std::string& what) const;
  std::string directory_;  // runtime directory, home, logs and the install prefix
  std::string prefix_;
  std::string x_display_;
  std::string x_authority_;
  std::unique_ptr<ChildProcess> system_bus_;
  std::unique_ptr<ChildProcess> session_bus_;
  std::string session_bus_address_;
  std::unique_ptr<ChildProcess> compositor_;
  std::vector<std::unique_ptr<ChildProcess>> programs_;
};

// A line of quorvane's listing: "*title:HANDLE" and CR LF.
std::string TopLevelLine(const std::string& title, std::uint32_t handle);

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_GNOME_GNOME_SESSION_H_
