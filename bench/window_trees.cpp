/*
 * Builds indented text descriptions of window trees, along with the window and line counts that
 * the benchmarks report or check. A top-level line comes first and its descendants follow, two
 * spaces deeper per level, so order and indentation together carry the parentage. The counts come
 * from formulas, not from the text, so a change to a loop's shape needs the matching change in the
 * arithmetic.
 */
#include "window_trees.h"

namespace quorvane::bench {
namespace {

// Real top-level windows carry both names; children usually only the old one.
std::string X11TopLevelLine(int index) {
  const std::string title = "\"Top-level window " + std::to_string(index) + "\"";
  return "window net_wm_name=" + title + " wm_name=" + title + "\n";
}

std::string X11ChildLine(int indent, const std::string& title) {
  return std::string(static_cast<std::size_t>(indent), ' ') + "window wm_name=\"" + title +
         "\"\n";
}

// Writes each child directly before its own subtree, extending the path as it descends: under "0"
// come "0.0", "0.0.0", "0.0.1", then "0.1". Recursion ends once level passes depth, so a depth of
// 1 adds nothing.
void AddBinarySubtree(std::string& description, const std::string& path, int level,
                      int depth) {
  if (level > depth) return;
  for (int side = 0; side < 2; ++side) {
    const std::string title = path + "." + std::to_string(side);
    description += X11ChildLine(2 * (level - 1), "Child " + title);
    AddBinarySubtree(description, title, level + 1, depth);
  }
}

}  // namespace

WindowTree WideX11Tree(int top_levels, int children) {
  WindowTree tree;
  for (int top = 0; top < top_levels; ++top) {
    tree.description += X11TopLevelLine(top);
    for (int child = 0; child < children; ++child) {
      tree.description += X11ChildLine(2, "Child window " + std::to_string(top) + "." +
                                              std::to_string(child));
    }
  }
  tree.windows = static_cast<long>(top_levels) * (1 + children);
  tree.depth = 2;
  // Every window has a title and none lies deeper than a direct child, so each is listed exactly
  // once.
  tree.listed_lines = tree.windows;
  tree.label = std::to_string(top_levels) + " × " + std::to_string(children);
  return tree;
}

WindowTree BinaryX11Tree(int top_levels, int depth) {
  WindowTree tree;
  long per_top_level = 1;
  long lines_per_top_level = 1;
  // Level k below the top-level window holds 2^k windows, each listed 2^(k-1) times.
  for (int k = 1; k < depth; ++k) {
    per_top_level += 1L << k;
    // For depth 3, k = 1 adds 2 windows and 2 lines, k = 2 adds 4 windows and 8 lines: 7 windows,
    // 11 lines.
    lines_per_top_level += (1L << k) * (1L << (k - 1));
  }
  for (int top = 0; top < top_levels; ++top) {
    tree.description += X11TopLevelLine(top);
    // Starts at level 2 because the top-level window is level 1.
    AddBinarySubtree(tree.description, std::to_string(top), 2, depth);
  }
  tree.windows = top_levels * per_top_level;
  tree.depth = depth;
  tree.listed_lines = top_levels * lines_per_top_level;
  tree.label = std::to_string(top_levels) + " binary trees, depth " + std::to_string(depth);
  return tree;
}

WindowTree WideWin32Tree(int top_levels, int children) {
  WindowTree tree;
  for (int top = 0; top < top_levels; ++top) {
    tree.description += "window \"Top-level window " + std::to_string(top) + "\"\n";
    for (int child = 0; child < children; ++child) {
      tree.description += "  window \"Child window " + std::to_string(top) + "." +
                          std::to_string(child) + "\"\n";
    }
  }
  // Widened before multiplying; 1000 and 10 give 11000.
  tree.windows = static_cast<long>(top_levels) * (1 + children);
  tree.depth = 2;
  tree.listed_lines = tree.windows;
  tree.label = std::to_string(top_levels) + " × " + std::to_string(children);
  return tree;
}

}  // namespace quorvane::bench
