// Why KWin shares no window list with this program, and what to do about it:
// KWin offers org_kde_plasma_window_management only to a program whose
// executable a desktop entry names with the X-KDE-Wayland-Interfaces key, and
// it reads desktop entries only through an applications menu (the XDG menu
// file that a Plasma session installs).
#ifndef QUORVANE_WALK_WAYLAND_KWIN_SHORTFALL_H_
#define QUORVANE_WALK_WAYLAND_KWIN_SHORTFALL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

// Where KWin looks for its applications menu, and whether it is there.
struct ApplicationsMenu {
  std::string name;                      // "applications.menu", after $XDG_MENU_PREFIX
  std::vector<std::string> directories;  // the menus directories, in search order
  bool found = false;
};

// The applications menu as KWin would look for it in this environment: a file
// named $XDG_MENU_PREFIX followed by applications.menu (KWin 6) or
// kf5-applications.menu (KWin 5) in $XDG_CONFIG_HOME/menus or a menus
// directory of $XDG_CONFIG_DIRS (defaults ~/.config and /etc/xdg).
ApplicationsMenu FindApplicationsMenu();

// The notice's reason. compositor is how messages name KWin; offered_version
// the version at which it offers the window list to this program (0: not at
// all); executable this program's path, as the desktop entry must name it;
// menu where KWin would find the desktop entries.
std::string KWinShortfall(const std::string& compositor, std::uint32_t offered_version,
                          const std::string& executable, const ApplicationsMenu& menu);

// The path of this program's executable, as KWin sees it (/proc/self/exe);
// empty when it cannot be read.
std::string OwnExecutablePath();

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_KWIN_SHORTFALL_H_
