/*
 * Answers window queries from a map of windows held in memory and linked by parent and child
 * handles. Queries about a single window first pass through Before, which counts the call and runs
 * the matching hooks, so a hook can throw in place of an answer; the two enumerations skip that
 * step. A parent has to be added before its children, because Add appends each child to its
 * parent's list.
 */
#include "walk/memory/memory_window_system.h"

#include <algorithm>

namespace quorvane {
namespace {

// The call goes in the upper 32 bits and the window in the lower, so a handle must fit in 32 bits:
// kIsWindowVisible (3) on window 5 gives 0x300000005, and shifting right by 32 gives the 3 back.
std::uint64_t CallKey(MemoryWindowSystem::Call call, WindowHandle window) {
  return (std::uint64_t{static_cast<unsigned>(call)} << 32) | window;
}

// Cuts the text to leave room for the terminator: "hello" with capacity 4 copies "hel" and returns
// 3. With a capacity of 0 or less nothing is written.
int CopyText(const std::u16string& text, char16_t* buffer, int capacity) {
  if (capacity <= 0) return 0;
  int count = std::min<int>(static_cast<int>(text.size()), capacity - 1);
  std::copy(text.begin(), text.begin() + count, buffer);
  buffer[count] = u'\0';
  return count;
}

}  // namespace

void MemoryWindowSystem::Add(WindowHandle handle, WindowHandle parent, std::u16string text,
                             bool shown) {
  Window window;
  // Must come before the move below, which gives text away.
  window.message_text = text;
  window.text = std::move(text);
  window.shown = shown;
  window.parent = parent;
  windows_[handle] = std::move(window);
  if (parent == 0) {
    top_level_.push_back(handle);
  } else {
    windows_.at(parent).children.push_back(handle);
  }
}

void MemoryWindowSystem::OnCall(Call call, WindowHandle window, std::function<void()> hook) {
  hooks_.push_back({call, window, std::move(hook)});
}

int MemoryWindowSystem::CallCount(Call call, WindowHandle window) const {
  auto found = call_counts_.find(CallKey(call, window));
  return found == call_counts_.end() ? 0 : found->second;
}

int MemoryWindowSystem::CallCount(Call call) const {
  int total = 0;
  for (const auto& [key, count] : call_counts_)
    if (key >> 32 == static_cast<unsigned>(call)) total += count;
  return total;
}

void MemoryWindowSystem::Before(Call call, WindowHandle window) {
  // Counted ahead of the hooks, so a call that a hook makes fail still counts.
  if (count_calls_) ++call_counts_[CallKey(call, window)];
  for (const Hook& hook : hooks_) {
    if (hook.call == call && hook.window == window) hook.hook();
  }
}

void MemoryWindowSystem::EnumWindows(WindowEnumProc proc, std::intptr_t value) {
  // Walks a copy, so proc may add top-level windows without disturbing the loop; they are first
  // seen by the next enumeration.
  for (WindowHandle window : std::vector<WindowHandle>(top_level_)) {
    if (proc(window, value) == 0) return;
  }
}

void MemoryWindowSystem::EnumChildWindows(WindowHandle parent, WindowEnumProc proc,
                                          std::intptr_t value) {
  EnumDescendants(parent, proc, value);
}

bool MemoryWindowSystem::EnumDescendants(WindowHandle parent, WindowEnumProc proc,
                                         std::intptr_t value) {
  auto found = windows_.find(parent);
  if (found == windows_.end()) return true;
  for (WindowHandle child : found->second.children) {
    if (proc(child, value) == 0) return false;
    // A stop deep in the subtree returns false through each level above, so no later sibling is
    // visited.
    if (!EnumDescendants(child, proc, value)) return false;
  }
  return true;
}

int MemoryWindowSystem::GetWindowTextW(WindowHandle window, char16_t* buffer, int capacity) {
  Before(Call::kGetWindowText, window);
  auto found = windows_.find(window);
  if (found == windows_.end()) return CopyText(u"", buffer, capacity);
  return CopyText(found->second.text, buffer, capacity);
}

std::intptr_t MemoryWindowSystem::SendGetTextLengthMessage(WindowHandle window) {
  Before(Call::kGetTextLengthMessage, window);
  auto found = windows_.find(window);
  return found == windows_.end() ? 0 : static_cast<std::intptr_t>(found->second.message_text.size());
}

std::intptr_t MemoryWindowSystem::SendGetTextMessage(WindowHandle window, int capacity,
                                                     char16_t* buffer) {
  Before(Call::kGetTextMessage, window);
  auto found = windows_.find(window);
  // Unlike in GetWindowTextW, an unknown window leaves the buffer untouched.
  if (found == windows_.end()) return 0;
  return CopyText(found->second.message_text, buffer, capacity);
}

bool MemoryWindowSystem::IsWindowVisible(WindowHandle window) {
  Before(Call::kIsWindowVisible, window);
  if (!planned_descendants_visibility_) {
    const auto found = windows_.find(window);
    if (found != windows_.end() && found->second.parent != 0) ++unplanned_questions_;
  }
  // A window shows only if it and each ancestor are shown: with 3 under 2 under 1 and 2 hidden, 3
  // is not visible whatever its own flag.
  for (WindowHandle w = window; w != 0;) {
    auto found = windows_.find(w);
    if (found == windows_.end() || !found->second.shown) return false;
    w = found->second.parent;
  }
  return true;
}

bool MemoryWindowSystem::HasChildWindow(WindowHandle window) {
  Before(Call::kHasChildWindow, window);
  auto found = windows_.find(window);
  return found != windows_.end() && !found->second.children.empty();
}

}  // namespace quorvane
