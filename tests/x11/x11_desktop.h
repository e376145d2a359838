// What the X11 end-to-end tests share: trees of windows built by x11_tree on a
// display, and runs of the real quorvane binary against it.
#ifndef QUORVANE_TESTS_X11_X11_DESKTOP_H_
#define QUORVANE_TESTS_X11_X11_DESKTOP_H_

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/crlf_lines.h"
#include "support/subprocess.h"

namespace quorvane::testing {

// A window tree standing on a display for as long as this object lives.
class WindowTree {
 public:
  // description is in x11_tree's format (see tests/tools/x11_tree.cpp). Throws
  // when the tool does not report the tree standing.
  WindowTree(const std::string& display, const std::string& description);
  // Has the tool take the windows down, and waits until they are gone.
  ~WindowTree();
  WindowTree(const WindowTree&) = delete;
  WindowTree& operator=(const WindowTree&) = delete;

  // The handle of the i-th window line, as quorvane prints it: 8 uppercase
  // hexadecimal digits.
  const std::string& Handle(std::size_t i) const { return handles_.at(i); }

 private:
  std::unique_ptr<ChildProcess> tool_;
  std::vector<std::string> handles_;
};

// Small titled trees created and destroyed in a loop by a second client.
class WindowChurn {
 public:
  explicit WindowChurn(const std::string& display);
  ~WindowChurn();
  WindowChurn(const WindowChurn&) = delete;
  WindowChurn& operator=(const WindowChurn&) = delete;

 private:
  std::unique_ptr<ChildProcess> tool_;
};

struct QuorvaneRun {
  RunResult process;
  std::vector<std::string> files;  // what the run left in its directory
  std::string report;              // the bytes of Quorvane1.txt
};

// Runs options in a fresh directory (its cwd), removed afterwards, and keeps
// what the run left there.
QuorvaneRun RunInFreshDirectory(RunOptions options);

// Runs quorvane with arguments in a fresh directory (removed afterwards), with
// DISPLAY set to display.
QuorvaneRun RunQuorvane(const std::string& display, const std::vector<std::string>& arguments = {});

// Runs quorvane in directory, which the caller owns.
// Options that run quorvane with arguments in directory on display.
RunOptions QuorvaneOptions(const std::string& display, const std::string& directory,
                           const std::vector<std::string>& arguments = {});

RunResult RunQuorvaneIn(const std::string& directory, const std::string& display,
                        const std::vector<std::string>& arguments = {});

std::string QuorvaneBinary();

// The pieces joined. (GCC 12 at -O3 warns falsely about "literal" + std::string
// temporaries, and warnings are errors.)
std::string Cat(std::initializer_list<std::string_view> pieces);

// The file lines that match console lines: a descendant's console line carries
// one space between its tabs and its text, its file line none.
std::string FileLinesOf(const std::string& console);

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_X11_X11_DESKTOP_H_
