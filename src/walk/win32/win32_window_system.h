// The window system of a Windows desktop, read through user32.
#ifndef QUORVANE_WALK_WIN32_WINDOW_SYSTEM_H_
#define QUORVANE_WALK_WIN32_WINDOW_SYSTEM_H_

#include <cstdint>
#include <unordered_set>

#include "walk/window_system.h"

namespace quorvane {

// Handles are kept as their low 32 bits and sign-extended back, the way Windows
// shares window handles between 32- and 64-bit processes.
//
// The two text messages are the only calls that wait for another program: they
// are answered by the thread that owns the window. Each waits at most
// kTextMessageTimeoutMs, and a thread that once failed to answer is not asked
// again during the run, so a hung application costs one timeout per run rather
// than one per visit of each of its windows.
class Win32WindowSystem : public WindowSystem {
 public:
  // Long enough for a busy but healthy application, short enough that a listing
  // beside a hung one still finishes promptly.
  static constexpr unsigned kTextMessageTimeoutMs = 1000;

  void EnumWindows(WindowEnumProc proc, std::intptr_t value) override;
  void EnumChildWindows(WindowHandle parent, WindowEnumProc proc,
                        std::intptr_t value) override;
  int GetWindowTextW(WindowHandle window, char16_t* buffer, int capacity) override;
  std::intptr_t SendGetTextLengthMessage(WindowHandle window) override;
  std::intptr_t SendGetTextMessage(WindowHandle window, int capacity,
                                   char16_t* buffer) override;
  bool IsWindowVisible(WindowHandle window) override;
  bool HasChildWindow(WindowHandle window) override;

 private:
  std::intptr_t SendTextMessage(WindowHandle window, unsigned message,
                                std::uintptr_t wparam, std::intptr_t lparam);

  std::unordered_set<unsigned long> silent_threads_;  // thread ids that did not answer
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_WIN32_WINDOW_SYSTEM_H_
