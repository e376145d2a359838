#include "walk/window_walk.h"

#include <algorithm>
#include <string_view>

#include "report/line_text.h"
#include "run/run_state.h"

namespace quorvane {
namespace {

constexpr std::u16string_view kNoText = u"Empty";

// The buffer's text: its content up to the first NUL.
std::u16string_view BufferText(const char16_t* buffer, int capacity) {
  return std::u16string_view(buffer, std::find(buffer, buffer + capacity, u'\0') - buffer);
}

void FillWithPlaceholder(char16_t* buffer, int capacity) {
  std::fill(buffer, buffer + capacity, u'\0');
  std::copy(kNoText.begin(), kNoText.end(), buffer);
}

// Walks the descendants of window; an error inside that walk ends it and is
// discarded here, so the enclosing walk goes on with its next window. The run
// remembers it, and ends as a failure once the walk is done.
void WalkDescendantsGuarded(WindowHandle window) {
  try {
    TheRun.Windows->EnumChildWindows(window, ChildWindowProc, 0);
  } catch (...) {
    RememberFailure(std::current_exception());
  }
}

}  // namespace

std::int32_t TopWindowProc(WindowHandle window, std::intptr_t) {
  char16_t buffer[kTopLevelTextCapacity] = {};
  TheRun.Windows->GetWindowTextW(window, buffer, kTopLevelTextCapacity);
  if (buffer[0] == u'\0') FillWithPlaceholder(buffer, kTopLevelTextCapacity);
  std::u16string_view text = BufferText(buffer, kTopLevelTextCapacity);
  RecordWindow(window, text);

  // Text first: a window without it is never listed, and asking whether it is
  // shown can cost a request to the window server.
  if (text != kNoText && TheRun.Windows->IsWindowVisible(window)) {
    ComposeTopLevelLine(TheRun.Depth, text, window, TheRun.ConsoleLine);
    TheRun.ReportWindow(TheRun.ConsoleLine, TheRun.ConsoleLine);
  }

  WalkDescendantsGuarded(window);
  return kContinueEnumeration;
}

std::int32_t ChildWindowProc(WindowHandle window, std::intptr_t) {
  WindowSystem& windows = *TheRun.Windows;
  if (!TheRun.VisibleOnly || windows.IsWindowVisible(window)) {
    char16_t buffer[kDescendantTextCapacity] = {};
    if (windows.GetWindowTextW(window, buffer, kDescendantTextCapacity) == 0) {
      std::intptr_t length = windows.SendGetTextLengthMessage(window);
      length = std::clamp<std::intptr_t>(length, 0, kDescendantTextCapacity - 1);
      buffer[0] = u'\0';
      windows.SendGetTextMessage(window, static_cast<int>(length) + 1, buffer);
    }
    if (buffer[0] == u'\0') FillWithPlaceholder(buffer, kDescendantTextCapacity);
    std::u16string_view text = BufferText(buffer, kDescendantTextCapacity);
    RecordWindow(window, text);

    if (text != kNoText) {
      ComposeDescendantLines(TheRun.Depth, text, TheRun.ConsoleLine, TheRun.FileLine);
      TheRun.ReportWindow(TheRun.ConsoleLine, TheRun.FileLine);
    }
  }

  if (windows.HasChildWindow(window)) {
    ++TheRun.Depth;
    WalkDescendantsGuarded(window);
    --TheRun.Depth;
  }
  return kContinueEnumeration;
}

}  // namespace quorvane
