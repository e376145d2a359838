// How the cost of a listing grows with the desktop: quorvane, `xwininfo -root
// -tree` and `xdotool search --name .` list wide desktops (top-level windows with
// ten children each) from about a thousand windows to about a hundred thousand.
// A peer whose run takes over a minute is not run on the larger desktops, nor
// where its runs so far say a run would take over two minutes.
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

// A peer whose run took longer is not run on a larger desktop, nor where its
// runs so far say a run would take over twice as long.
constexpr double kLongestPeerRunSeconds = 60;
// A run this long is not repeated: its spread is small beside its length.
constexpr double kRepeatedRunSeconds = 10;

struct Program {
  std::string name;
  std::vector<std::string> argv;  // empty for quorvane
  std::string retired;            // why it is not run on larger desktops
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
    if (run.seconds > kRepeatedRunSeconds) break;
  }
  return Median(seconds);
}

// What a run on windows would take, going on from the program's last two
// desktops as a straight line on log-log axes (slope 1 from a single one).
double Expected(const Program& program, double windows) {
  const std::size_t n = program.windows.size();
  double slope = 1;
  if (n >= 2) {
    slope = std::log(program.seconds[n - 1] / program.seconds[n - 2]) /
            std::log(program.windows[n - 1] / program.windows[n - 2]);
  }
  return program.seconds[n - 1] * std::pow(windows / program.windows[n - 1], slope);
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
      const bool is_peer = !program.argv.empty();
      if (is_peer && program.retired.empty() && !program.windows.empty()) {
        const double expected = Expected(program, static_cast<double>(tree.windows));
        if (expected > 2 * kLongestPeerRunSeconds) {
          program.retired = "not run from " + Grouped(tree.windows) + " windows on, where a run would take about " +
                            Fixed(expected / 60, 0) + " min";
        }
      }
      if (!program.retired.empty()) {
        data << " -";
        continue;
      }
      const double seconds = MedianRun(xvfb.display(), program, tree,
                                       is_peer ? peer_runs : quorvane_runs);
      program.windows.push_back(static_cast<double>(tree.windows));
      program.seconds.push_back(seconds);
      if (is_peer && seconds > kLongestPeerRunSeconds)
        program.retired = "not run on larger desktops after a run over a minute";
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
    if (!program.retired.empty()) measured += "; " + program.retired;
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
