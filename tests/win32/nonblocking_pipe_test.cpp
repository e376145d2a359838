// quorvane.exe writing to a pipe in PIPE_NOWAIT mode that is read late: a full
// pipe takes nothing (WriteFile succeeds with 0 bytes written) and is no failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/console_channel.h"
#include "win32/wine_desktop.h"

namespace quorvane::testing {
namespace {

class WineNonBlockingPipeTest : public WineTest {};

TEST_F(WineNonBlockingPipeTest, PipeReadLateGetsEveryLineAndTheRunSucceeds) {
  // More than the console buffer: it spills in the middle of the walk, into a
  // pipe of one page that nobody reads for a second, and again at the end.
  const int kChildren = 400;
  std::string description = "window \"Busy\"\n";
  for (int i = 0; i < kChildren; ++i) {
    std::string name = "child " + std::to_string(i) + " ";
    name.resize(190, 'y');
    description += "  window \"" + name + "\"\n";
  }
  TestTree tree(description);

  RunOptions options;
  options.argv =
      WineCommand({WindowsProgram("win32_pipe.exe"), "1000", WindowsProgram("quorvane.exe")});
  options.env = WineDesktop::Get()->environment();
  options.cwd = directory_;
  options.timeout_seconds = 120;
  RunResult run = RunProcess(options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::size_t end_of_status = run.out.find('\n');
  ASSERT_NE(end_of_status, std::string::npos);
  EXPECT_EQ(run.out.substr(0, end_of_status), "exit 0") << run.err;
  const std::string console = run.out.substr(end_of_status + 1);
  ASSERT_GT(console.size(), ConsoleChannel::kBufferSize + 4096);

  std::vector<std::string> lines = CrLfLines(console);
  std::vector<std::string> listed = LinesFrom(lines, "*Busy:" + tree.Handle(0), kChildren + 1);
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kChildren) + 1);
  for (int i = 0; i < kChildren; ++i)
    EXPECT_EQ(listed[i + 1].rfind(" child " + std::to_string(i) + " y", 0), 0u) << listed[i + 1];
  ExpectReportMatchesConsole(console, Report(1));
}

}  // namespace
}  // namespace quorvane::testing
