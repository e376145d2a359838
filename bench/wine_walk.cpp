// quorvane.exe under Wine on a private Xvfb: its wall time per listed window on
// the wide tree beside the least a Win32 program can do to list that tree (the
// floor, bench/win32_floor_walk.cpp), the wineserver requests each makes per
// listed window, and what a window whose thread never answers costs a run.
//
//   wine_walk WINDOWS_BUILD_DIR PREFIX_DIR [--quick]
//
// WINDOWS_BUILD_DIR holds quorvane.exe, win32_tree.exe and bench/win32_floor_walk.exe; PREFIX_DIR is a Wine
// prefix kept between runs (made on the first). Prints rows of the benchmark table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <exception>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

#include "crlf_lines.h"
#include "figure_table.h"
#include "kept_wine_prefix.h"
#include "measured_run.h"
#include "support/subprocess.h"
#include "support/wine_prefix.h"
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
    options.argv = testing::WineCommand({wine.build_dir + "/win32_tree.exe"});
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

// One run of a program in a fresh current directory; report, when given, gets
// the report file it wrote.
WineRun RunProgram(const WineSetup& wine, const std::string& program,
                   std::string* report = nullptr) {
  const std::string directory = testing::MakeTempDir();
  MeasuredRunOptions options;
  options.argv = testing::WineCommand({wine.build_dir + "/" + program});
  options.env = wine.environment;
  options.cwd = directory;
  const MeasuredRun run = RunMeasured(options);
  const std::string bytes = testing::ReadFileBytes(directory + "/Quorvane1.txt");
  testing::RemoveTree(directory);
  RequireSuccess(run, "wine " + program);
  if (report) *report = bytes;
  return {run.seconds, CountCrLfLines(bytes)};
}

struct Medians {
  double seconds;
  long lines;
};

// The programs' runs take turns, so that a change in the machine's load falls
// on all of them alike.
std::vector<Medians> MediansOfRuns(const WineSetup& wine, const std::vector<std::string>& programs,
                                   int runs) {
  // The first run after a change of desktop loads what later runs find cached.
  for (const std::string& program : programs) RunProgram(wine, program);
  std::vector<std::vector<double>> seconds(programs.size());
  std::vector<long> lines(programs.size(), -1);
  for (int i = 0; i < runs; ++i) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const WineRun run = RunProgram(wine, programs[p]);
      if (lines[p] >= 0 && run.lines != lines[p]) {
        throw std::runtime_error(programs[p] + " listed " + std::to_string(run.lines) +
                                 " lines, then " + std::to_string(lines[p]));
      }
      lines[p] = run.lines;
      seconds[p].push_back(run.seconds);
    }
  }
  std::vector<Medians> medians;
  for (std::size_t p = 0; p < programs.size(); ++p) medians.push_back({Median(seconds[p]), lines[p]});
  return medians;
}

constexpr char kQuorvane[] = "quorvane.exe";
// The least a Win32 program does to list the same desktop (bench/win32_floor_walk.cpp).
constexpr char kFloor[] = "bench/win32_floor_walk.exe";

void MeasureWideTree(const WineSetup& wine, const WindowTree& tree, int runs) {
  const std::vector<std::string> programs = {kQuorvane, kFloor};
  // Wine's own start-up and its own windows, which every run pays.
  const std::vector<Medians> empty = MediansOfRuns(wine, programs, runs);
  StandingWin32Tree standing(wine, tree.description);
  const std::vector<Medians> full = MediansOfRuns(wine, programs, runs);
  std::vector<double> per_window_us;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    const long listed = full[p].lines - empty[p].lines;
    if (listed != tree.listed_lines) {
      throw std::runtime_error(programs[p] + " listed " + std::to_string(listed) +
                               " lines of the tree, not " + std::to_string(tree.listed_lines));
    }
    per_window_us.push_back((full[p].seconds - empty[p].seconds) / listed * 1e6);
  }
  // The two must do the same work: the same report, byte for byte.
  std::string quorvane_report, floor_report;
  RunProgram(wine, kQuorvane, &quorvane_report);
  RunProgram(wine, kFloor, &floor_report);
  if (quorvane_report != floor_report)
    throw std::runtime_error("the floor's report differs from quorvane.exe's");

  const std::string on = "Wine " + tree.label + " (" + Grouped(tree.windows) + " windows; " +
                         RunsEach(runs) + "): ";
  const auto measured = [&](std::size_t p) {
    return Fixed(per_window_us[p], 0) + " µs (" + Fixed(full[p].seconds, 2) + " s with the tree, " +
           Fixed(empty[p].seconds, 2) + " s without)";
  };
  // Each time per window is a difference of medians: one below zero is noise,
  // and so is any ratio made with it.
  PrintFigure({on + "quorvane.exe wall time per listed window", measured(0), per_window_us[0],
               GoalKind::kNone, 0, ""},
              std::span(per_window_us).first(1));
  PrintFigure({on + "the Win32 floor (enumeration, text, visibility, report append only) wall "
                    "time per listed window",
               measured(1), per_window_us[1], GoalKind::kNone, 0, ""},
              std::span(per_window_us).subspan(1, 1));
  const double ratio = per_window_us[0] / per_window_us[1];
  PrintFigure({on + "quorvane.exe / the Win32 floor, per listed window",
               Fixed(per_window_us[0], 0) + " / " + Fixed(per_window_us[1], 0) + " µs = " +
                   Fixed(ratio, 2) + "x",
               ratio, GoalKind::kAtMost, 1.1, "≤ 1.1x"},
              per_window_us);
}

