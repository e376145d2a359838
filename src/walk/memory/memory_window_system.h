// An in-memory window tree behind the window-system interface, for tests and
// benchmarks: windows with handles, texts, visible flags and children in a chosen
// order, and errors raised on a chosen call.
#ifndef QUORVANE_WALK_MEMORY_WINDOW_SYSTEM_H_
#define QUORVANE_WALK_MEMORY_WINDOW_SYSTEM_H_

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "walk/window_system.h"

namespace quorvane {

class MemoryWindowSystem : public WindowSystem {
 public:
  struct Window {
    std::u16string text;          // what GetWindowTextW copies
    std::u16string message_text;  // what WM_GETTEXT answers
    bool shown = true;            // the window's own visible style
    WindowHandle parent = 0;      // 0 for a top-level window
    std::vector<WindowHandle> children;  // in enumeration order
  };

  enum class Call {
    kGetWindowText,
    kGetTextLengthMessage,
    kGetTextMessage,
    kIsWindowVisible,
    kHasChildWindow,
  };

  // Adds a window under parent (0: top level) after its existing siblings. The
  // message answer defaults to the text.
  void Add(WindowHandle handle, WindowHandle parent, std::u16string text,
           bool shown = true);
  Window& At(WindowHandle handle) { return windows_.at(handle); }

  // hook runs before every later call of kind call on window; when it throws, the
  // call raises that error. Tests use it to inject errors and to look at the run
  // state at a chosen moment.
  void OnCall(Call call, WindowHandle window, std::function<void()> hook);

  // How many times each call was made, for tests that count visits.
  int CallCount(Call call, WindowHandle window) const;
  int CallCount(Call call) const;  // on all windows

  void EnumWindows(WindowEnumProc proc, std::intptr_t value) override;
  void EnumChildWindows(WindowHandle parent, WindowEnumProc proc,
                        std::intptr_t value) override;
  int GetWindowTextW(WindowHandle window, char16_t* buffer, int capacity) override;
  std::intptr_t SendGetTextLengthMessage(WindowHandle window) override;
  std::intptr_t SendGetTextMessage(WindowHandle window, int capacity,
                                   char16_t* buffer) override;
  bool IsWindowVisible(WindowHandle window) override;
  bool HasChildWindow(WindowHandle window) override;
  void PlanVisibilityQuestions(bool of_descendants) override {
    planned_descendants_visibility_ = of_descendants;
  }

  // What the last plan said (true before any), and how many times a
  // descendant's visibility was asked against a plan that said it would not be.
  bool planned_descendants_visibility() const { return planned_descendants_visibility_; }
  int unplanned_questions() const { return unplanned_questions_; }

 private:
  void Before(Call call, WindowHandle window);
  // Visits the subtree below parent, parent first; false when proc said stop.
  bool EnumDescendants(WindowHandle parent, WindowEnumProc proc, std::intptr_t value);

  std::unordered_map<WindowHandle, Window> windows_;
  std::vector<WindowHandle> top_level_;
  struct Hook {
    Call call;
    WindowHandle window;
    std::function<void()> hook;
  };
  std::vector<Hook> hooks_;
  std::unordered_map<std::uint64_t, int> call_counts_;
  bool count_calls_ = true;
  bool planned_descendants_visibility_ = true;
  int unplanned_questions_ = 0;

 public:
  // Counting costs a hash-map update per call; benchmarks turn it off.
  void CountCalls(bool on) { count_calls_ = on; }
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_MEMORY_WINDOW_SYSTEM_H_
