// quorvane where latency is felt: over a link that delays every byte by 5 ms in
// each direction (10 ms from a request to its reply; bench/delayed_link.h)
// between it and an Xvfb that listens on TCP, against the same run through the
// same relay with no delay, on a desktop of 11,000 windows (also against `xwininfo -root
// -tree` over the same link) and on a wide one of 30,000.
//
//   x11_link [--quick]      prints rows of the benchmark table; --quick makes
//                           fewer pairs
#include <span>
#include <string>
#include <vector>

#include "benchmark_main.h"
#include "delayed_link.h"
#include "figure_table.h"
#include "standing_x11_tree.h"
#include "support/xvfb.h"
#include "window_trees.h"
#include "x11_listing_runs.h"

namespace quorvane::bench {
namespace {

constexpr std::chrono::milliseconds kDelayEachWay{5};

// quorvane over the link and straight to the server, pair by pair, the first of
// a pair alternating, so that a change in the machine's load falls on both runs
// of a pair; the figure is the median of the pairs' differences, in round trips
// of the link, against depth + 6. With xwininfo, also the two over the link.
void Measure(const testing::Xvfb& xvfb, const DelayedLink& link, const DelayedLink& undelayed,
             const WindowTree& tree, int runs, bool with_xwininfo) {
  const std::string& direct = undelayed.display();
  StandingX11Tree standing(xvfb.display(), tree);
  std::vector<double> straight_runs, linked_runs, added_runs;
  for (int i = 0; i < runs; ++i) {
    const bool straight_first = i % 2 == 0;
    if (straight_first) straight_runs.push_back(RunQuorvane(direct, tree, i == 0).seconds);
    linked_runs.push_back(RunQuorvane(link.display(), tree, i == 0).seconds);
    if (!straight_first) straight_runs.push_back(RunQuorvane(direct, tree, false).seconds);
    added_runs.push_back(linked_runs.back() - straight_runs.back());
  }
  const double straight = Median(straight_runs);
  const double linked = Median(linked_runs);
  const double round_trip = 2 * std::chrono::duration<double>(kDelayEachWay).count();
  const std::string on = "X11 " + tree.label + " (" + Grouped(tree.windows) +
                         " windows, depth " + std::to_string(tree.depth) + ") over a " +
                         Fixed(round_trip * 1000, 0) + " ms link (user-space relay; " +
                         std::to_string(runs) + " pairs): ";
  const double added = Median(added_runs);
  const double waits = added / round_trip;
  const int goal = tree.depth + 6;
  PrintFigure({on + "quorvane's time over the link minus its time through the same relay "
                    "with no delay, median of the pairs, in round trips of the link",
               std::string(added >= 0 ? "+" : "") + Fixed(added, 3) + " s = " + Fixed(waits, 1) +
                   " round trips (medians " + Seconds(linked) + " against " +
                   Seconds(straight) + ")",
               waits, GoalKind::kAtMost, static_cast<double>(goal),
               "≤ depth + 6 = " + std::to_string(goal)},
              std::span(&added, 1));
  const long counted = RoundTrips(link.display());
  PrintFigure({on + "X round trips per quorvane run, the back end's count",
               Grouped(counted), static_cast<double>(counted), GoalKind::kAtMost,
               static_cast<double>(goal), "≤ depth + 6 = " + std::to_string(goal)});
  if (!with_xwininfo) return;
  std::vector<double> xwininfo_runs;
  for (int i = 0; i < (runs > 3 ? 3 : 1); ++i) {
    xwininfo_runs.push_back(RunPeer(link.display(), {"xwininfo", "-root", "-tree"}).seconds);
  }
  const double xwininfo = Median(xwininfo_runs);
  PrintFigure({on + "quorvane / `xwininfo -root -tree`, both over the link",
               Seconds(linked) + " / " + Seconds(xwininfo) + " = " + Fixed(linked / xwininfo, 3) + "×",
               linked / xwininfo, GoalKind::kAtMost, 0.05, "≤ 0.05×"});
}

void Run(bool quick) {
  testing::Xvfb xvfb(/*listen_tcp=*/true);
  DelayedLink link(6000 + xvfb.display_number(), kDelayEachWay);
  // The side without latency goes through the same relay, so that the
  // difference is the latency's alone.
  DelayedLink undelayed(6000 + xvfb.display_number(), std::chrono::milliseconds(0));
  const int runs = quick ? 3 : 9;
  Measure(xvfb, link, undelayed, WideX11Tree(1000, 10), runs, /*with_xwininfo=*/true);
  Measure(xvfb, link, undelayed, WideX11Tree(10000, 2), runs, /*with_xwininfo=*/false);
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  return quorvane::bench::RunBenchmark(argc, argv, "x11_link", quorvane::bench::Run);
}
