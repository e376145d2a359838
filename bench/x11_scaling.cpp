// How the cost of a listing grows with the desktop: quorvane, `xwininfo -root
// -tree` and `xdotool search --name .` list wide desktops (top-level windows with
// ten children each) from about a thousand windows to about a hundred thousand.
// A peer whose run takes over a minute is not run on the larger desktops.
//
//   x11_scaling DATA_FILE [--quick]
//
// Writes one line per desktop to DATA_FILE: the number of windows, then the
// median wall time in seconds of quorvane, xwininfo and xdotool, "-" where a
// program was not run (the input of bench/scaling.gnuplot). Prints rows of the
// benchmark table: each program's slope on log-log axes, the growth of its time
// against the growth of the desktop.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "figure_table.h"
#include "standing_x11_tree.h"
#include "support/xvfb.h"
#include "window_trees.h"
#include "x11_listing_runs.h"

namespace quorvane::bench {
namespace {

// Past this, a run is not repeated on a larger desktop.
constexpr double kLongestPeerRunSeconds = 60;

struct Program {
  std::string name;
  std::vector<std::string> argv;  // empty for quorvane
  bool retired = false;           // a run took longer than kLongestPeerRunSeconds
  std::vector<double> windows;    // the desktops it listed
  std::vector<double> seconds;    // and its median on each
};

double MedianRun(const std::string& display, Program& program, const WindowTree& tree, int runs) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const MeasuredRun run = program.argv.empty()
                                ? RunQuorvane(display, tree, i == 0)
                                : RunPeer(display, program.argv, 10 * kLongestPeerRunSeconds);
    seconds.push_back(run.seconds);
    if (run.seconds > kLongestPeerRunSeconds) break;  // one such run is enough
  }
  return Median(seconds);
}

// The least-squares slope of log(seconds) against log(windows).
double LogLogSlope(const std::vector<double>& windows, const std::vector<double>& seconds) {
  const double n = static_cast<double>(windows.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const double x = std::log(windows[i]), y = std::log(seconds[i]);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

int Run(const std::string& data_path, bool quick) {
  // Half a decade apart from 1,100 to 110,000 windows; the quick run stops at 11,000.
  const std::vector<int> top_levels =
      quick ? std::vector<int>{100, 180, 320, 560, 1000} : std::vector<int>{100, 320, 1000, 3200, 10000};
  // quorvane's runs are short: more of them steady its median.
  const int quorvane_runs = quick ? 3 : 5;
  const int peer_runs = quick ? 1 : 3;
  std::vector<Program> programs(3);
  programs[0].name = "quorvane";
  programs[1].name = "`xwininfo -root -tree`";
  programs[1].argv = {"xwininfo", "-root", "-tree"};
  programs[2].name = "`xdotool search --name .`";
  programs[2].argv = {"xdotool", "search", "--name", "."};
  testing::Xvfb xvfb;
  std::ofstream data(data_path);
  if (!data) throw std::runtime_error("cannot write " + data_path);
  data << "# windows quorvane xwininfo xdotool (median wall seconds; - not run)\n";
  for (int top : top_levels) {
    const WindowTree tree = WideX11Tree(top, 10);
    std::fprintf(stderr, "x11_scaling: %s windows\n", Grouped(tree.windows).c_str());
    StandingX11Tree standing(xvfb.display(), tree);
    data << tree.windows;
    for (Program& program : programs) {
      if (program.retired) {
        data << " -";
        continue;
      }
      const double seconds = MedianRun(xvfb.display(), program, tree,
                                       program.argv.empty() ? quorvane_runs : peer_runs);
      program.windows.push_back(static_cast<double>(tree.windows));
      program.seconds.push_back(seconds);
      program.retired = !program.argv.empty() && seconds > kLongestPeerRunSeconds;
      data << ' ' << seconds;
    }
    data << '\n' << std::flush;
  }

  const std::string on = "X11 wide desktops, " + Grouped(WideX11Tree(top_levels.front(), 10).windows) +
                         " to " + Grouped(WideX11Tree(top_levels.back(), 10).windows) +
                         " windows (" + std::to_string(top_levels.size()) + " sizes; medians of " +
                         std::to_string(quorvane_runs) + " runs of quorvane, " +
                         std::to_string(peer_runs) + " of each peer): ";
  for (const Program& program : programs) {
    std::string measured;
    for (std::size_t i = 0; i < program.seconds.size(); ++i)
      measured += (i == 0 ? "" : ", ") + Seconds(program.seconds[i]);
    if (program.windows.size() < top_levels.size())
      measured += "; not run on larger desktops after a run over a minute";
    const bool is_quorvane = program.argv.empty();
    const double slope = program.windows.size() >= 2 ? LogLogSlope(program.windows, program.seconds) : 0;
    // Straight with a slope near 1: the cost of a window does not grow with the desktop.
    PrintFigure({on + program.name + "'s slope of time against windows on log-log axes",
                 Fixed(slope, 2) + " (" + measured + ")", slope,
                 is_quorvane ? GoalKind::kAtMost : GoalKind::kNone, 1.1, "≤ 1.1 (linear)"});
  }
  return 0;
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: x11_scaling DATA_FILE [--quick]\n");
    return 2;
  }
  const bool quick = argc > 2 && std::strcmp(argv[2], "--quick") == 0;
  try {
    return quorvane::bench::Run(argv[1], quick);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "x11_scaling: %s\n", error.what());
    return 1;
  }
}
