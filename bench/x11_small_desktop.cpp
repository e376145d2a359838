// What a run costs where most desktops are: CPU time (user + system) of one
// listing of an empty display, and of a desktop of 20 programs under openbox,
// against the programs a user would run instead. The programs take turns,
// round after round in a rotating order, so that a change in the machine's
// load falls on all of them; each ratio is of the medians of one such set.
//
//   x11_small_desktop [--quick]    prints rows of the benchmark table; --quick
//                                  makes fewer rounds
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "benchmark_main.h"
#include "figure_table.h"
#include "measured_run.h"
#include "support/subprocess.h"
#include "support/window_manager.h"
#include "support/xvfb.h"
#include "x11_listing_runs.h"

namespace quorvane::bench {
namespace {

constexpr int kPrograms = 20;

struct Contender {
  std::string name;  // as the table shows it
  std::vector<std::string> argv;
};

// The median CPU seconds of each contender over rounds, each round running them
// all, the first one of a round moving on by one each time.
std::vector<double> MedianCpuSeconds(const std::string& display,
                                     const std::vector<Contender>& contenders, int rounds) {
  const std::string directory = testing::MakeTempDir();  // quorvane's report goes here
  std::vector<std::vector<double>> seconds(contenders.size());
  // Round -1 warms the caches and is not counted.
  for (int round = -1; round < rounds; ++round) {
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      const std::size_t c = (k + static_cast<std::size_t>(round + 1)) % contenders.size();
      MeasuredRunOptions options;
      options.argv = contenders[c].argv;
      options.env = {"DISPLAY=" + display, "WAYLAND_DISPLAY="};
      options.cwd = directory;
      options.timeout_seconds = 60;
      const double cpu_seconds = RunForCpuSeconds(options);
      if (round >= 0) seconds[c].push_back(cpu_seconds);
    }
  }
  testing::RemoveTree(directory);
  std::vector<double> medians;
  for (const std::vector<double>& each : seconds) medians.push_back(Median(each));
  return medians;
}

// The lines `xwininfo -root -tree` prints: one per window and a few more.
std::size_t ServerLines(const std::string& display) {
  testing::RunOptions options;
  options.argv = {"xwininfo", "-root", "-tree"};
  options.env = {"DISPLAY=" + display};
  const testing::RunResult result = testing::RunProcess(options);
  return static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n'));
}

// Waits until the manager manages windows programs and the desktop has settled:
// the programs and the manager still at work on their windows would make the
// server answer late, and the runs measured wait and wake more.
void WaitForSettledDesktop(const std::string& display, long windows) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::size_t lines = 0;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("openbox did not come to manage " + std::to_string(windows) +
                               " programs");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (WmctrlLines(display, {"-l"}) != windows) continue;
    const std::size_t now = ServerLines(display);
    if (now == lines) return;
    lines = now;
  }
}

std::string Milliseconds(double seconds) { return Fixed(seconds * 1e3, 2) + " ms"; }

// quorvane's ratio to each peer, a row each, the goal (at most goal_ratio) only
// where one is set.
void PrintRatios(const std::string& on, const std::vector<Contender>& contenders,
                 const std::vector<double>& medians, const std::vector<double>& goals) {
  for (std::size_t c = 1; c < contenders.size(); ++c) {
    const double ratio = medians[0] / medians[c];
    const bool has_goal = goals[c] > 0;
    PrintFigure({on + "quorvane / " + contenders[c].name + ", median CPU time (user + system)",
                 Milliseconds(medians[0]) + " / " + Milliseconds(medians[c]) + " = " +
                     Fixed(ratio, 2) + "x",
                 ratio, has_goal ? GoalKind::kAtMost : GoalKind::kNone, goals[c],
                 has_goal ? "≤ " + Fixed(goals[c], 1) + "x" : ""});
  }
}

void Run(const std::string& quorvane, bool quick) {
  const int rounds = quick ? 31 : 101;
  const Contender self{"quorvane", {quorvane}};
  const Contender xwininfo{"`xwininfo -root -tree`", {"xwininfo", "-root", "-tree"}};
  const Contender wmctrl{"`wmctrl -l`", {"wmctrl", "-l"}};
  const Contender xdotool{"`xdotool search --name .`", {"xdotool", "search", "--name", "."}};
  {
    testing::Xvfb xvfb;
    const std::vector<Contender> contenders = {self, xwininfo};
    const std::vector<double> medians = MedianCpuSeconds(xvfb.display(), contenders, rounds);
    PrintRatios("X11, an empty display (Xvfb, no window manager; " + std::to_string(rounds) +
                    " rounds in turn): ",
                contenders, medians, {0, 1.0});
  }
  testing::Xvfb xvfb;
  testing::WindowManager openbox("openbox", xvfb.display());
  for (int i = 0; i < kPrograms; ++i) {
    openbox.StartProgram({"xterm", "-title", "program " + std::to_string(i + 1)});
  }
  WaitForSettledDesktop(xvfb.display(), kPrograms);
  const std::vector<Contender> contenders = {self, xwininfo, wmctrl, xdotool};
  const std::vector<double> medians = MedianCpuSeconds(xvfb.display(), contenders, rounds);
  PrintRatios("X11, " + std::to_string(kPrograms) + " programs (xterm) under openbox (" +
                  std::to_string(rounds) + " rounds in turn): ",
              contenders, medians, {0, 1.0, 1.0, 0});
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  return quorvane::bench::RunBenchmark(argc, argv, "x11_small_desktop", [](bool quick) {
    quorvane::bench::Run(QUORVANE_BINARY, quick);
  });
}
