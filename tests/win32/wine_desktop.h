// What the Wine end-to-end tests share: one private Xvfb and one Wine prefix
// booted on it for the whole test program, window trees made by win32_tree.exe,
// and runs of quorvane.exe in a fresh directory per test.
#ifndef QUORVANE_TESTS_WIN32_WINE_DESKTOP_H_
#define QUORVANE_TESTS_WIN32_WINE_DESKTOP_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/wine_prefix.h"
#include "support/xvfb.h"

namespace quorvane::testing {

// A program of the Windows build (quorvane.exe and the tools win32_tree.exe,
// win32_console.exe, win32_pipe.exe).
std::string WindowsProgram(const std::string& name);

// Booting a prefix takes seconds, so the test program does it once, before the
// first test, and ends it after the last.
class WineDesktop : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  // The desktop of the running test program; nullptr when it could not be set
  // up, with the reason in Problem().
  static const WineDesktop* Get();
  static const std::string& Problem();

  const std::vector<std::string>& environment() const { return prefix_->environment(); }

 private:
  std::unique_ptr<Xvfb> xvfb_;  // started before the prefix boots, ended after it
  std::unique_ptr<WinePrefix> prefix_;
};

// Windows made by win32_tree.exe from a description (see the tool), living as
// long as this object.
class TestTree {
 public:
  // Throws std::runtime_error when the tool does not report the tree ready.
  explicit TestTree(const std::string& description);
  ~TestTree();
  TestTree(const TestTree&) = delete;
  TestTree& operator=(const TestTree&) = delete;

  // The handle of the index-th window of the description, as quorvane prints it.
  const std::string& Handle(std::size_t index) const { return handles_.at(index); }

  // The process id of the tool, which Wine runs in the process it was started as.
  int pid() const { return tool_.pid(); }

 private:
  ChildProcess tool_;
  std::vector<std::string> handles_;
};

// A test with a fresh current directory for quorvane.exe, skipped when Wine is
// not installed.
class WineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs quorvane.exe with arguments in directory (the test's own when empty),
  // its standard output captured or sent to stdout_fd.
  RunResult RunQuorvane(const std::vector<std::string>& arguments = {},
                        const std::string& directory = "", int stdout_fd = -1);

  // The report file Quorvane<n>.txt of the test's directory; "" when missing.
  std::string Report(int n) const;

  std::string directory_;
};

// The lines of text, each of which must end with CR LF (the test fails where one
// does not).
std::vector<std::string> CrLfLines(const std::string& text);

// The lines from the one starting with first, count of them; fails the test when
// there is no such line or fewer lines follow.
std::vector<std::string> LinesFrom(const std::vector<std::string>& lines,
                                   const std::string& first, std::size_t count);

bool HasLine(const std::vector<std::string>& lines, const std::string& line);

// Checks that report holds exactly the file lines of the console listing: the
// same lines in the same order, with the space that follows a descendant's tabs
// on the console left out, each ended by CR LF, and nothing else.
void ExpectReportMatchesConsole(const std::string& console, const std::string& report);

// A finished run that ended normally: exit status 0, no report on standard error.
void ExpectSuccess(const RunResult& result);

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_WIN32_WINE_DESKTOP_H_
