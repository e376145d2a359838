// Standard output that refuses every write: /dev/full, or a pipe whose reader has
// gone. The run ends with exit status 1 and one line on standard error, never by
// a signal, and the report file keeps every line whose console write did not fail.
// Standard output that only refuses for a while, a non-blocking pipe read late,
// is no failure.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "faults/fault_desktop.h"
#include "report/console_channel.h"

namespace quorvane::testing {
namespace {

// What the report file holds when every write to standard output fails. Lines
// are buffered, and a failure shows only at the line that makes the buffer
// spill; that line gets no file line. At a descendant's line the failure ends
// that descendant walk, so the rest of the top-level window's children go
// unvisited; at a top-level line it ends the run.
struct FailingOutputOutcome {
  std::string file;
  int descendant_failures = 0;
  bool ended_early = false;
};

FailingOutputOutcome OutcomeWhenOutputFails(const std::vector<ListedLine>& lines) {
  FailingOutputOutcome outcome;
  std::size_t buffered = 0;
  bool walk_ended = false;
  for (const ListedLine& line : lines) {
    if (walk_ended && !line.top_level) continue;
    walk_ended = false;
    buffered += line.console.size() + 2;
    if (buffered >= ConsoleChannel::kBufferSize) {
      buffered = 0;
      if (line.top_level) {
        outcome.ended_early = true;
        break;
      }
      ++outcome.descendant_failures;
      walk_ended = true;
      continue;
    }
    outcome.file += line.file + "\r\n";
  }
  return outcome;
}

// One top-level line of 13 bytes ("*T:" and 8 digits, CR LF), then descendant
// lines of 201 bytes: just enough of them that the very last one spills the
// buffer. Its failure is discarded by the walk, and nothing is left to write at
// the end of the run.
FlatDesktop SpillAtTheLastLine() {
  const std::size_t children = (ConsoleChannel::kBufferSize - 13 + 200) / 201;
  FlatDesktop desktop;
  desktop.titles = {"T"};
  desktop.children.emplace_back();
  for (std::size_t i = 0; i < children; ++i) {
    std::string name = Cat({"c", std::to_string(i)});
    name.resize(198, 'y');
    desktop.children.back().push_back(name);
  }
  return desktop;
}

struct DesktopRow {
  const char* name;
  FlatDesktop (*desktop)();
  // What the row is built to show, checked against the model above.
  int descendant_failures;
  bool ended_early;
};

const DesktopRow kDesktopRows[] = {
    {"everything fits in the buffer", [] { return UniformDesktop(2, 2, 10, 20); }, 0, false},
    {"buffer spills at the last line, a descendant's", SpillAtTheLastLine, 1, false},
    // Groups of 378 bytes: every spill falls on a first child.
    {"buffer spills at descendant lines, each ending its walk",
     [] { return UniformDesktop(1000, 2, 60, 150); }, 5, false},
    // Lines of 111 bytes: the 591st spills.
    {"buffer spills at a top-level line, ending the run",
     [] { return UniformDesktop(1000, 0, 99, 0); }, 0, true},
};

int OpenDevFull() { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }

int OpenPipeWithoutReader() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  ::close(ends[0]);
  return ends[1];
}

struct OutputRow {
  const char* name;
  int (*open)();  // standard output for the run
  int error;      // the errno every write to it meets
};

const OutputRow kOutputRows[] = {
    {"dev full", OpenDevFull, ENOSPC},
    {"pipe whose reader has gone", OpenPipeWithoutReader, EPIPE},
};

void PrintTo(const DesktopRow& row, std::ostream* os) { *os << row.name; }
void PrintTo(const OutputRow& row, std::ostream* os) { *os << row.name; }

class FaultStandardOutputTest : public FaultTableTest<std::tuple<DesktopRow, OutputRow>> {};

TEST_P(FaultStandardOutputTest, RunEndsWithStatusOneAndTheFileKeepsWhatWasReported) {
  const auto& [desktop_row, output_row] = GetParam();
  const FlatDesktop desktop = desktop_row.desktop();
  WindowTree tree(display(), desktop.Description());
  const std::vector<ListedLine> listing = desktop.Listing(tree);
  const FailingOutputOutcome expected = OutcomeWhenOutputFails(listing);
  ASSERT_EQ(expected.descendant_failures, desktop_row.descendant_failures);
  ASSERT_EQ(expected.ended_early, desktop_row.ended_early);

  const std::string directory = MakeTempDir();
  const int output = output_row.open();
  ASSERT_GE(output, 0);
  RunOptions options = QuorvaneOptions(display(), directory);
  options.stdout_fd = output;
  const RunResult run = RunProcess(options);
  ::close(output);

  EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, Cat({"quorvane: I/O error: standard output: ", std::strerror(output_row.error),
                          " (errno ", std::to_string(output_row.error), ")\n"}));
  EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{"Quorvane1.txt"});
  EXPECT_TRUE(ReadFileBytes(directory + "/Quorvane1.txt") == expected.file)
      << "the report file does not hold the lines whose console write succeeded";
  RemoveTree(directory);
}

INSTANTIATE_TEST_SUITE_P(
    FaultTable, FaultStandardOutputTest,
    ::testing::Combine(::testing::ValuesIn(kDesktopRows), ::testing::ValuesIn(kOutputRows)),
    [](const auto& info) {
      return RowName(Cat({std::get<1>(info.param).name, " ", std::get<0>(info.param).name}));
    });

class FaultNonBlockingOutputTest : public FaultTest {};

TEST_F(FaultNonBlockingOutputTest, PipeReadLateGetsEveryLineAndTheRunSucceeds) {
  // 6,000 windows, about 380 KiB of listing, into a one-page pipe that a program
  // sharing it made non-blocking, and that nobody reads for two seconds.
  const FlatDesktop desktop = UniformDesktop(3000, 1, 40, 60);
  WindowTree tree(display(), desktop.Description());
  const std::vector<ListedLine> listing = desktop.Listing(tree);
  ASSERT_EQ(listing.size(), 6000u);

  const std::string directory = MakeTempDir();
  StalledPipe pipe;
  ASSERT_EQ(::fcntl(pipe.write_end(), F_SETFL, ::fcntl(pipe.write_end(), F_GETFL) | O_NONBLOCK), 0);
  RunOptions options = QuorvaneOptions(display(), directory);
  options.stdout_fd = pipe.write_end();
  ChildProcess run(options);
  pipe.CloseWriteEnd();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::string out = pipe.ReadToEnd(120);
  const RunResult result = run.Wait(30);

  EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(SplitCrLfLines(out).size(), listing.size());
  EXPECT_TRUE(out == ConsoleText(listing)) << "the console text is not the listing";
  EXPECT_TRUE(ReadFileBytes(directory + "/Quorvane1.txt") == FileText(listing));
  RemoveTree(directory);
}

}  // namespace
}  // namespace quorvane::testing
