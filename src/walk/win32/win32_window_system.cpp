#include "walk/win32/win32_window_system.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <string>

#include "walk/window_system_error.h"

namespace quorvane {
namespace {

// wchar_t is a UTF-16 code unit on Windows, so the walk's char16_t buffers are
// handed to user32 as they are.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

WindowHandle HandleOf(HWND window) {
  return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

HWND HwndOf(WindowHandle window) {
  return reinterpret_cast<HWND>(
      static_cast<std::intptr_t>(static_cast<std::int32_t>(window)));
}

// Carries the walk's callback through user32's enumeration, and any error it
// raises back out: an exception must not unwind through user32's frames.
struct Enumeration {
  WindowEnumProc proc;
  std::intptr_t value;
  std::exception_ptr error;
};

BOOL CALLBACK VisitWindow(HWND window, LPARAM param) {
  auto* enumeration = reinterpret_cast<Enumeration*>(param);
  try {
    return enumeration->proc(HandleOf(window), enumeration->value) != 0 ? TRUE : FALSE;
  } catch (...) {
    enumeration->error = std::current_exception();
    return FALSE;
  }
}

}  // namespace

void Win32WindowSystem::EnumWindows(WindowEnumProc proc, std::intptr_t value) {
  Enumeration enumeration{proc, value, nullptr};
  ::EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&enumeration));
  if (enumeration.error) std::rethrow_exception(enumeration.error);
}

void Win32WindowSystem::EnumChildWindows(WindowHandle parent, WindowEnumProc proc,
                                         std::intptr_t value) {
  Enumeration enumeration{proc, value, nullptr};
  ::EnumChildWindows(HwndOf(parent), VisitWindow, reinterpret_cast<LPARAM>(&enumeration));
  if (enumeration.error) std::rethrow_exception(enumeration.error);
}

int Win32WindowSystem::GetWindowTextW(WindowHandle window, char16_t* buffer, int capacity) {
  // For a window of another process this reads the caption user32 keeps, without
  // a message to the window, so it cannot hang.
  return ::GetWindowTextW(HwndOf(window), reinterpret_cast<wchar_t*>(buffer), capacity);
}

std::intptr_t Win32WindowSystem::SendGetTextLengthMessage(WindowHandle window) {
  return SendTextMessage(window, WM_GETTEXTLENGTH, 0, 0);
}

std::intptr_t Win32WindowSystem::SendGetTextMessage(WindowHandle window, int capacity,
                                                    char16_t* buffer) {
  if (capacity <= 0) return 0;
  return SendTextMessage(window, WM_GETTEXT, static_cast<WPARAM>(capacity),
                         reinterpret_cast<LPARAM>(buffer));
}

std::intptr_t Win32WindowSystem::SendTextMessage(WindowHandle window, unsigned message,
                                                 std::uintptr_t wparam,
                                                 std::intptr_t lparam) {
  HWND hwnd = HwndOf(window);
  DWORD thread = ::GetWindowThreadProcessId(hwnd, nullptr);
  if (thread == 0 || silent_threads_.count(thread) != 0) return 0;
  DWORD_PTR result = 0;
  // SMTO_BLOCK: the walk is not re-entrant, so nothing may be dispatched to this
  // thread while it waits. SMTO_ABORTIFHUNG: a thread Windows already knows to be
  // hung is not waited for at all.
  if (::SendMessageTimeoutW(hwnd, message, wparam, lparam, SMTO_BLOCK | SMTO_ABORTIFHUNG,
                            kTextMessageTimeoutMs, &result) == 0) {
    // A window destroyed meanwhile says nothing about its thread.
    if (::IsWindow(hwnd)) silent_threads_.insert(thread);
    return 0;
  }
  return static_cast<std::intptr_t>(result);
}

bool Win32WindowSystem::IsWindowVisible(WindowHandle window) {
  return ::IsWindowVisible(HwndOf(window)) != FALSE;
}

bool Win32WindowSystem::HasChildWindow(WindowHandle window) {
  return ::GetWindow(HwndOf(window), GW_CHILD) != nullptr;
}

OpenedDesktop OpenDesktopWindowSystem() {
  // A thread without a desktop (a process started outside any window station)
  // would see no windows at all and report an empty desktop as a success.
  if (::GetThreadDesktop(::GetCurrentThreadId()) == nullptr)
    throw WindowSystemError("this process has no desktop (error " +
                            std::to_string(::GetLastError()) + ")");
  return {std::make_unique<Win32WindowSystem>(), {}};
}

}  // namespace quorvane
