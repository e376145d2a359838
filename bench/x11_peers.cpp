// quorvane against the programs a user would pick instead, on one private Xvfb:
// `xwininfo -root -tree` and `xdotool search --name .` list the same tree as
// quorvane, pair by pair in one run (quorvane, xwininfo, xdotool, quorvane, ...),
// so that a change in the machine's load falls on all three alike. Each tree is
// built once and listed by all three.
//
//   x11_peers [--quick]     prints rows of the benchmark table; --quick lists
//                           smaller trees fewer times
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

struct Case {
  WindowTree tree;
  int rounds;
  double goal;        // quorvane's median over xwininfo's at most; 0: no goal
  std::string note;   // added to the wall-time figure
};

struct Samples {
  std::vector<double> seconds;
  std::vector<double> peak_kib;
};

void Add(Samples& samples, const MeasuredRun& run) {
  samples.seconds.push_back(run.seconds);
  samples.peak_kib.push_back(static_cast<double>(run.peak_kib));
}

// quorvane's peak memory on the empty desktop: the process before any window,
// so that what remains above it is what the windows cost.
double EmptyDesktopPeakKib(const std::string& display) {
  Samples empty;
  for (int i = 0; i < 3; ++i) Add(empty, RunQuorvane(display, WindowTree{}, false));
  return Median(empty.peak_kib);
}

void MeasureCase(const std::string& display, const Case& c, double empty_peak_kib) {
  StandingX11Tree standing(display, c.tree);
  Samples quorvane, xwininfo, xdotool;
  for (int round = 0; round < c.rounds; ++round) {
    Add(quorvane, RunQuorvane(display, c.tree, round == 0));
    Add(xwininfo, RunPeer(display, {"xwininfo", "-root", "-tree"}));
    Add(xdotool, RunPeer(display, {"xdotool", "search", "--name", "."}));
  }
  const long round_trips = RoundTrips(display);

  const std::string on = "X11 " + c.tree.label + " (" + Grouped(c.tree.windows) +
                         " windows, depth " + std::to_string(c.tree.depth) + "; " +
                         std::to_string(c.rounds) + (c.rounds == 1 ? " run" : " runs") +
                         " each)";
  const double q = Median(quorvane.seconds);
  const double w = Median(xwininfo.seconds);
  const double d = Median(xdotool.seconds);
  std::string note = c.note;
  if (c.tree.listed_lines != c.tree.windows) {
    note += "; quorvane lists " + Grouped(c.tree.listed_lines) + " lines, xwininfo one per window";
  }
  PrintFigure({on + ": quorvane / `xwininfo -root -tree`, median wall time",
               Seconds(q) + " / " + Seconds(w) + " = " + Fixed(q / w, 3) + "×" + note,
               q / w, c.goal > 0 ? GoalKind::kAtMost : GoalKind::kNone, c.goal,
               "≤ " + Fixed(c.goal, 2) + "×"});
  PrintFigure({on + ": quorvane / `xdotool search --name .`, median wall time",
               Seconds(q) + " / " + Seconds(d) + " = " + Fixed(q / d, 3) + "×", q / d,
               GoalKind::kNone, 0, ""});

  const double peak = Median(quorvane.peak_kib);
  const double bytes_per_window =
      (peak - empty_peak_kib) * 1024 / static_cast<double>(c.tree.windows);
  // A small tree's growth can fall within the run-to-run spread of the peak.
  const std::string growth =
      bytes_per_window > 0 ? Fixed(bytes_per_window, 0) + " B" : "no measurable growth";
  PrintFigure({on + ": quorvane peak memory per window, above the empty desktop's",
               growth + " (" + Grouped(static_cast<long long>(peak)) +
                   " KiB, empty desktop " + Grouped(static_cast<long long>(empty_peak_kib)) +
                   " KiB; xwininfo " + Grouped(static_cast<long long>(Median(xwininfo.peak_kib))) +
                   " KiB, xdotool " + Grouped(static_cast<long long>(Median(xdotool.peak_kib))) +
                   " KiB)",
               bytes_per_window, GoalKind::kAtMost, 1024, "< 1 KiB"});

  // A round trip per level of the tree, and a few to connect and to start.
  const double round_trip_goal = c.tree.depth + 6.0;
  PrintFigure({on + ": X round trips per quorvane run (the back end's counter)",
               Grouped(round_trips), static_cast<double>(round_trips), GoalKind::kAtMost,
               round_trip_goal, "≤ depth + 6 = " + Fixed(round_trip_goal, 0)});
}

void Run(bool quick) {
  testing::Xvfb xvfb;
  std::vector<Case> cases;
  if (quick) {
    cases.push_back({WideX11Tree(1000, 10), 3, 0.4, ""});
    cases.push_back({WideX11Tree(2000, 10), 1, 0,
                     "; the ≤ 0.15× goal is for 55,000 windows, in the full run"});
    cases.push_back({BinaryX11Tree(50, 6), 1, 0, ""});
  } else {
    cases.push_back({WideX11Tree(1000, 10), 11, 0.4, ""});
    cases.push_back({WideX11Tree(5000, 10), 3, 0.15, ""});
    cases.push_back({BinaryX11Tree(100, 6), 5, 0, ""});
  }
  const double empty_peak_kib = EmptyDesktopPeakKib(xvfb.display());
  for (const Case& c : cases) MeasureCase(xvfb.display(), c, empty_peak_kib);
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  return quorvane::bench::RunBenchmark(argc, argv, "x11_peers", quorvane::bench::Run);
}
