// The window walk: the callbacks the window system calls for every window.
#ifndef QUORVANE_WALK_WINDOW_WALK_H_
#define QUORVANE_WALK_WINDOW_WALK_H_

#include <cstdint>

#include "walk/window_system.h"

namespace quorvane {

// The value with all bits set that both callbacks return: go on.
constexpr std::int32_t kContinueEnumeration = -1;

constexpr int kTopLevelTextCapacity = 100;
constexpr int kDescendantTextCapacity = 200;

// Reads, records and reports a top-level window, then walks its descendants.
// Errors while reading or reporting the window itself propagate.
std::int32_t TopWindowProc(WindowHandle window, std::intptr_t value);

// Records and reports a descendant, and walks its own descendants one level deeper.
std::int32_t ChildWindowProc(WindowHandle window, std::intptr_t value);

}  // namespace quorvane

#endif  // QUORVANE_WALK_WINDOW_WALK_H_
