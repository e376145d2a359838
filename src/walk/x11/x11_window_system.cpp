#include "walk/x11/x11_window_system.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "walk/window_system_error.h"

namespace quorvane {
namespace {

// Names are fetched up to this many code units with the rest of a window's facts;
// a caller that wants more of a longer name costs one more request.
constexpr std::size_t kNameUnitsFetched = 255;

// Top-level windows whose subtrees are fetched together. Their facts may be a few
// hundred walks old when read; in exchange a desktop of many small top-level
// windows costs a round trip per batch of windows, not one per top-level window.
constexpr std::size_t kTopLevelsPerFetch = 256;

}  // namespace

class X11WindowSystem::EnumerationScope {
 public:
  explicit EnumerationScope(X11WindowSystem& windows) : windows_(windows) {
    if (windows_.running_enumerations_++ == 0) windows_.walk_facts_.clear();
  }
  ~EnumerationScope() {
    if (--windows_.running_enumerations_ == 0) {
      FactsTable().swap(windows_.walk_facts_);
      FactsTable().swap(windows_.top_level_facts_);
    }
  }
  EnumerationScope(const EnumerationScope&) = delete;
  EnumerationScope& operator=(const EnumerationScope&) = delete;

  bool outermost() const { return windows_.running_enumerations_ == 1; }

 private:
  X11WindowSystem& windows_;
};

X11WindowSystem::X11WindowSystem(std::string display)
    : connection_(std::move(display)), atoms_(LookUpNameAtoms(connection_)) {}

void X11WindowSystem::EnumWindows(WindowEnumProc proc, std::intptr_t value) {
  connection_.ThrowIfFailed();
  EnumerationScope scope(*this);
  std::vector<xcb_window_t> roots;
  for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())); screen.rem;
       xcb_screen_next(&screen)) {
    roots.push_back(screen.data->root);
  }
  std::vector<xcb_window_t> top_levels;
  for (auto& children : FetchChildren(connection_, roots)) {
    top_levels.insert(top_levels.end(), children.begin(), children.end());
  }
  auto facts = FetchWindowFacts(connection_, atoms_, top_levels, NameBytesFor(kNameUnitsFetched));
  if (scope.outermost()) top_level_facts_.clear();
  for (std::size_t i = 0; i < top_levels.size(); ++i) {
    top_level_facts_.insert_or_assign(top_levels[i], std::move(facts[i]));
  }
  for (std::size_t i = 0; i < top_levels.size(); ++i) {
    // The subtrees of the next few hundred top-level windows are fetched together,
    // level by level, when the first of them is walked: a round trip serves many
    // small subtrees, and what the cache holds stays bounded by one group.
    if (scope.outermost() && !SubtreeCached(top_levels[i])) {
      walk_facts_.clear();
      const std::size_t group = std::min(kTopLevelsPerFetch, top_levels.size() - i);
      CacheSubtrees(std::span(top_levels).subspan(i, group));
    }
    if (proc(top_levels[i], value) == 0) break;
  }
  // A failure inside a descendant walk is discarded by the walk; the run must
  // still not end as if the desktop had been listed in full.
  connection_.ThrowIfFailed();
}

void X11WindowSystem::EnumChildWindows(WindowHandle parent, WindowEnumProc proc,
                                       std::intptr_t value) {
  connection_.ThrowIfFailed();
  EnumerationScope scope(*this);
  CacheSubtrees(std::span(&parent, 1));
  VisitCachedSubtree(parent, proc, value);
}

int X11WindowSystem::GetWindowTextW(WindowHandle window, char16_t* buffer, int capacity) {
  connection_.ThrowIfFailed();
  if (buffer == nullptr || capacity <= 0) return 0;
  X11WindowFacts& facts = Facts(window);
  const std::size_t wanted = static_cast<std::size_t>(capacity) - 1;
  // One refetch is enough for UTF-8; compound text may hold any number of bytes
  // per unit (escape sequences decode to nothing), so it doubles until enough.
  for (std::size_t bytes = NameBytesFor(wanted);
       facts.text_is_prefix && wanted > facts.exact_text_units; bytes *= 2) {
    RefetchName(connection_, atoms_, window, bytes, facts);
  }
  const std::size_t known = facts.text_is_prefix ? facts.exact_text_units : facts.text.size();
  const std::size_t count = std::min(wanted, known);
  std::copy_n(facts.text.data(), count, buffer);
  buffer[count] = u'\0';
  return static_cast<int>(count);
}

