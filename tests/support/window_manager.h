// A real window manager running on a display, as on a user's desktop: with a home
// and a runtime directory of its own, and what it needs to start (a config file,
// a D-Bus session bus). The programs of the desktop are started beside it.
#ifndef QUORVANE_TESTS_SUPPORT_WINDOW_MANAGER_H_
#define QUORVANE_TESTS_SUPPORT_WINDOW_MANAGER_H_

#include <memory>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace quorvane::testing {

class WindowManager {
 public:
  // Starts name on display: "openbox", "i3", "icewm", "xfwm4", "metacity",
  // "fluxbox", "ctwm", "fvwm" (with Debian's default configuration, its panel
  // included), "mutter" (as an X11 window manager), "twm" (which places windows
  // at random) or "twm placing by hand" (which grabs the server while the user is
  // to place a new window). Returns once it is started, not once it manages the
  // display.
  WindowManager(const std::string& name, const std::string& display);
  // Ends the programs, then the manager, then its bus, each by its PID.
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Whether it announces itself once it manages the display (EWMH's check
  // window); twm does not.
  bool announces_itself() const { return announces_itself_; }

  // Starts a program on the display, in the manager's environment; it is killed
  // when this object ends.
  void StartProgram(std::vector<std::string> argv);

  // Asks the manager to end (SIGTERM) and waits until it has, leaving the
  // programs running.
  void Quit();

  // What the manager wrote on its standard output and error so far.
  std::string Log() const;

 private:
  std::vector<std::string> Environment() const;
  // Starts a D-Bus session bus of its own for a manager that wants one.
  void StartBus();

  std::string display_;
  std::string home_;  // also the runtime directory
  bool announces_itself_ = true;
  std::vector<std::string> bus_env_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> manager_;
  std::vector<std::unique_ptr<ChildProcess>> programs_;
};

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_SUPPORT_WINDOW_MANAGER_H_
