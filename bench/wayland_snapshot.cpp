// quorvane on a Wayland compositor: the round trips of one run whatever the
// number of toplevels, and the wall time per listed window on 1,000 toplevels.
// The compositor is toplevel_compositor (the tests' libwayland-server compositor
// with the ext toplevel list), on a private socket.
//
//   wayland_snapshot [--quick]
//
// Prints rows of the benchmark table.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

#include "benchmark_main.h"
#include "figure_table.h"
#include "measured_run.h"
#include "support/subprocess.h"
#include "walk/wayland/toplevel_snapshot.h"
#include "walk/wayland/wayland_connection.h"

namespace quorvane::bench {
namespace {

// A bare name, resolved inside XDG_RUNTIME_DIR, so compositors running side by side can share it:
// each has its own temporary directory.
constexpr const char* kSocket = "wayland-bench";

// toplevel_compositor sharing count toplevels, while this object lives.
class ScriptedCompositor {
 public:
  // Environment() reads runtime_directory_, which is therefore declared, and so initialized,
  // before compositor_.
  explicit ScriptedCompositor(int count) : runtime_directory_(testing::MakeTempDir()) {
    testing::RunOptions options;
    options.argv = {TOPLEVEL_COMPOSITOR_BINARY, "many=" + std::to_string(count)};
    options.env = Environment();
    compositor_ = std::make_unique<testing::ChildProcess>(options);
    // Waiting for "ready" keeps clients from connecting too early. Any other line, or none within
    // the timeout, throws with the tool's standard error.
    if (compositor_->ReadLine(20) != "ready") {
      throw std::runtime_error("toplevel_compositor did not start: " + compositor_->Wait(5).err);
    }
  }
  // The compositor is told to end and waited for before its directory, which holds the socket, is
  // removed.
  ~ScriptedCompositor() {
    compositor_->CloseStdin();
    compositor_->Wait(10);
    testing::RemoveTree(runtime_directory_);
  }
  ScriptedCompositor(const ScriptedCompositor&) = delete;
  ScriptedCompositor& operator=(const ScriptedCompositor&) = delete;

  std::vector<std::string> Environment() const {
    return {"XDG_RUNTIME_DIR=" + runtime_directory_, std::string("WAYLAND_DISPLAY=") + kSocket};
  }

 private:
  std::string runtime_directory_;
  std::unique_ptr<testing::ChildProcess> compositor_;
};

// The round trips of one snapshot, taken in this process through the back end.
std::uint64_t SnapshotRoundTrips(const ScriptedCompositor& compositor, int count) {
  // The variables are changed in this process because the connection below is made here, and must
  // be in place before it. libwayland prefers an inherited WAYLAND_SOCKET to the display name, so
  // that one is removed.
  for (const std::string& variable : compositor.Environment()) {
    const std::size_t equals = variable.find('=');
    ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
  }
  ::unsetenv("WAYLAND_SOCKET");
  WaylandConnection connection;
  const ToplevelSnapshot snapshot = ReadToplevelSnapshot(connection);
  // A snapshot with toplevels missing could show too few round trips, so the count is checked
  // before the figure is used.
  if (snapshot.toplevels.size() != static_cast<std::size_t>(count)) {
    throw std::runtime_error("the snapshot held " + std::to_string(snapshot.toplevels.size()) +
                             " toplevels, not " + std::to_string(count));
  }
  return connection.round_trips();
}

// The median wall time of runs of the quorvane binary, which must list count lines.
double MedianRunSeconds(const ScriptedCompositor& compositor, int count, int runs) {
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const std::string directory = testing::MakeTempDir();
    MeasuredRunOptions options;
    options.argv = {QUORVANE_BINARY};
    options.env = compositor.Environment();
    // MeasuredRunOptions can add or replace variables but not remove them, so these two are set
    // blank over whatever this process has.
    options.env.insert(options.env.end(), {"WAYLAND_SOCKET=", "DISPLAY="});
    // The report is written to the working directory; a new one for each run means the lines
    // counted below come from that run alone.
    options.cwd = directory;
    const MeasuredRun measured = RunMeasured(options);
    RequireSuccess(measured, "quorvane");
    const std::string report = testing::ReadFileBytes(directory + "/Quorvane1.txt");
    // Removed before the count is checked, so a wrong count leaves no directory behind.
    testing::RemoveTree(directory);
    long lines = 0;
    for (std::size_t at = report.find('\n'); at != std::string::npos; at = report.find('\n', at + 1)) {
      ++lines;
    }
    if (lines != count) {
      throw std::runtime_error("quorvane listed " + std::to_string(lines) + " toplevels, not " +
                               std::to_string(count));
    }
    seconds.push_back(measured.seconds);
  }
  return Median(seconds);
}

void Measure(bool quick) {
  const std::vector<int> counts = {0, 1, 100, 1000};
  std::string trips_text;
  double most_trips = 0;
  for (int count : counts) {
    // Each count gets its own compositor, which ends with the loop's pass before the next one
    // starts.
    ScriptedCompositor compositor(count);
    const std::uint64_t trips = SnapshotRoundTrips(compositor, count);
    trips_text += (trips_text.empty() ? "" : " / ") + std::to_string(trips);
    // The goal is judged on the worst count, while the row shows all four: trips of 2, 3, 3 and 3
    // would read "2 / 3 / 3 / 3" and be compared as 3.
    most_trips = std::max(most_trips, static_cast<double>(trips));
  }
  PrintFigure({"Wayland (ext toplevel list): round trips per run, 0 / 1 / 100 / 1,000 toplevels",
               trips_text, most_trips, GoalKind::kAtMost, 3, "≤ 3 whatever the number"});

  const int runs = quick ? 5 : 21;
  const int windows = 1000;
  // Both compositors stay up through both series, so the two medians are taken with the same
  // processes in the background.
  ScriptedCompositor full_compositor(windows);
  ScriptedCompositor empty_compositor(0);
  const double full = MedianRunSeconds(full_compositor, windows, runs);
  const double empty = MedianRunSeconds(empty_compositor, 0, runs);
  // Subtracting the empty run removes start-up and connection costs that do not depend on the
  // number of windows. With 12 ms full and 7 ms empty, 0.005 s / 1000 * 1e6 gives 5 µs per window.
  const double per_window_us = (full - empty) / windows * 1e6;
  // Without a goal, FigureRow does not look at the sign of the value, so the same number is also
  // passed as a difference: an empty run slower than the full one then shows as a failed
  // measurement.
  PrintFigure({"Wayland, 1,000 toplevels (median of " + std::to_string(runs) +
                   " runs each): quorvane wall time per listed window",
               Fixed(per_window_us, 2) + " µs (" + Fixed(full * 1e3, 1) + " ms with them, " +
                   Fixed(empty * 1e3, 1) + " ms without)",
               per_window_us, GoalKind::kNone, 0, ""},
              std::span(&per_window_us, 1));
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  return quorvane::bench::RunBenchmark(argc, argv, "wayland_snapshot", quorvane::bench::Measure);
}
