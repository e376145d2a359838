// Desktops far larger than any real one: 100,000 windows, and a chain of windows
// 18 deep whose deepest window the walk visits 2^17 times. Each is listed in full,
// and quorvane's peak memory grows with the windows it holds, never with visits.
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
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
  EXPECT_TRUE(run.process.out == desktop.console(tree)) << "the listing is not complete";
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

long Binomial(int n, int k) {
  long value = 1;
  for (int i = 1; i <= k; ++i) value = value * (n - k + i) / i;
  return value;
}

struct ChainRun {
  long peak_kib = 0;
  long descendant_lines = 0;
};

// Lists a chain and checks the shape of the walk: window w<k> is listed 2^(k-1)
// times, binomial(k-1, d) of them at depth d.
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

  const std::string& out = run.process.out;
  const std::string top = Cat({"*w0:", tree.Handle(0), "\r\n"});
  EXPECT_EQ(out.compare(0, top.size(), top), 0) << "the top-level line comes first";
  std::map<std::pair<int, int>, long> visits;  // (k, depth) -> lines
  ChainRun chain{run.peak_kib, 0};
  for (std::size_t start = top.size(); start < out.size();) {
    const std::size_t end = out.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a torn last line";
      break;
    }
    const std::size_t tabs = out.find_first_not_of('\t', start) - start;
    const std::string text = out.substr(start + tabs, end - start - tabs);
    if (text.size() < 3 || text.compare(0, 2, " w") != 0) {
      ADD_FAILURE() << "stray line: " << text;
      break;
    }
    ++visits[{std::stoi(text.substr(2)), static_cast<int>(tabs)}];
    ++chain.descendant_lines;
    start = end + 2;
  }
  std::map<std::pair<int, int>, long> expected;
  for (int k = 1; k <= depth; ++k) {
    for (int d = 0; d < k; ++d) expected[{k, d}] = Binomial(k - 1, d);
  }
  EXPECT_TRUE(visits == expected) << "the lines per window and depth are not binomial";
  long deepest = 0;
  for (int d = 0; d < depth; ++d) deepest += visits[{depth, d}];
  EXPECT_EQ(deepest, 1L << (depth - 1)) << "lines for the deepest window";
  return chain;
}

TEST_F(FaultLargeDesktopTest, ChainEighteenDeepListsEveryVisitInFlatMemory) {
  const ChainRun shallow = ListChain(display(), 12);
  const ChainRun deep = ListChain(display(), 18);
  EXPECT_EQ(shallow.descendant_lines, (1L << 12) - 1);
  EXPECT_EQ(deep.descendant_lines, (1L << 18) - 1);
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
