/*
 * Boots one X server and one Wine prefix for the whole test program and gives the tests window
 * trees, runs of quorvane.exe and checks on its output. WineDesktop::SetUp publishes the desktop
 * through a file-level pointer only once everything is up; otherwise it leaves a reason, which
 * WineTest::SetUp turns into a skip or a failure. A test then builds a TestTree, calls RunQuorvane
 * while the tree is alive, and compares the console lines with the report file. WineRun reads the
 * environment from the published desktop, so neither trees nor runs may be started without one.
 */
#include "win32/wine_desktop.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace quorvane::testing {
namespace {

// Set only between a successful SetUp and TearDown. It does not own the desktop: gtest deletes the
// registered environment.
WineDesktop* the_desktop = nullptr;
std::string the_problem;

// Registered before main runs; gtest sets it up before the first test.
[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new WineDesktop);

}  // namespace

std::string WindowsProgram(const std::string& name) {
  return std::string(QUORVANE_WINDOWS_BUILD_DIR) + "/" + name;
}

// Problems are recorded and not raised as gtest failures, because a fatal failure here would keep
// every test from running, even those that need no desktop.
void WineDesktop::SetUp() {
  if (FindWine().empty()) {
    the_problem = "wine is not installed";
    return;
  }
  for (const char* program : {"quorvane.exe", "win32_tree.exe", "win32_console.exe",
                              "win32_pipe.exe"}) {
    if (::access(WindowsProgram(program).c_str(), R_OK) != 0) {
      the_problem = WindowsProgram(program) +
                    " is missing: build the windows preset first "
                    "(cmake --preset windows && cmake --build --preset windows)";
      return;
    }
  }
  try {
    xvfb_ = std::make_unique<Xvfb>();
    prefix_ = std::make_unique<WinePrefix>(xvfb_->display());
    // Comes last, so that an exception from either constructor leaves Get() returning nullptr.
    the_desktop = this;
  } catch (const std::exception& error) {
    the_problem = std::string("cannot set up Wine: ") + error.what();
  }
}

void WineDesktop::TearDown() {
  the_desktop = nullptr;
  // The prefix was booted on the Xvfb display, so it has to end while that display still exists.
  prefix_.reset();
  xvfb_.reset();
}

const WineDesktop* WineDesktop::Get() { return the_desktop; }
const std::string& WineDesktop::Problem() { return the_problem; }

namespace {

RunOptions WineRun(std::vector<std::string> argv) {
  RunOptions options;
  options.argv = WineCommand(std::move(argv));
  options.env = WineDesktop::Get()->environment();
  return options;
}

}  // namespace

TestTree::TestTree(const std::string& description)
    : tool_(WineRun({WindowsProgram("win32_tree.exe")})) {
  // The description must end with a newline, or "end" would become part of its last line.
  tool_.WriteStdin(description + "end\n");
  for (;;) {
    std::optional<std::string> line = tool_.ReadLine(60);
    if (!line) {
      // The tool gave no further line, so its standard error is collected for the exception text.
      RunResult result = tool_.Wait(5);
      throw std::runtime_error("win32_tree.exe did not get ready: " + result.err);
    }
    if (*line == "ready") return;
    // Each line before "ready" is one window's handle, kept in the order received; this is what
    // Handle(index) relies on.
    handles_.push_back(*line);
  }
}

TestTree::~TestTree() {
  tool_.WriteStdin("quit\n");
  tool_.CloseStdin();
  // All tests share one desktop, so the tool is given time to end here; windows still open could
  // show up in the next test's listing.
  tool_.Wait(30);
}

void WineTest::SetUp() {
  if (WineDesktop::Get() == nullptr) {
    // Only a machine without Wine skips the test. With Wine there, a missing program or a failed
    // boot is a failure, so it cannot pass unnoticed.
    if (FindWine().empty()) GTEST_SKIP() << WineDesktop::Problem();
    FAIL() << WineDesktop::Problem();
  }
  directory_ = MakeTempDir();
}

void WineTest::TearDown() {
  // gtest calls TearDown even after a skipped or failed SetUp, when no directory was made.
  if (!directory_.empty()) RemoveTree(directory_);
}

RunResult WineTest::RunQuorvane(const std::vector<std::string>& arguments,
                                const std::string& directory, int stdout_fd) {
  std::vector<std::string> argv = {WindowsProgram("quorvane.exe")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  RunOptions options = WineRun(argv);
  options.cwd = directory.empty() ? directory_ : directory;
  options.stdout_fd = stdout_fd;
  return RunProcess(options);
}

std::string WineTest::Report(int n) const {
  return ReadFileBytes(directory_ + "/Quorvane" + std::to_string(n) + ".txt");
}

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    // Text without a final CR LF fails the test and is left out: "a\r\nb" gives only "a". Empty
    // text gives no lines and no failure.
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << text.substr(start);
      break;
    }
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a bare CR or LF in: " << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> LinesFrom(const std::vector<std::string>& lines,
                                   const std::string& first, std::size_t count) {
  auto found = std::find(lines.begin(), lines.end(), first);
  if (found == lines.end()) {
    ADD_FAILURE() << "no line " << first;
    return {};
  }
  std::size_t left = static_cast<std::size_t>(lines.end() - found);
  // The copy stops at the end of the list: with 2 lines left and a count of 5 it returns 2, and
  // the caller's comparison shows the difference.
  return std::vector<std::string>(found, found + std::min(count, left));
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void ExpectReportMatchesConsole(const std::string& console, const std::string& report) {
  std::vector<std::string> console_lines = CrLfLines(console);
  std::vector<std::string> report_lines = CrLfLines(report);
  // Must be fatal, because the loop indexes both lists with the same i.
  ASSERT_EQ(report_lines.size(), console_lines.size()) << "console:\n" << console << "report:\n"
                                                       << report;
  for (std::size_t i = 0; i < console_lines.size(); ++i) {
    const std::string& line = console_lines[i];
    std::size_t tabs = line.find_first_not_of('\t');
    // Also stops on an empty line, where line[tabs] below would be out of range.
    ASSERT_NE(tabs, std::string::npos) << "line " << i << " holds only tabs";
    std::string expected = line;
    if (line[tabs] == '*') {
      EXPECT_EQ(tabs, 0u) << "a top-level line with tabs: " << line;
    } else {
      ASSERT_EQ(line[tabs], ' ') << "a descendant line without its space: " << line;
      // Exactly one space goes: "\t B" has one tab, so the character at index 1 is erased and
      // "\tB" is expected. A text that itself begins with a space keeps it.
      expected.erase(tabs, 1);
    }
    EXPECT_EQ(report_lines[i], expected) << "line " << i;
  }
}

void ExpectSuccess(const RunResult& result) {
  EXPECT_FALSE(result.timed_out);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 0) << "standard error: " << result.err;
  // Looks only for the program's own message prefix, since Wine may write lines of its own to
  // standard error.
  EXPECT_EQ(result.err.find("quorvane:"), std::string::npos) << result.err;
}

}  // namespace quorvane::testing
