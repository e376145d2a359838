#include "walk/wayland/kwin_shortfall.h"

#include <unistd.h>

#include <vector>

#include "walk/wayland/plasma_windows.h"

namespace quorvane {

std::string KWinShortfall(const std::string& compositor, std::uint32_t offered_version,
                          const std::string& executable) {
  if (offered_version != 0) {
    return compositor + " is KWin, whose window list (" + kPlasmaWindowsInterface +
           " version " + std::to_string(offered_version) + ") is older than the version " +
           std::to_string(kPlasmaWindowsLowestVersion) + " that quorvane reads";
  }
  return compositor +
         " is KWin, which shares its window list only with a program that a desktop entry "
         "declares (install quorvane, or add an entry to ~/.local/share/applications with Exec=" +
         (executable.empty() ? "<the full path of quorvane>" : executable) +
         " and X-KDE-Wayland-Interfaces=" + kPlasmaWindowsInterface + ")";
}

std::string OwnExecutablePath() {
  std::vector<char> path(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return "";
    if (static_cast<std::size_t>(length) < path.size()) return std::string(path.data(), length);
    path.resize(path.size() * 2);
  }
}

}  // namespace quorvane
