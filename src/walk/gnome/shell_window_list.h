// GNOME Shell's windows as window-list@quorvane hands them out: one method
// call on the session bus, answered with every window mutter manages, top of
// the stacking order first.
#ifndef QUORVANE_WALK_GNOME_SHELL_WINDOW_LIST_H_
#define QUORVANE_WALK_GNOME_SHELL_WINDOW_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

class SessionBus;

inline constexpr char kShellExtension[] = "window-list@quorvane";

struct ShellWindow {
  std::uint64_t id = 0;        // mutter's window id, fixed for the window's life
  std::uint32_t x_window = 0;  // an X11 program's window (its XID), 0 for Wayland
  std::string title;           // UTF-8; empty when it has none
};

struct ShellWindowList {
  enum class Outcome {
    kListed,       // windows holds the list
    kNoExtension,  // the Shell answers, the extension does not: not active
    kOutOfDate,    // not active, as the Shell names no version of its own in
                   // the extension's metadata
    kInError,      // not active, as it failed in the Shell: problem says how,
                   // cleaned and cut (CleanedText)
    kRefused,      // the extension answers only another program: refusal says why,
                   // cleaned and cut (CleanedText)
    kNoShell,      // nothing owns the Shell's name on this bus
  };
  Outcome outcome = Outcome::kListed;
  std::vector<ShellWindow> windows;
  std::string refusal;
  std::string problem;
};

// Asks the Shell on bus; when the extension does not answer, asks the Shell
// for the extension's state too. Throws WindowSystemError when it does not answer
// within the bus's deadline, fails the call otherwise, or answers with
// something that is not a window list.
ShellWindowList ReadShellWindowList(SessionBus& bus);

}  // namespace quorvane

#endif  // QUORVANE_WALK_GNOME_SHELL_WINDOW_LIST_H_
