// quorvane on a desktop under a real window manager: openbox puts each of 1,000
// top-level windows (10 children each) into a frame of its own, and quorvane lists
// the programs' windows inside the frames. Timed pair by pair against the same
// tree on a second Xvfb without a manager, so that a change in the machine's load
// falls on both runs of a pair.
//
//   x11_window_manager [--quick]   prints rows of the benchmark table; --quick
//                                  lists a smaller tree fewer times
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "benchmark_main.h"
#include "figure_table.h"
#include "measured_run.h"
#include "standing_x11_tree.h"
#include "support/subprocess.h"
#include "support/window_manager.h"
#include "support/xvfb.h"
#include "window_trees.h"
#include "x11_listing_runs.h"

namespace quorvane::bench {
namespace {

constexpr double kManagerSettlesSeconds = 600;

// The windows below the roots of display, as `xwininfo -root -tree` lists them.
long ServerWindows(const std::string& display) {
  testing::RunOptions options;
  options.argv = {"xwininfo", "-root", "-tree"};
  options.env = {"DISPLAY=" + display};
  options.timeout_seconds = 600;
  const testing::RunResult result = testing::RunProcess(options);
  if (!result.exited || result.exit_code != 0) throw std::runtime_error("xwininfo failed");
  long windows = 0;
  for (std::size_t line = 0; line < result.out.size();) {
    const std::size_t end = result.out.find('\n', line);
    const std::size_t text = result.out.find_first_not_of(' ', line);
    if (text != std::string::npos && text < end && result.out.compare(text, 2, "0x") == 0) {
      ++windows;
    }
    if (end == std::string::npos) break;
    line = end + 1;
  }
  return windows;
}

// Waits until until() holds, polling; throws naming what when it never does.
template <class Until>
void WaitFor(const char* what, Until until) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(kManagerSettlesSeconds);
  while (!until()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error(std::string("timed out waiting for ") + what);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

void Run(bool quick) {
  const long top_levels = quick ? 200 : 1000;
  const WindowTree tree = WideX11Tree(static_cast<int>(top_levels), 10);
  const int runs = quick ? 3 : 11;

  testing::Xvfb managed_xvfb;
  const std::string managed = managed_xvfb.display();
  testing::WindowManager openbox("openbox", managed);
  WaitFor("openbox to start", [&] { return WmctrlLines(managed, {"-m"}) > 0; });
  StandingX11Tree managed_tree(managed, tree);
  WaitFor("openbox to manage every window",
          [&] { return WmctrlLines(managed, {"-l"}) == top_levels; });
  // The same lines: openbox's check window is not listed.
  const WindowTree& listed_under_openbox = tree;

  testing::Xvfb bare_xvfb;
  const std::string bare = bare_xvfb.display();
  StandingX11Tree bare_tree(bare, tree);

  std::vector<double> with_seconds, without_seconds, with_peak;
  for (int i = 0; i < runs; ++i) {
    const MeasuredRun with = RunQuorvane(managed, listed_under_openbox, i == 0);
    const MeasuredRun without = RunQuorvane(bare, tree, i == 0);
    with_seconds.push_back(with.seconds);
    without_seconds.push_back(without.seconds);
    with_peak.push_back(static_cast<double>(with.peak_kib));
  }
  const long with_round_trips = RoundTrips(managed);
  const long without_round_trips = RoundTrips(bare);

  const std::string on = "X11 under openbox, " + tree.label + " (" + Grouped(tree.windows) +
                         " windows, each top-level window in a frame: " +
                         Grouped(ServerWindows(managed)) + " windows on the server; " +
                         std::to_string(runs) + " runs each): ";
  const double with = Median(with_seconds);
  const double without = Median(without_seconds);
  PrintFigure({on + "quorvane median wall time, under the manager / the same tree without one",
               Seconds(with) + " / " + Seconds(without) + " = " + Fixed(with / without, 2) +
                   "× (peak memory " + Grouped(static_cast<long long>(Median(with_peak))) +
                   " KiB under the manager)",
               with / without, GoalKind::kNone, 0, "—"});
  // One round trip for the list of the root's children, then one per level of
  // the whole desktop: the frames add their own levels, reading WM_STATE none.
  PrintFigure({on + "X round trips per quorvane run, under the manager / without one",
               Grouped(with_round_trips) + " / " + Grouped(without_round_trips),
               static_cast<double>(with_round_trips), GoalKind::kNone, 0, "—"});
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  return quorvane::bench::RunBenchmark(argc, argv, "x11_window_manager",
                                       quorvane::bench::Run);
}
