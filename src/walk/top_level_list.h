// A desktop that is a flat list of top-level windows, read whole beforehand:
// what a Wayland compositor's toplevel list and GNOME Shell's window list both
// are. Every window is a visible top-level window, in the list's order, with no
// descendants (a dialog's parent is its owner, not a container); its text is
// its title, decoded as UTF-8. A handle that comes twice is listed twice: the
// later window moves to the next value above it that no window holds.
#ifndef QUORVANE_WALK_TOP_LEVEL_LIST_H_
#define QUORVANE_WALK_TOP_LEVEL_LIST_H_

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "walk/window_system.h"

namespace quorvane {

struct ListedWindow {
  WindowHandle handle = 0;           // unique in the list; a repeat is moved on
  std::optional<std::string> title;  // bytes meant as UTF-8; none: not listed
};

// handle, or when it is 0 or already taken, the next free value above it
// (wrapping past the top); the result is then taken too.
WindowHandle TakeFreeHandle(WindowHandle handle, std::unordered_set<WindowHandle>& taken);

class TopLevelList : public WindowSystem {
 public:
  explicit TopLevelList(const std::vector<ListedWindow>& windows);

  void EnumWindows(WindowEnumProc proc, std::intptr_t value) override;
  void EnumChildWindows(WindowHandle, WindowEnumProc, std::intptr_t) override {}
  int GetWindowTextW(WindowHandle window, char16_t* buffer, int capacity) override;
  // Such a window cannot be asked for its text other than by its title.
  std::intptr_t SendGetTextLengthMessage(WindowHandle) override { return 0; }
  std::intptr_t SendGetTextMessage(WindowHandle, int, char16_t*) override { return 0; }
  // Every window in the list counts as shown, a minimized one too.
  bool IsWindowVisible(WindowHandle window) override { return texts_.contains(window); }
  bool HasChildWindow(WindowHandle) override { return false; }

 private:
  std::vector<WindowHandle> order_;
  std::unordered_map<WindowHandle, std::u16string> texts_;  // empty: no title
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_TOP_LEVEL_LIST_H_
