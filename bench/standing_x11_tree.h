// A window tree kept standing on an X display by tests/tools/x11_tree while the
// benchmarks list it: built once, listed by every program under comparison.
#ifndef QUORVANE_BENCH_STANDING_X11_TREE_H_
#define QUORVANE_BENCH_STANDING_X11_TREE_H_

#include <string>

#include "support/subprocess.h"
#include "window_trees.h"

namespace quorvane::bench {

class StandingX11Tree {
 public:
  // Returns once every window exists and is mapped; throws std::runtime_error
  // when the tool does not get there within timeout_seconds.
  StandingX11Tree(const std::string& display, const WindowTree& tree,
                  double timeout_seconds = 600);
  // Has the tool destroy the windows and waits for it to end.
  ~StandingX11Tree();
  StandingX11Tree(const StandingX11Tree&) = delete;
  StandingX11Tree& operator=(const StandingX11Tree&) = delete;

  double build_seconds() const { return build_seconds_; }

 private:
  testing::ChildProcess tool_;
  double build_seconds_ = 0;
};

}  // namespace quorvane::bench

#endif  // QUORVANE_BENCH_STANDING_X11_TREE_H_