// The wineserver requests that the process started as unix_pid made, by kind,
// from a server's trace: "0118: get_window_text( handle=0001580a )" is a request
// of thread 0118, and a thread names its process's unix pid in its first request.
std::map<std::string, long> RequestsOfProcess(const std::string& trace, int unix_pid) {
  const std::string of_process = "unix_pid=" + std::to_string(unix_pid) + ",";
  std::map<std::string, long> requests;
  std::set<std::string> threads;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(": ");
    const std::size_t open = line.find("( ", colon);  // replies read "name() = ..."
    if (colon == std::string::npos || open == std::string::npos) continue;
    const std::string thread = line.substr(0, colon);
    const std::string name = line.substr(colon + 2, open - colon - 2);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) continue;
    if ((name == "init_first_thread" || name == "init_thread") &&
        line.find(of_process) != std::string::npos)
      threads.insert(thread);
    if (threads.count(thread) != 0) ++requests[name];
  }
  return requests;
}

long Total(const std::map<std::string, long>& requests) {
  long total = 0;
  for (const auto& [name, count] : requests) total += count;
  return total;
}

// The requests of one run of program.
std::map<std::string, long> CountRequests(const WineSetup& wine, const std::string& program,
                                          const std::string& trace_path) {
  RunProgram(wine, program);  // as for the timings, the first run is not the one counted
  const std::string directory = testing::MakeTempDir();
  testing::RunOptions options;
  options.argv = testing::WineCommand({wine.build_dir + "/" + program});
  options.env = wine.environment;
  options.cwd = directory;
  testing::ChildProcess run(options);
  const int pid = run.pid();  // wine runs the program in the process it was started as
  const testing::RunResult result = run.Wait(300);
  testing::RemoveTree(directory);
  if (!result.exited || result.exit_code != 0)
    throw std::runtime_error("wine " + program + " failed: " + result.err);
  std::map<std::string, long> requests =
      RequestsOfProcess(testing::ReadFileBytes(trace_path), pid);
  if (Total(requests) == 0)
    throw std::runtime_error("the traced wineserver saw no request from " + program);
  return requests;
}

// Wineserver requests per listed window, counted on a server that traces them;
// the counts do not depend on the machine's load, unlike the times.
void CountRequestsPerWindow(const std::string& build_dir, const std::string& prefix_dir,
                            const std::string& display, const WindowTree& tree) {
  const std::string trace_directory = testing::MakeTempDir();
  const std::string trace_path = trace_directory + "/server-trace";
  std::vector<std::map<std::string, long>> per_window;
  const std::vector<std::string> programs = {kQuorvane, kFloor};
  {
    KeptWinePrefix prefix(prefix_dir, display, trace_path);
    const WineSetup wine{build_dir, prefix.environment()};
    std::vector<std::map<std::string, long>> empty;
    for (const std::string& program : programs)
      empty.push_back(CountRequests(wine, program, trace_path));
    StandingWin32Tree standing(wine, tree.description);
    for (std::size_t p = 0; p < programs.size(); ++p) {
      std::map<std::string, long> added = CountRequests(wine, programs[p], trace_path);
      for (const auto& [name, count] : empty[p]) added[name] -= count;
      per_window.push_back(added);
    }
  }
  testing::RemoveTree(trace_directory);

  const double listed = static_cast<double>(tree.listed_lines);
  // What quorvane.exe asks beyond the floor, largest first.
  std::vector<std::pair<long, std::string>> extra;
  for (const auto& [name, count] : per_window[0]) {
    const auto floor = per_window[1].find(name);
    const long more = count - (floor == per_window[1].end() ? 0 : floor->second);
    if (more > 0) extra.push_back({more, name});
  }
  std::sort(extra.rbegin(), extra.rend());
  std::string extra_text;
  for (std::size_t i = 0; i < extra.size() && i < 3; ++i) {
    extra_text += (i == 0 ? "; quorvane.exe's extra: " : ", ") + extra[i].second + " " +
                  Fixed(extra[i].first / listed, 2);
  }
  const double quorvane = Total(per_window[0]) / listed;
  const double floor = Total(per_window[1]) / listed;
  PrintFigure({"Wine " + tree.label + ": wineserver requests per listed window, quorvane.exe / "
                   "the Win32 floor",
               Fixed(quorvane, 2) + " / " + Fixed(floor, 2) + " = " + Fixed(quorvane / floor, 2) +
                   "x" + extra_text,
               quorvane, GoalKind::kNone, 0, ""});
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
    answering = MediansOfRuns(wine, {kQuorvane}, runs)[0].seconds;
  }
  double hung = 0;
  {
    StandingWin32Tree standing(wine, HungChain(true, depth));
    hung = MediansOfRuns(wine, {kQuorvane}, runs)[0].seconds;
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
  {
    KeptWinePrefix prefix(prefix_dir, xvfb.display());
    const WineSetup wine{build_dir, prefix.environment()};
    MeasureWideTree(wine, quick ? WideWin32Tree(100, 10) : WideWin32Tree(1000, 10), quick ? 2 : 5);
    MeasureHungThread(wine, quick ? 1 : 3);
  }
  // The same shape as the timings; a smaller tree, as the counts per window do
  // not change with its size and a traced server is slow.
  CountRequestsPerWindow(build_dir, prefix_dir, xvfb.display(), WideWin32Tree(100, 10));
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
