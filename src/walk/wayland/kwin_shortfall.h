// Why KWin shares no window list with this program, and what to do about it:
// KWin offers org_kde_plasma_window_management only to a program whose
// executable a desktop entry names with the X-KDE-Wayland-Interfaces key.
#ifndef QUORVANE_WALK_WAYLAND_KWIN_SHORTFALL_H_
#define QUORVANE_WALK_WAYLAND_KWIN_SHORTFALL_H_

#include <cstdint>
#include <string>

namespace quorvane {

// The notice's reason. compositor is how messages name KWin; offered_version
// the version at which it offers the window list to this program (0: not at
// all); executable this program's path, as the desktop entry must name it.
std::string KWinShortfall(const std::string& compositor, std::uint32_t offered_version,
                          const std::string& executable);

// The path of this program's executable, as KWin sees it (/proc/self/exe);
// empty when it cannot be read.
std::string OwnExecutablePath();

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_KWIN_SHORTFALL_H_
