// quorvane.exe under Wine on a private Xvfb: its wall time per listed window on
// the wide tree, and what a window whose thread never answers costs a run.
//
//   wine_walk WINDOWS_BUILD_DIR PREFIX_DIR [--quick]
//
// WINDOWS_BUILD_DIR holds quorvane.exe and win32_tree.exe; PREFIX_DIR is a Wine
// prefix kept between runs (made on the first). Prints rows of the benchmark table.
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "crlf_lines.h"
#include "figure_table.h"
#include "kept_wine_prefix.h"
#include "measured_run.h"
#include "support/subprocess.h"
#include "support/xvfb.h"
#include "walk/win32/win32_window_system.h"
#include "window_trees.h"

namespace quorvane::bench {
namespace {

struct WineSetup {
  std::string build_dir;
  std::vector<std::string> environment;
};

// Windows made by win32_tree.exe, standing while this object lives.
class StandingWin32Tree {
 public:
  StandingWin32Tree(const WineSetup& wine, const std::string& description)
      : tool_(Options(wine)) {
    tool_.WriteStdin(description + "end\n");
    for (;;) {
      std::optional<std::string> line = tool_.ReadLine(900);
      if (!line) {
        testing::RunResult result = tool_.Wait(5);
        throw std::runtime_error("win32_tree.exe did not build its tree: " + result.err);
      }
      if (*line == "ready") return;
    }
  }
  ~StandingWin32Tree() {
    tool_.WriteStdin("quit\n");
    tool_.CloseStdin();
    tool_.Wait(120);
  }
  StandingWin32Tree(const StandingWin32Tree&) = delete;
  StandingWin32Tree& operator=(const StandingWin32Tree&) = delete;

 private:
  static testing::RunOptions Options(const WineSetup& wine) {
    testing::RunOptions options;
    options.argv = {"wine", wine.build_dir + "/win32_tree.exe"};
    options.env = wine.environment;
    return options;
  }

  testing::ChildProcess tool_;
};

std::string RunsEach(int runs) {
  return std::to_string(runs) + (runs == 1 ? " run each" : " runs each");
}

struct WineRun {
  double seconds;
  long lines;
};

WineRun RunQuorvane(const WineSetup& wine) {
  const std::string directory = testing::MakeTempDir();
  MeasuredRunOptions options;
  options.argv = {"wine", wine.build_dir + "/quorvane.exe"};
  options.env = wine.environment;
  options.cwd = directory;
  const MeasuredRun run = RunMeasured(options);
  const long lines = CountCrLfLines(testing::ReadFileBytes(directory + "/Quorvane1.txt"));
  testing::RemoveTree(directory);
  RequireSuccess(run, "wine quorvane.exe");
  return {run.seconds, lines};
}

struct Medians {
  double seconds;
  long lines;
};

Medians MedianOfRuns(const WineSetup& wine, int runs) {
  // The first run after a change of desktop loads what later runs find cached.
  RunQuorvane(wine);
  std::vector<double> seconds;
  long lines = -1;
  for (int i = 0; i < runs; ++i) {
    const WineRun run = RunQuorvane(wine);
    if (lines >= 0 && run.lines != lines) {
      throw std::runtime_error("quorvane.exe listed " + std::to_string(run.lines) +
                               " lines, then " + std::to_string(lines));
    }
    lines = run.lines;
    seconds.push_back(run.seconds);
  }
  return {Median(seconds), lines};
}

void MeasureWideTree(const WineSetup& wine, const WindowTree& tree, int runs) {
  // Wine's own start-up and its own windows, which every run pays.
  const Medians empty = MedianOfRuns(wine, runs);
  StandingWin32Tree standing(wine, tree.description);
  const Medians full = MedianOfRuns(wine, runs);
  const long listed = full.lines - empty.lines;
  if (listed != tree.listed_lines) {
    throw std::runtime_error("quorvane.exe listed " + std::to_string(listed) +
                             " lines of the tree, not " + std::to_string(tree.listed_lines));
  }
  const double per_window_us = (full.seconds - empty.seconds) / listed * 1e6;
  PrintFigure({"Wine " + tree.label + " (" + Grouped(tree.windows) + " windows; " +
                   RunsEach(runs) + "): quorvane.exe wall time per listed window",
               Fixed(per_window_us, 0) + " µs (" + Fixed(full.seconds, 2) + " s with the tree, " +
                   Fixed(empty.seconds, 2) + " s without)",
               per_window_us, GoalKind::kNone, 0, ""});
}

// One hung thread owns a chain of captionless windows: the walk visits the
// chain's windows 1 + 2 + ... + 2^(depth-1) times, each visit wanting both text
// messages, and must wait for that thread once.
std::string HungChain(bool hung, int depth) {
  std::string description = "window \"Hung app\"\n";
  for (int level = 1; level <= depth; ++level) {
    description += std::string(2 * static_cast<std::size_t>(level), ' ') +
                   (level == 1 && hung ? "window hung\n" : "window\n");
  }
  return description;
}

void MeasureHungThread(const WineSetup& wine, int runs) {
  const int depth = 6;
  const long visits = (1L << depth) - 1;
  double answering = 0;
  {
    StandingWin32Tree standing(wine, HungChain(false, depth));
    answering = MedianOfRuns(wine, runs).seconds;
  }
  double hung = 0;
  {
    StandingWin32Tree standing(wine, HungChain(true, depth));
    hung = MedianOfRuns(wine, runs).seconds;
  }
  const double timeout = Win32WindowSystem::kTextMessageTimeoutMs / 1000.0;
  const double waits = (hung - answering) / timeout;
  // One wait per hung thread; half a timeout more is noise, a second wait is not.
  const int hung_threads = 1;
  PrintFigure({"Wine: hung window cost (1 hung thread, " + std::to_string(visits) +
                   " visits of its windows; " + RunsEach(runs) + ")",
               Fixed(hung - answering, 2) + " s = " + Fixed(waits, 2) + " timeouts of " +
                   Fixed(timeout, 1) + " s (run " + Fixed(hung, 2) + " s, same tree answering " +
                   Fixed(answering, 2) + " s; per visit it would be " +
                   Grouped(static_cast<long long>(2 * visits * timeout)) + " s)",
               waits, GoalKind::kAtMost, hung_threads + 0.5,
               "1 timeout per hung thread (< " + Fixed(hung_threads + 0.5, 1) + ")"});
}

int Run(const std::string& build_dir, const std::string& prefix_dir, bool quick) {
  testing::Xvfb xvfb;
  KeptWinePrefix prefix(prefix_dir, xvfb.display());
  const WineSetup wine{build_dir, prefix.environment()};
  MeasureWideTree(wine, quick ? WideWin32Tree(100, 10) : WideWin32Tree(1000, 10), quick ? 2 : 5);
  MeasureHungThread(wine, quick ? 1 : 3);
  return 0;
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wine_walk WINDOWS_BUILD_DIR PREFIX_DIR [--quick]\n");
    return 2;
  }
  const bool quick = argc > 3 && std::strcmp(argv[3], "--quick") == 0;
  try {
    return quorvane::bench::Run(argv[1], argv[2], quick);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "wine_walk: %s\n", error.what());
    return 1;
  }
}
