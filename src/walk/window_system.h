// The window system as the walk sees it: the handful of user32 operations the walk
// uses, behind one narrow interface so the same walk runs over Win32, X11 or an
// in-memory tree.
#ifndef QUORVANE_WALK_WINDOW_SYSTEM_H_
#define QUORVANE_WALK_WINDOW_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <string>

namespace quorvane {

// An opaque 32-bit window handle; 0 is never a window.
using WindowHandle = std::uint32_t;

// A window callback: called once per visited window; a nonzero result continues the
// enumeration. A callback may throw, and the exception leaves the Enum call that
// made the visit, ending that enumeration, so it reaches the visit that started it.
// Back ends that call the callback from their own C++ frames (the in-memory tree,
// X11) let it pass; the Win32 back end, whose callbacks run inside user32, catches
// it at that boundary and rethrows it once user32 has returned.
using WindowEnumProc = std::int32_t (*)(WindowHandle window, std::intptr_t value);

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Calls proc once per top-level window, in the window system's order.
  virtual void EnumWindows(WindowEnumProc proc, std::intptr_t value) = 0;

  // Calls proc once for every descendant of parent at every level, parent before
  // its children.
  virtual void EnumChildWindows(WindowHandle parent, WindowEnumProc proc,
                                std::intptr_t value) = 0;

  // Copies at most capacity - 1 UTF-16 code units of the window's text and a NUL
  // into buffer; returns the number of code units copied, 0 when there is no text
  // or the window cannot be read.
  virtual int GetWindowTextW(WindowHandle window, char16_t* buffer,
                             int capacity) = 0;

  // The answers of the window itself to WM_GETTEXTLENGTH and WM_GETTEXT: the
  // length of its text without the NUL, and a copy of at most capacity - 1 code
  // units and a NUL. A window that does not answer yields 0 and copies nothing.
  virtual std::intptr_t SendGetTextLengthMessage(WindowHandle window) = 0;
  virtual std::intptr_t SendGetTextMessage(WindowHandle window, int capacity,
                                           char16_t* buffer) = 0;

  // True when the window and all its ancestors are shown.
  virtual bool IsWindowVisible(WindowHandle window) = 0;

  // GetWindow(window, GW_CHILD) != 0: true when the window has at least one child.
  virtual bool HasChildWindow(WindowHandle window) = 0;

  // Said before a walk: whether IsWindowVisible will be asked of descendant
  // windows, or of top-level windows alone. A window system may then leave out
  // what only the descendants' answers need; asked of a descendant all the same,
  // it may answer false.
  virtual void PlanVisibilityQuestions(bool of_descendants) { (void)of_descendants; }
};

// The desktop of the platform at hand, and a line for standard error when only
// part of it can be listed.
struct OpenedDesktop {
  std::unique_ptr<WindowSystem> windows;
  std::string notice;  // empty when the whole desktop is listed
};

// user32 on Windows. Elsewhere the Wayland compositor that WAYLAND_DISPLAY (or
// WAYLAND_SOCKET) names when it shares its window list, failing that the X
// display named by DISPLAY. Throws WindowSystemError when none can be reached.
OpenedDesktop OpenDesktopWindowSystem();

}  // namespace quorvane

#endif  // QUORVANE_WALK_WINDOW_SYSTEM_H_
