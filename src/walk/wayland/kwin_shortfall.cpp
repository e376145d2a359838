/*
 * Finds out from the environment and the file system whether an applications menu exists, and
 * turns that into a one-line reason with a remedy. FindApplicationsMenu gathers the directories
 * and the result that KWinShortfall words, and OwnExecutablePath supplies a path fit for its Exec=
 * hint. Missing variables and an unreadable path lead to defaults or a placeholder instead of an
 * error.
 */
#include "walk/wayland/kwin_shortfall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "walk/wayland/plasma_windows.h"

namespace quorvane {
namespace {

// An unset variable and an empty one look the same to the callers.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool IsFile(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The directories of a colon-separated list such as XDG_CONFIG_DIRS that are
// absolute paths: a relative entry is not valid there and is skipped.
std::vector<std::string> AbsoluteDirectories(const std::string& list) {
  std::vector<std::string> directories;
  // Using <= lets an empty last entry be examined too, and end + 1 then ends the loop. "/a::b:/c"
  // yields "/a" and "/c"; an empty list yields nothing.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string directory = list.substr(start, end - start);
    if (!directory.empty() && directory.front() == '/') directories.push_back(directory);
    start = end + 1;
  }
  return directories;
}

}  // namespace

ApplicationsMenu FindApplicationsMenu() {
  ApplicationsMenu menu;
  const std::string prefix = Variable("XDG_MENU_PREFIX");
  menu.name = prefix + "applications.menu";
  std::vector<std::string> configs;
  const std::string config_home = Variable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of $HOME/.config; with HOME empty as well, no
  // user directory is searched.
  if (!config_home.empty() && config_home.front() == '/') {
    configs.push_back(config_home);
  } else if (const std::string home = Variable("HOME"); !home.empty()) {
    configs.push_back(home + "/.config");
  }
  std::vector<std::string> config_dirs = AbsoluteDirectories(Variable("XDG_CONFIG_DIRS"));
  // Also applies when the variable holds only relative entries. It keeps the directory list from
  // ever being empty, which KWinShortfall relies on when it calls front().
  if (config_dirs.empty()) config_dirs.push_back("/etc/xdg");
  configs.insert(configs.end(), config_dirs.begin(), config_dirs.end());

  // Goes on after a match, so that directories holds the whole search path. With the prefix
  // "plasma-", the files tried are plasma-applications.menu and plasma-kf5-applications.menu.
  for (const std::string& config : configs) {
    const std::string directory = config + "/menus";
    menu.directories.push_back(directory);
    if (IsFile(directory + "/" + menu.name) ||
        IsFile(directory + "/" + prefix + "kf5-applications.menu")) {
      menu.found = true;
    }
  }
  return menu;
}

std::string KWinShortfall(const std::string& compositor, std::uint32_t offered_version,
                          const std::string& executable, const ApplicationsMenu& menu) {
  // Tested first, because a version that was offered makes the desktop entry and the menu
  // irrelevant. The version is not compared here: the caller passes a nonzero one only when it is
  // too low.
  if (offered_version != 0) {
    return compositor + " is KWin, whose window list (" + kPlasmaWindowsInterface +
           " version " + std::to_string(offered_version) + ") is older than the version " +
           std::to_string(kPlasmaWindowsLowestVersion) + " that quorvane reads";
  }
  const std::string declares =
      compositor + " is KWin, which shares its window list only with a program that a desktop "
                   "entry declares";
  // Without a menu a desktop entry would not be read, so this remedy comes before the advice to
  // add one.
  if (!menu.found) {
    std::string directories;
    for (const std::string& directory : menu.directories) {
      directories += (directories.empty() ? "" : ", ") + directory;
    }
    return declares + ", but reads no desktop entry here: there is no " + menu.name + " in " +
           directories +
           " (a Plasma session installs one; or write <Menu><Name>Applications</Name>"
           "<DefaultAppDirs/><Include><All/></Include></Menu> to " +
           menu.directories.front() + "/" + menu.name + ")";
  }
  return declares +
         " (install quorvane, or add an entry to ~/.local/share/applications with Exec=" +
         (executable.empty() ? "<the full path of quorvane>" : executable) +
         " and X-KDE-Wayland-Interfaces=" + kPlasmaWindowsInterface + ")";
}

std::string OwnExecutablePath() {
  std::vector<char> path(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return "";
    // readlink cuts a long path silently and adds no terminator, so a result that fills the buffer
    // may be incomplete: 256 bytes in a buffer of 256 are read again with 512.
    if (static_cast<std::size_t>(length) < path.size()) return std::string(path.data(), length);
    path.resize(path.size() * 2);
  }
}

}  // namespace quorvane
