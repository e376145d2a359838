// What the fault tests share: a private Xvfb per suite, desktops whose listing is
// known line by line, and ways to run quorvane that the other end-to-end tests do
// not need (as an unprivileged user, into a stalled pipe, with its peak memory
// taken).
#ifndef QUORVANE_TESTS_FAULTS_FAULT_DESKTOP_H_
#define QUORVANE_TESTS_FAULTS_FAULT_DESKTOP_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/xvfb.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {

// One Xvfb for each suite; every test takes its windows down again.
class FaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = std::make_unique<Xvfb>(); }
  static void TearDownTestSuite() { xvfb_.reset(); }
  static const std::string& display() { return xvfb_->display(); }

 private:
  static std::unique_ptr<Xvfb> xvfb_;
};

template <class Case>
class FaultTableTest : public FaultTest, public ::testing::WithParamInterface<Case> {};

// A row's name as a test name: letters and digits, the rest '_'.
std::string RowName(const std::string& name);

// One line that quorvane lists, as it goes to each channel (without CR LF).
struct ListedLine {
  std::string console;
  std::string file;
  bool top_level = false;
};

std::string ConsoleText(const std::vector<ListedLine>& lines);
// The file lines from begin up to (not including) end, each with CR LF.
std::string FileText(const std::vector<ListedLine>& lines, std::size_t begin = 0,
                     std::size_t end = static_cast<std::size_t>(-1));

// Top-level windows with direct children only, every one titled: each is listed
// exactly once, top-level window first, then its children.
struct FlatDesktop {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> children;  // the names below titles[i]

  std::string Description() const;  // in x11_tree's format
  std::vector<ListedLine> Listing(const WindowTree& tree) const;
};

// top_levels windows titled "top<i>" and children_each children "child<i>.<j>" below
// each, padded with x and y to the given lengths.
FlatDesktop UniformDesktop(int top_levels, int children_each, std::size_t title_length,
                           std::size_t child_length);

// The index of the line whose console line makes quorvane's standard output
// buffer spill first, when standard output is a pipe or a file; lines.size()
// when the whole listing fits.
std::size_t FirstSpillLine(const std::vector<ListedLine>& lines);

// argv run as nobody when this process is root, for whom file permissions
// refuse nothing (quorvane itself then runs from a copy every user can reach);
// unchanged otherwise. Directories such a run is to write into must be open to
// everyone.
std::vector<std::string> Unprivileged(std::vector<std::string> argv);

// Fails the test, saying why, unless an unprivileged run can reach the binary.
void AssertUnprivilegedRunsWork();

// A pipe for quorvane's standard output that holds one page and is not read
// until the test says so: once quorvane's buffer spills, the run waits in the
// middle of its listing for as long as the test likes.
class StalledPipe {
 public:
  StalledPipe();
  ~StalledPipe();
  StalledPipe(const StalledPipe&) = delete;
  StalledPipe& operator=(const StalledPipe&) = delete;

  int write_end() const { return write_end_; }
  void CloseWriteEnd();  // once the child holds it
  // Reads until every writer has closed it, or timeout_seconds have passed.
  std::string ReadToEnd(double timeout_seconds);

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

// Waits until the file at path holds exactly bytes; false when it still does not
// after timeout_seconds.
bool WaitForFileBytes(const std::string& path, const std::string& bytes, double timeout_seconds);

// What stands at path, as lstat sees it (S_IFREG, S_IFDIR, S_IFLNK, ...); 0 when
// nothing does.
unsigned FileKind(const std::string& path);

// A run of quorvane with its peak resident memory.
struct MeasuredQuorvaneRun {
  RunResult process;
  long peak_kib = 0;
};

// Runs quorvane in directory under GNU time, which forks it from a process of
// its own: ru_maxrss of a child forked straight from this test would count the
// test's own pages, copied at fork, as the child's.
MeasuredQuorvaneRun RunMeasured(const std::string& display, const std::string& directory);

// True in the AddressSanitizer build, where peak memory measures the sanitizer.
constexpr bool kSanitizedBuild =
#ifdef QUORVANE_SANITIZED_BUILD
    true;
#else
    false;
#endif

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_FAULTS_FAULT_DESKTOP_H_
