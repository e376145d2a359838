// quorvane where latency is felt: over a link that delays every byte by 5 ms in
// each direction (10 ms from a request to its reply; bench/delayed_link.h)
// between it and an Xvfb that listens on TCP, against the same run straight to
// that TCP port, and against `xwininfo -root -tree` over the same link.
//
//   x11_link [--quick]      prints rows of the benchmark table; --quick lists a
//                           smaller tree
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "delayed_link.h"
#include "figure_table.h"
#include "standing_x11_tree.h"
#include "support/xvfb.h"
#include "window_trees.h"
#include "x11_listing_runs.h"

namespace quorvane::bench {
namespace {

constexpr std::chrono::milliseconds kDelayEachWay{5};

template <typename Listing>
double MedianSeconds(int runs, Listing listing) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) seconds.push_back(listing(i).seconds);
  return Median(seconds);
}

int Run(bool quick) {
  testing::Xvfb xvfb(/*listen_tcp=*/true);
  const std::string direct = "127.0.0.1:" + std::to_string(xvfb.display_number());
  const WindowTree tree = quick ? WideX11Tree(200, 10) : WideX11Tree(1000, 10);
  StandingX11Tree standing(xvfb.display(), tree);
  DelayedLink link(6000 + xvfb.display_number(), kDelayEachWay);

  // Pair by pair, straight then over the link, so that a change in the machine's
  // load falls on both runs of a pair; the figure is the median of the pairs'
  // differences.
  const int runs = quick ? 3 : 9;
  std::vector<double> straight_runs, linked_runs, added_runs;
  for (int i = 0; i < runs; ++i) {
    straight_runs.push_back(RunQuorvane(direct, tree, i == 0).seconds);
    linked_runs.push_back(RunQuorvane(link.display(), tree, i == 0).seconds);
    added_runs.push_back(linked_runs.back() - straight_runs.back());
  }
  const double straight = Median(straight_runs);
  const double linked = Median(linked_runs);
  const double xwininfo = MedianSeconds(quick ? 1 : 3, [&](int) {
    return RunPeer(link.display(), {"xwininfo", "-root", "-tree"});
  });

  const double round_trip = 2 * std::chrono::duration<double>(kDelayEachWay).count();
  const std::string on = "X11 " + tree.label + " (" + Grouped(tree.windows) +
                         " windows) over a " + Fixed(round_trip * 1000, 0) +
                         " ms link (user-space relay; " + std::to_string(runs) +
                         " runs each): ";
  const double added = Median(added_runs);
  PrintFigure({on + "quorvane's time over the link minus its time straight to the server's TCP "
                    "port, median of the pairs",
               (added >= 0 ? "+" : "") + Fixed(added, 3) + " s (medians " + Seconds(linked) +
                   " against " + Seconds(straight) + "; about " + Fixed(added / round_trip, 0) +
                   " waits of a round trip)",
               added, GoalKind::kAtMost, 0.15, "≤ 0.15 s"});
  PrintFigure({on + "quorvane / `xwininfo -root -tree`, both over the link",
               Seconds(linked) + " / " + Seconds(xwininfo) + " = " + Fixed(linked / xwininfo, 3) + "×",
               linked / xwininfo, GoalKind::kAtMost, 0.05, "≤ 0.05×"});
  return 0;
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  try {
    return quorvane::bench::Run(quick);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "x11_link: %s\n", error.what());
    return 1;
  }
}
