/*
 * Turns one exchange with the Shell extension into a RouteAnswer. OpenGnomeShellDesktop opens the
 * session bus, reads the list and either wraps the windows in a TopLevelList or composes the
 * sentence that says why there are none. Only an unreachable bus and the outcomes of
 * ReadShellWindowList become a shortfall; other errors, such as a passed deadline, go up to the
 * caller. ListedShellWindows assigns the handles in two passes that share the set of handles
 * already taken.
 */
#include "walk/gnome/gnome_shell_desktop.h"

#include <memory>
#include <unordered_set>

#include "walk/gnome/session_bus.h"
#include "walk/wayland/toplevel_handles.h"

namespace quorvane {

std::vector<ListedWindow> ListedShellWindows(const std::vector<ShellWindow>& windows) {
  // XIDs first: they are the X server's own and must stay what the X11 view
  // shows; the made-up handles make way for them. An XID that comes again (a
  // Shell that lists one X window twice) is the first window's; the later one
  // moves on like a hash.
  std::unordered_set<WindowHandle> taken;
  // Remembered by index, since after the first pass the set alone cannot tell the window that took
  // an XID from a later one that repeats it. For x_window values 7, 0, 7 this becomes true, false,
  // false: the first keeps 7, the second gets a hash, and the third moves on from 7, to 8 if that
  // is free.
  std::vector<bool> owns_xid(windows.size(), false);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].x_window != 0) owns_xid[i] = taken.insert(windows[i].x_window).second;
  }
  std::vector<ListedWindow> listed;
  listed.reserve(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const ShellWindow& window = windows[i];
    WindowHandle handle = window.x_window;
    if (window.x_window == 0) {
      handle = TakeFreeHandle(IdentifierHash(std::to_string(window.id)), taken);
    } else if (!owns_xid[i]) {
      handle = TakeFreeHandle(window.x_window, taken);
    }
    listed.push_back({handle, window.title});
  }
  return listed;
}

RouteAnswer OpenGnomeShellDesktop(const std::string& compositor) {
  const std::string enable = std::string("\"gnome-extensions enable ") + kShellExtension +
                             "\", then log out and in";
  // A Shell loads an extension only as it starts.
  const std::string reinstall =
      "reinstall quorvane built for this GNOME Shell version, then log out and in";
  RouteAnswer answer;
  ShellWindowList list;
  try {
    SessionBus bus;
    list = ReadShellWindowList(bus);
  } catch (const SessionBusUnreachable& error) {
    // No Shell has answered at this point, so the text claims only mutter, as kNoShell does below.
    answer.shortfall = compositor + " is mutter, which shares its window list only through the " +
                       "GNOME Shell extension " + kShellExtension + ", and " + error.what();
    return answer;
  }
  // Each case sets either windows or a shortfall; an outcome without a case would leave here with
  // a null list and no reason.
  switch (list.outcome) {
    case ShellWindowList::Outcome::kListed:
      // A desktop without windows is still an answer: the pointer is then non-null and the list
      // empty.
      answer.windows = std::make_unique<TopLevelList>(ListedShellWindows(list.windows));
      break;
    case ShellWindowList::Outcome::kNoExtension:
      answer.shortfall = compositor + " is GNOME Shell, which shares its window list only " +
                         "through the extension " + kShellExtension +
                         ", and that is not active: run " + enable;
      break;
    case ShellWindowList::Outcome::kOutOfDate:
      answer.shortfall = compositor + " is GNOME Shell, which shares its window list only " +
                         "through the extension " + kShellExtension + ", and the Shell reports " +
                         "it out of date: it was built for other GNOME Shell versions; " +
                         reinstall;
      break;
    case ShellWindowList::Outcome::kInError:
      answer.shortfall = compositor + " is GNOME Shell, which shares its window list only " +
                         "through the extension " + kShellExtension + ", and the Shell reports " +
                         "it in error" + (list.problem.empty() ? "" : " (" + list.problem + ")") +
                         "; " + reinstall;
      break;
    case ShellWindowList::Outcome::kRefused:
      answer.shortfall = compositor + " is GNOME Shell, whose extension " + kShellExtension +
                         " refused this program: " + list.refusal;
      break;
    case ShellWindowList::Outcome::kNoShell:
      answer.shortfall = compositor + " is mutter, which shares its window list only through " +
                         "the GNOME Shell extension " + kShellExtension +
                         ", and no GNOME Shell answers on the session bus";
      break;
  }
  return answer;
}

}  // namespace quorvane
