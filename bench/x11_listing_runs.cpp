/*
 * Runs each listing program as a child process whose DISPLAY picks the server. The timed runs go
 * through RunMeasured and hand back its measurements, while the counting ones use RunProcess and
 * parse the captured output. A failed child becomes an exception, except in WmctrlLines, where it
 * is a return value.
 */
#include "x11_listing_runs.h"

#include <stdexcept>

#include "crlf_lines.h"
#include "figure_table.h"
#include "support/subprocess.h"

namespace quorvane::bench {

MeasuredRun RunQuorvane(const std::string& display, const WindowTree& tree, bool check) {
  const std::string directory = testing::MakeTempDir();
  MeasuredRunOptions options;
  options.argv = {QUORVANE_BINARY};
  options.env = {"DISPLAY=" + display};
  options.cwd = directory;
  const MeasuredRun run = RunMeasured(options);
  // Read after the run has been timed, so counting adds nothing to the figure, and before the
  // directory and its report are removed.
  const long lines = check ? CountCrLfLines(testing::ReadFileBytes(directory + "/Quorvane1.txt")) : 0;
  testing::RemoveTree(directory);
  RequireSuccess(run, "quorvane");
  // The match is exact: a report with too many lines fails as well as a short one.
  if (check && lines != tree.listed_lines) {
    throw std::runtime_error("quorvane listed " + std::to_string(lines) + " lines, not " +
                             std::to_string(tree.listed_lines));
  }
  return run;
}

MeasuredRun RunPeer(const std::string& display, const std::vector<std::string>& argv,
                    double timeout_seconds) {
  MeasuredRunOptions options;
  options.argv = argv;
  options.env = {"DISPLAY=" + display};
  options.timeout_seconds = timeout_seconds;
  const MeasuredRun run = RunMeasured(options);
  RequireSuccess(run, argv.front());
  return run;
}

long RoundTrips(const std::string& display) {
  const std::string directory = testing::MakeTempDir();
  testing::RunOptions options;
  // The program changes into the directory itself, so it is passed as an argument.
  options.argv = {X11_ROUND_TRIPS_BINARY, directory};
  options.env = {"DISPLAY=" + display};
  options.timeout_seconds = 600;
  const testing::RunResult result = testing::RunProcess(options);
  testing::RemoveTree(directory);
  if (!result.exited || result.exit_code != 0) {
    throw std::runtime_error("x11_round_trips failed: " + result.err);
  }
  // Parsing stops at the newline after the number; output without a leading number throws.
  return std::stol(result.out);
}

// The number of lines `wmctrl` prints with arguments, -1 when it fails (no
// manager yet).
long WmctrlLines(const std::string& display, const std::vector<std::string>& arguments) {
  testing::RunOptions options;
  options.argv = {"wmctrl"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = {"DISPLAY=" + display};
  const testing::RunResult result = testing::RunProcess(options);
  if (!result.exited || result.exit_code != 0) return -1;
  long lines = 0;
  // Adds 1 per newline, so empty output gives 0, distinct from the -1 of a failure.
  for (char c : result.out) lines += c == '\n';
  return lines;
}

std::string Seconds(double seconds) { return Fixed(seconds, seconds < 1 ? 3 : 2) + " s"; }

}  // namespace quorvane::bench