bool X11WindowSystem::IsWindowVisible(WindowHandle window) {
  connection_.ThrowIfFailed();
  return Facts(window).viewable;
}

bool X11WindowSystem::HasChildWindow(WindowHandle window) {
  connection_.ThrowIfFailed();
  return !Facts(window).children.empty();
}

X11WindowFacts& X11WindowSystem::Facts(xcb_window_t window) {
  if (auto found = walk_facts_.find(window); found != walk_facts_.end()) return found->second;
  if (auto found = top_level_facts_.find(window); found != top_level_facts_.end()) {
    return found->second;
  }
  auto fetched = FetchWindowFacts(connection_, atoms_, std::span(&window, 1),
                                  NameBytesFor(kNameUnitsFetched));
  if (running_enumerations_ == 0) {
    uncached_ = std::move(fetched.front());
    return uncached_;
  }
  return walk_facts_.emplace(window, std::move(fetched.front())).first->second;
}

bool X11WindowSystem::SubtreeCached(xcb_window_t window) const {
  const auto found = walk_facts_.find(window);
  return found != walk_facts_.end() && found->second.subtree_cached;
}

void X11WindowSystem::CacheSubtrees(std::span<const xcb_window_t> roots) {
  // A window is taken under the first parent that lists it: should windows be
  // reparented while the levels are fetched, the cached tree stays a tree.
  std::unordered_set<xcb_window_t> claimed;
  auto claim_children = [&](std::vector<xcb_window_t>& children, std::vector<xcb_window_t>& into) {
    std::erase_if(children, [&](xcb_window_t child) { return !claimed.insert(child).second; });
    into.insert(into.end(), children.begin(), children.end());
  };
  std::vector<xcb_window_t> level;
  for (xcb_window_t window : roots) {
    // A subtree's root joins the walk cache too, so that the subtree is cached
    // and dropped as a whole.
    auto root = walk_facts_.find(window);
    if (root == walk_facts_.end()) root = walk_facts_.emplace(window, Facts(window)).first;
    if (root->second.subtree_cached || !claimed.insert(window).second) continue;
    claim_children(root->second.children, level);
  }
  // Level by level: the round trips grow with the subtrees' depth, not their size.
  while (!level.empty()) {
    auto facts = FetchWindowFacts(connection_, atoms_, level, NameBytesFor(kNameUnitsFetched));
    std::vector<xcb_window_t> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      claim_children(facts[i].children, next);
      walk_facts_.insert_or_assign(level[i], std::move(facts[i]));
    }
    level.swap(next);
  }
  for (xcb_window_t cached : claimed) walk_facts_.at(cached).subtree_cached = true;
}

void X11WindowSystem::VisitCachedSubtree(xcb_window_t window, WindowEnumProc proc,
                                         std::intptr_t value) {
  // An explicit stack rather than recursion: a deep tree must not exhaust the
  // call stack, which the walk's own nesting already uses.
  struct Frame {
    xcb_window_t parent;
    std::size_t next_child;
  };
  std::vector<Frame> stack{{window, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const auto parent = walk_facts_.find(frame.parent);
    // Looked up afresh at every step: a nested enumeration may have refreshed
    // an entry meanwhile.
    if (parent == walk_facts_.end() || frame.next_child >= parent->second.children.size()) {
      stack.pop_back();
      continue;
    }
    const xcb_window_t child = parent->second.children[frame.next_child++];
    if (proc(child, value) == 0) return;
    stack.push_back({child, 0});
  }
}

}  // namespace quorvane
