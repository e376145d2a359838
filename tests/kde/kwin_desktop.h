// What the KDE end-to-end tests share: a real headless KWin with its Xwayland,
// real programs on it, and quorvane installed into a prefix whose desktop entry
// KWin reads.
#ifndef QUORVANE_TESTS_KDE_KWIN_DESKTOP_H_
#define QUORVANE_TESTS_KDE_KWIN_DESKTOP_H_

#include <memory>
#include <string>
#include <vector>

#include "kde/kwin_scripting.h"
#include "support/subprocess.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {

// This build installed (cmake --install) into a prefix of its own, once per
// process and removed at its end; prefix/bin/quorvane is the program that the
// desktop entry in prefix/share/applications declares.
const std::string& InstalledPrefix();

// KWin 5.27 or 6 (kwin_wayland --virtual --xwayland), headless, in a directory of its
// own: runtime directory, home, configuration and caches, a session bus of its
// own, and data_directories as XDG_DATA_DIRS, where it looks for desktop
// entries. Stopped (SIGTERM, then SIGKILL) with its bus and Xwayland, and its
// directory removed, when the object goes.
class KWinDesktop {
 public:
  // window_rules, when not empty, is KWin's kwinrulesrc.
  explicit KWinDesktop(const std::string& data_directories, const std::string& window_rules = "");
  ~KWinDesktop();
  KWinDesktop(const KWinDesktop&) = delete;
  KWinDesktop& operator=(const KWinDesktop&) = delete;

  const std::string& socket() const { return socket_; }  // the WAYLAND_DISPLAY value
  const std::string& runtime_directory() const { return runtime_directory_; }
  const std::string& x_display() const { return x_display_; }  // Xwayland's, ":N"
  const std::string& bus_address() const { return bus_address_; }
  int major_version() const { return major_version_; }  // 5 for KWin 5.27, 6 for 6.3
  const std::string& directory() const;  // KWin's and the programs' logs are here

  // The environment of a program on this desktop: its Wayland socket, its X
  // display and its session bus.
  std::vector<std::string> ClientEnvironment() const;

  // Freezes KWin, as a hung compositor would be, and lets it go on.
  void Freeze();
  void Thaw();

  // Waits until KWin manages a window of each caption; throws after a while,
  // naming the captions it has.
  void WaitForCaptions(const std::vector<std::string>& captions) const;

  // KWin's stacking order once it has stopped changing (windows that just
  // appeared may still be raised or activated): two answers alike, half a
  // second apart.
  std::vector<KWinWindow> SettledStackingOrder() const;

 private:
  std::string directory_;
  std::string runtime_directory_;
  std::string socket_ = "wayland-kwin";
  std::string x_display_;
  std::string bus_address_;
  int major_version_ = 0;
  int xwayland_pid_ = -1;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> kwin_;
};

// A program on a KWin desktop for as long as this object lives; its output
// goes to a log file in the desktop's directory. environment is added to the
// desktop's.
class DesktopProgram {
 public:
  DesktopProgram(const KWinDesktop& desktop, const std::vector<std::string>& argv,
                 const std::vector<std::string>& environment = {});

 private:
  std::unique_ptr<ChildProcess> process_;
};

// Mapped xdg-shell toplevels, one per title, opened by the tests'
// wayland_toplevels on the desktop and kept while this object lives. With
// churn, a window titled "churn" is mapped and destroyed over and over.
class WaylandWindowsOnKWin {
 public:
  WaylandWindowsOnKWin(const KWinDesktop& desktop, const std::vector<std::string>& titles,
                       bool churn = false);
  ~WaylandWindowsOnKWin();
  WaylandWindowsOnKWin(const WaylandWindowsOnKWin&) = delete;
  WaylandWindowsOnKWin& operator=(const WaylandWindowsOnKWin&) = delete;

 private:
  std::unique_ptr<ChildProcess> tool_;
};

// Runs program (quorvane, a path) on the desktop in a fresh directory, removed
// afterwards, with environment added to the desktop's.
QuorvaneRun RunQuorvaneOnKWin(const KWinDesktop& desktop, const std::string& program,
                         const std::vector<std::string>& environment = {});

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_KDE_KWIN_DESKTOP_H_
