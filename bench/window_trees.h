// The window trees the benchmarks list, as descriptions for the test tools
// (tests/tools/x11_tree.cpp and win32_tree.cpp), with the sizes the figures are
// divided by.
#ifndef QUORVANE_BENCH_WINDOW_TREES_H_
#define QUORVANE_BENCH_WINDOW_TREES_H_

#include <string>

namespace quorvane::bench {

struct WindowTree {
  std::string label;        // e.g. "1,000 × 10 (11,000 windows)"
  std::string description;  // in the tool's own format, without the closing "end"
  long windows = 0;
  int depth = 0;            // levels, a top-level window being level 1
  long listed_lines = 0;    // lines one quorvane run lists (repeat visits included)
};

// top_levels titled, mapped top-level windows with children titled, mapped children each.
WindowTree WideX11Tree(int top_levels, int children);

// top_levels titled top-level windows, each over a full binary tree of titled
// windows depth levels deep in all: the walk visits a window k levels below its
// top-level window 2^(k-1) times, so this is the walk's costly shape.
WindowTree BinaryX11Tree(int top_levels, int depth);

// The same wide shape for win32_tree.exe.
WindowTree WideWin32Tree(int top_levels, int children);

}  // namespace quorvane::bench

#endif  // QUORVANE_BENCH_WINDOW_TREES_H_
