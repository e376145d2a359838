/*
 * Starts and stops the x11_tree helper that puts windows on a test display, and runs the quorvane
 * binary against that display with a chosen environment and directory. The helper is driven
 * through its pipes: a tree's description goes in on stdin, handles and "ready" come back, and
 * closing stdin tells it to finish. The functions that run quorvane build on QuorvaneOptions.
 */
#include "x11/x11_desktop.h"

#include <stdexcept>

namespace quorvane::testing {
namespace {

constexpr double kToolTimeoutSeconds = 30;

std::unique_ptr<ChildProcess> StartTool(const std::string& display,
                                        std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), X11_TREE_BINARY);
  RunOptions options;
  options.argv = std::move(arguments);
  // Empty Wayland variables: the X display is the desktop, whatever the
  // session the tests run in.
  options.env = {"DISPLAY=" + display, "WAYLAND_DISPLAY=", "WAYLAND_SOCKET="};
  return std::make_unique<ChildProcess>(options);
}

void StopTool(ChildProcess& tool) {
  tool.CloseStdin();
  tool.Wait(kToolTimeoutSeconds);
}

}  // namespace

WindowTree::WindowTree(const std::string& display, const std::string& description)
    : tool_(StartTool(display, {})) {
  // The leading newline puts "end" on a line of its own even when description does not finish with
  // one.
  tool_->WriteStdin(description + "\nend\n");
  for (;;) {
    std::optional<std::string> line = tool_->ReadLine(kToolTimeoutSeconds);
    if (!line) {
      // No line came, so the tool gets one second to end and its error text goes into the
      // exception. A destructor does not run when its constructor throws, so StopTool is not
      // called on this path.
      const RunResult result = tool_->Wait(1);
      throw std::runtime_error("x11_tree did not build the tree: " + result.err);
    }
    if (*line == "ready") break;
    // Lines before "ready" are kept in the order they arrive, which is the index Handle takes.
    handles_.push_back(*line);
  }
}

WindowTree::~WindowTree() { StopTool(*tool_); }

WindowChurn::WindowChurn(const std::string& display) : tool_(StartTool(display, {"--churn"})) {
  // An empty optional compares unequal to "ready", so silence throws just as a wrong answer does.
  if (tool_->ReadLine(kToolTimeoutSeconds) != "ready") {
    throw std::runtime_error("x11_tree --churn did not start");
  }
}

WindowChurn::~WindowChurn() { StopTool(*tool_); }

std::string QuorvaneBinary() { return QUORVANE_BINARY; }

RunOptions QuorvaneOptions(const std::string& display, const std::string& directory,
                           const std::vector<std::string>& arguments) {
  RunOptions options;
  options.argv = {QuorvaneBinary()};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  // Empty Wayland variables: the X display is the desktop, whatever the
  // session the tests run in.
  options.env = {"DISPLAY=" + display, "WAYLAND_DISPLAY=", "WAYLAND_SOCKET="};
  options.cwd = directory;
  options.timeout_seconds = 60;
  return options;
}

RunResult RunQuorvaneIn(const std::string& directory, const std::string& display,
                        const std::vector<std::string>& arguments) {
  return RunProcess(QuorvaneOptions(display, directory, arguments));
}

QuorvaneRun RunInFreshDirectory(RunOptions options) {
  // Replaces whatever cwd the caller set, which is why RunQuorvane can pass an empty directory.
  options.cwd = MakeTempDir();
  QuorvaneRun run;
  run.process = RunProcess(options);
  run.files = ListDirectory(options.cwd);
  run.report = ReadFileBytes(options.cwd + "/Quorvane1.txt");
  RemoveTree(options.cwd);
  return run;
}

QuorvaneRun RunQuorvane(const std::string& display, const std::vector<std::string>& arguments) {
  return RunInFreshDirectory(QuorvaneOptions(display, "", arguments));
}

std::string Cat(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (std::string_view piece : pieces) joined += piece;
  return joined;
}

std::string FileLinesOf(const std::string& console) {
  std::string file;
  std::size_t start = 0;
  while (start < console.size()) {
    std::size_t end = console.find('\n', start);
    end = end == std::string::npos ? console.size() : end + 1;
    std::string line = console.substr(start, end - start);
    const std::size_t tabs = line.find_first_not_of('\t');
    // Only one space goes: "\t s2" becomes "\ts2", a name that begins with a space keeps its own,
    // and a line starting with "*" is untouched.
    if (tabs != std::string::npos && line[tabs] == ' ') line.erase(tabs, 1);
    file += line;
    start = end;
  }
  return file;
}

}  // namespace quorvane::testing
