// The error a window-system back end raises when its window system fails the run.
#ifndef QUORVANE_WALK_WINDOW_SYSTEM_ERROR_H_
#define QUORVANE_WALK_WINDOW_SYSTEM_ERROR_H_

#include <stdexcept>

namespace quorvane {

// The window system cannot be reached or stopped answering.
class WindowSystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_WINDOW_SYSTEM_ERROR_H_
