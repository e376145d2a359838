/*
 * Starts the tool, writes it the tree's description and reads its output until "ready", counting
 * one line per window before that. The constructor throws if the output stops early or the count
 * differs from the tree's, so a finished object has the expected number of windows. The tool's
 * standard input stays open meanwhile, since closing it is how the destructor ends the tool.
 */
#include "standing_x11_tree.h"

#include <chrono>
#include <stdexcept>

namespace quorvane::bench {
namespace {

testing::RunOptions ToolOptions(const std::string& display) {
  testing::RunOptions options;
  options.argv = {X11_TREE_BINARY};
  options.env = {"DISPLAY=" + display};
  return options;
}

}  // namespace

StandingX11Tree::StandingX11Tree(const std::string& display, const WindowTree& tree,
                                 double timeout_seconds)
    : tool_(ToolOptions(display)) {
  // Taken after tool_ is constructed, so build_seconds_ leaves out the launch call.
  const auto start = std::chrono::steady_clock::now();
  tool_.WriteStdin(tree.description + "end\n");
  long handles = 0;
  for (;;) {
    std::optional<std::string> line = tool_.ReadLine(timeout_seconds);
    if (!line) {
      testing::RunResult result = tool_.Wait(5);
      throw std::runtime_error("x11_tree did not build the tree " + tree.label + ": " +
                               result.err);
    }
    if (*line == "ready") break;
    ++handles;
  }
  if (handles != tree.windows) {
    throw std::runtime_error("x11_tree made " + std::to_string(handles) + " windows, not " +
                             std::to_string(tree.windows));
  }
  build_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

StandingX11Tree::~StandingX11Tree() {
  tool_.CloseStdin();
  tool_.Wait(120);
}

}  // namespace quorvane::bench
