#include "walk/top_level_list.h"

#include <algorithm>

#include "report/utf8.h"

namespace quorvane {

WindowHandle TakeFreeHandle(WindowHandle handle, std::unordered_set<WindowHandle>& taken) {
  // Unsigned arithmetic wraps past the top; 0 is never a window.
  while (handle == 0 || taken.contains(handle)) ++handle;
  taken.insert(handle);
  return handle;
}

TopLevelList::TopLevelList(const std::vector<ListedWindow>& windows) {
  // Every handle given keeps its value the first time it comes; a repeat moves
  // to the next free value above it, so that every window keeps a line and a
  // title of its own.
  std::unordered_set<WindowHandle> taken;
  taken.reserve(windows.size());
  for (const ListedWindow& window : windows) taken.insert(window.handle);
  std::unordered_set<WindowHandle> placed;
  placed.reserve(windows.size());
  order_.reserve(windows.size());
  texts_.reserve(windows.size());
  for (const ListedWindow& window : windows) {
    WindowHandle handle = window.handle;
    if (!placed.insert(handle).second) {
      handle = TakeFreeHandle(handle, taken);
      placed.insert(handle);
    }
    order_.push_back(handle);
    std::u16string& text = texts_[handle];
    if (window.title) AppendUtf16FromUtf8(*window.title, text);
  }
}

void TopLevelList::EnumWindows(WindowEnumProc proc, std::intptr_t value) {
  // The list is read and its source gone: nothing here can fail, and an
  // exception from proc passes straight through.
  for (const WindowHandle window : order_) {
    if (proc(window, value) == 0) return;
  }
}

int TopLevelList::GetWindowTextW(WindowHandle window, char16_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const auto text = texts_.find(window);
  const std::size_t count =
      text == texts_.end()
          ? 0
          : std::min(text->second.size(), static_cast<std::size_t>(capacity) - 1);
  if (count > 0) std::copy_n(text->second.data(), count, buffer);
  buffer[count] = u'\0';
  return static_cast<int>(count);
}

}  // namespace quorvane
