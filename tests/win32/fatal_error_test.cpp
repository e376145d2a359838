// Standard output that cannot be written ends the run through the fatal-error
// path: exit status 1 and one line on standard error naming the error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "report/console_channel.h"
#include "win32/wine_desktop.h"

namespace quorvane::testing {
namespace {

class WineFatalErrorTest : public WineTest {
 protected:
  // Runs quorvane.exe with standard output a pipe whose reader is gone.
  RunResult RunIntoClosedPipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    RunResult run = RunQuorvane({}, "", ends[1]);
    ::close(ends[1]);
    return run;
  }
};

void ExpectFatalIoError(const RunResult& run) {
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("quorvane: I/O error: standard output: "), std::string::npos)
      << run.err;
}

TEST_F(WineFatalErrorTest, ClosedPipeAtTheEndOfTheListing) {
  TestTree tree(
      "window \"Unread\"\n"
      "  window \"Unread child\"\n");
  RunResult run = RunIntoClosedPipe();
  ExpectFatalIoError(run);
  // Everything fitted in the buffer, so the failure showed only when it was
  // written out at the end; every line had reached the report file by then.
  EXPECT_NE(Report(1).find("*Unread:" + tree.Handle(0) + "\r\nUnread child\r\n"),
            std::string::npos);
}

TEST_F(WineFatalErrorTest, ClosedPipeEndsTheRunWhereTheBufferSpills) {
  // Top-level lines of 111 bytes each (a 99-character title, '*', ':', 8 digits,
  // CR LF), enough of them to fill the console buffer: the line that makes it
  // spill fails, and the run ends there, before its own file line.
  const std::size_t kLineBytes = 111;
  const std::size_t kWindows = ConsoleChannel::kBufferSize / kLineBytes + 100;
  std::string description;
  for (std::size_t i = 0; i < kWindows; ++i) {
    std::string title = "Spill " + std::to_string(i) + " ";
    title.resize(99, 'x');
    description += "window \"" + title + "\"\n";
  }
  TestTree tree(description);
  RunResult run = RunIntoClosedPipe();
  ExpectFatalIoError(run);

  std::vector<std::string> lines = CrLfLines(Report(1));
  const std::size_t kLinesBeforeSpill = (ConsoleChannel::kBufferSize - 1) / kLineBytes;
  EXPECT_EQ(lines.size(), kLinesBeforeSpill);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("*Spill ", 0), 0u) << line;
    EXPECT_EQ(line.size(), kLineBytes - 2) << line;
  }
}

}  // namespace
}  // namespace quorvane::testing
