// quorvane against the floor (bench/x11_floor_walk.cpp), the least an X program
// does to write the same listing, on wide desktops of 11,000 and 30,000 windows
// with no window manager: the two take turns, the first of a round alternating,
// and the figure is the ratio of the medians of their wall times. Their console
// output and report files are checked to be the same, byte for byte.
//
//   x11_floor [--quick]     prints rows of the benchmark table; --quick makes
//                           fewer rounds
#include <stdexcept>
#include <string>
#include <vector>

#include "benchmark_main.h"
#include "figure_table.h"
#include "measured_run.h"
#include "standing_x11_tree.h"
#include "support/subprocess.h"
#include "support/xvfb.h"
#include "window_trees.h"
#include "x11_listing_runs.h"

namespace quorvane::bench {
namespace {

struct Output {
  std::string console;
  std::string report;
};

// One run of program in a directory of its own, timed, with what it wrote.
MeasuredRun RunInDirectory(const std::string& program, const std::string& display,
                           Output* output) {
  const std::string directory = testing::MakeTempDir();
  MeasuredRunOptions options;
  options.argv = {program};
  options.env = {"DISPLAY=" + display, "WAYLAND_DISPLAY="};
  options.cwd = directory;
  if (output) options.stdout_path = directory + "/console.txt";
  const MeasuredRun run = RunMeasured(options);
  if (output) {
    output->console = testing::ReadFileBytes(directory + "/console.txt");
    output->report = testing::ReadFileBytes(directory + "/Quorvane1.txt");
  }
  testing::RemoveTree(directory);
  RequireSuccess(run, program);
  return run;
}

void Measure(const WindowTree& tree, int rounds) {
  testing::Xvfb xvfb;
  StandingX11Tree standing(xvfb.display(), tree);
  Output quorvane_output, floor_output;
  RunInDirectory(QUORVANE_BINARY, xvfb.display(), &quorvane_output);
  RunInDirectory(X11_FLOOR_WALK_BINARY, xvfb.display(), &floor_output);
  if (quorvane_output.report.empty() || quorvane_output.console != floor_output.console ||
      quorvane_output.report != floor_output.report) {
    throw std::runtime_error("the floor's listing of " + tree.label + " differs from quorvane's");
  }
  std::vector<double> quorvane_seconds, floor_seconds;
  for (int round = 0; round < rounds; ++round) {
    const bool quorvane_first = round % 2 == 0;
    if (quorvane_first) {
      quorvane_seconds.push_back(RunInDirectory(QUORVANE_BINARY, xvfb.display(), nullptr).seconds);
    }
    floor_seconds.push_back(RunInDirectory(X11_FLOOR_WALK_BINARY, xvfb.display(), nullptr).seconds);
    if (!quorvane_first) {
      quorvane_seconds.push_back(RunInDirectory(QUORVANE_BINARY, xvfb.display(), nullptr).seconds);
    }
  }
  const double quorvane = Median(quorvane_seconds);
  const double floor = Median(floor_seconds);
  PrintFigure({"X11 " + tree.label + " (" + Grouped(tree.windows) + " windows, no window manager; " +
                   std::to_string(rounds) + " rounds in turn): quorvane / the floor "
                   "(bench/x11_floor_walk), median wall time",
               Seconds(quorvane) + " / " + Seconds(floor) + " = " + Fixed(quorvane / floor, 2) + "x",
               quorvane / floor, GoalKind::kAtMost, 1.5, "≤ 1.5x"});
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  return quorvane::bench::RunBenchmark(argc, argv, "x11_floor", [](bool quick) {
    const int rounds = quick ? 5 : 15;
    quorvane::bench::Measure(quorvane::bench::WideX11Tree(1000, 10), rounds);
    quorvane::bench::Measure(quorvane::bench::WideX11Tree(10000, 2), rounds);
  });
}
