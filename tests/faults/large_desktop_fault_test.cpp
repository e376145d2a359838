// Desktops far larger than any real one: 100,000 windows, and a chain of windows
// 18 deep whose deepest window the walk visits 2^17 times. Each is listed in full,
// and quorvane's peak memory grows with the windows it holds, never with visits.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "faults/fault_desktop.h"

namespace quorvane::testing {
namespace {

class FaultLargeDesktopTest : public FaultTest {};

// A desktop in x11_tree's format with its console listing, given the handles.
struct SizedDesktop {
  int windows = 0;
  std::string description;
  std::function<std::string(const WindowTree&)> console;
};

// Top-level windows with 99 children each: the walk holds little at a time.
SizedDesktop ManyTopLevelWindows(int windows) {
  const FlatDesktop flat = UniformDesktop(windows / 100, 99, 0, 0);
  return {windows, flat.Description(),
          [flat](const WindowTree& tree) { return ConsoleText(flat.Listing(tree)); }};
}

// One top-level window over children that each have grandchildren: the walk of
// that one window holds every window of the desktop at once. A grandchild is
// listed twice, first in its parent's own walk one level deeper.
SizedDesktop OneTopLevelWindowOverAll(int children, int grandchildren) {
  SizedDesktop desktop;
  desktop.windows = 1 + children + children * grandchildren;
  desktop.description = "window net_wm_name=top\n";
  for (int i = 0; i < children; ++i) {
    desktop.description += Cat({"  window wm_name=c", std::to_string(i), "\n"});
    for (int j = 0; j < grandchildren; ++j) {
      desktop.description +=
          Cat({"    window wm_name=g", std::to_string(i), ".", std::to_string(j), "\n"});
    }
  }
  desktop.console = [children, grandchildren](const WindowTree& tree) {
    std::string console = Cat({"*top:", tree.Handle(0), "\r\n"});
    for (int i = 0; i < children; ++i) {
      console += Cat({" c", std::to_string(i), "\r\n"});
      for (const char* indent : {"\t ", " "}) {
        for (int j = 0; j < grandchildren; ++j) {
          console += Cat({indent, "g", std::to_string(i), ".", std::to_string(j), "\r\n"});
        }
      }
    }
    return console;
  };
  return desktop;
}

struct ScaleRow {
  const char* name;
  SizedDesktop (*make)(bool large);  // about 20,000 windows, or about 100,000
};

void PrintTo(const ScaleRow& row, std::ostream* os) { *os << row.name; }

// Where a listing first departs from the expected one, for the failure message:
// whole listings run to megabytes.
std::string FirstDifferentLine(const std::string& actual, const std::string& expected) {
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t line_start = expected.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t start = line_start == std::string::npos ? 0 : line_start + 1;
  const long line = std::count(expected.begin(), expected.begin() + start, '\n') + 1;
  auto line_at = [start](const std::string& text) {
    return start >= text.size() ? std::string("(end)")
                                : text.substr(start, text.find('\n', start) - start);
  };
  return Cat({"line ", std::to_string(line), ": got \"", line_at(actual), "\", expected \"",
              line_at(expected), "\" (", std::to_string(actual.size()), " bytes against ",
              std::to_string(expected.size()), ")"});
}

const ScaleRow kScaleRows[] = {
    {"many top-level windows",
     [](bool large) { return ManyTopLevelWindows(large ? 100000 : 20000); }},
    {"one top-level window over all",
     [](bool large) {
       return large ? OneTopLevelWindowOverAll(250, 399) : OneTopLevelWindowOverAll(100, 199);
     }},
};

// Lists desktop on display and returns quorvane's peak memory in KiB, after
// checking the listing line for line.
long ListAndMeasure(const std::string& display, const SizedDesktop& desktop) {
  WindowTree tree(display, desktop.description);
  const std::string directory = MakeTempDir();
  const MeasuredQuorvaneRun run = RunMeasured(display, directory);
  EXPECT_TRUE(run.process.exited);
  EXPECT_EQ(run.process.exit_code, 0);
  EXPECT_EQ(run.process.err, "");
  const std::string expected = desktop.console(tree);
  EXPECT_TRUE(run.process.out == expected) << FirstDifferentLine(run.process.out, expected);
  EXPECT_TRUE(ReadFileBytes(directory + "/Quorvane1.txt") == FileLinesOf(run.process.out))
      << "the report file does not hold the listing";
  RemoveTree(directory);
  return run.peak_kib;
}

class FaultLargeDesktopScaleTest : public FaultTableTest<ScaleRow> {};

TEST_P(FaultLargeDesktopScaleTest, HundredThousandWindowsListedInMemoryLinearInWindows) {
  const SizedDesktop small = GetParam().make(false);
  const SizedDesktop large = GetParam().make(true);
  const long small_kib = ListAndMeasure(display(), small);
  const long large_kib = ListAndMeasure(display(), large);
  const double bytes_per_window =
      (large_kib - small_kib) * 1024.0 / (large.windows - small.windows);
  std::printf("peak memory: %d windows %ld KiB, %d windows %ld KiB, %.0f bytes per window\n",
              small.windows, small_kib, large.windows, large_kib, bytes_per_window);
  RecordProperty("bytes_per_window", std::to_string(bytes_per_window));
  if (kSanitizedBuild) {
    GTEST_SKIP() << "listings checked; peak memory under AddressSanitizer is its shadow "
                    "memory and quarantine, so it is judged in the plain build only";
  }
  // A window costs a cache entry while its walk runs, a few hundred bytes; a
  // per-line or per-visit cost would show as more.
  EXPECT_LT(bytes_per_window, 1024);
}

INSTANTIATE_TEST_SUITE_P(FaultTable, FaultLargeDesktopScaleTest, ::testing::ValuesIn(kScaleRows),
                         [](const auto& info) { return RowName(info.param.name); });

// A top-level window w0 over a chain w1 ... w<depth>.
std::string Chain(int depth) {
  std::string description;
  for (int k = 0; k <= depth; ++k) {
    description += Cat({std::string(2 * k, ' '), "window net_wm_name=w", std::to_string(k), "\n"});
  }
  return description;
}

// The console lines of the walk over w<first> ... w<last> at walk_depth: each window
// with a child starts a nested walk one level deeper over every window below it.
void AppendChainWalk(int first, int last, int walk_depth, std::string& console) {
  for (int k = first; k <= last; ++k) {
    console.append(static_cast<std::size_t>(walk_depth), '\t');
    console += Cat({" w", std::to_string(k), "\r\n"});
    if (k < last) AppendChainWalk(k + 1, last, walk_depth + 1, console);
  }
}

struct ChainRun {
  long peak_kib = 0;
  long descendant_lines = 0;
};

// Lists a chain and checks its whole console text, line for line.
ChainRun ListChain(const std::string& display, int depth) {
  SCOPED_TRACE("chain of depth " + std::to_string(depth));
  WindowTree tree(display, Chain(depth));
  const std::string directory = MakeTempDir();
  const MeasuredQuorvaneRun run = RunMeasured(display, directory);
  EXPECT_TRUE(run.process.exited);
  EXPECT_EQ(run.process.exit_code, 0);
  EXPECT_EQ(run.process.err, "");
  EXPECT_TRUE(ReadFileBytes(directory + "/Quorvane1.txt") == FileLinesOf(run.process.out))
      << "the report file does not hold the listing";
  RemoveTree(directory);

  // Written straight into one string: 2^18 lines are about 4 MiB.
  std::string expected = Cat({"*w0:", tree.Handle(0), "\r\n"});
  expected.reserve(run.process.out.size());
  AppendChainWalk(1, depth, 0, expected);
  EXPECT_TRUE(run.process.out == expected) << FirstDifferentLine(run.process.out, expected);

  const long lines = std::count(run.process.out.begin(), run.process.out.end(), '\n');
  ChainRun chain{run.peak_kib, lines > 0 ? lines - 1 : 0};  // less the top-level line
  return chain;
}

TEST_F(FaultLargeDesktopTest, ChainEighteenDeepListsEveryVisitInFlatMemory) {
  const ChainRun shallow = ListChain(display(), 12);
  const ChainRun deep = ListChain(display(), 18);
  std::printf("peak memory: chain 12 deep %ld KiB (%ld lines), 18 deep %ld KiB (%ld lines)\n",
              shallow.peak_kib, shallow.descendant_lines, deep.peak_kib, deep.descendant_lines);
  RecordProperty("peak_kib_depth_12", std::to_string(shallow.peak_kib));
  RecordProperty("peak_kib_depth_18", std::to_string(deep.peak_kib));
  if (kSanitizedBuild) {
    GTEST_SKIP() << "listings checked; peak memory under AddressSanitizer is its shadow "
                    "memory and quarantine, so it is judged in the plain build only";
  }
  // 64 times the visits; a cost of 8 bytes per visit would come to 2 MiB.
  EXPECT_LT(deep.peak_kib - shallow.peak_kib, 1024);
}

}  // namespace
}  // namespace quorvane::testing
