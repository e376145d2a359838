// The report file's cost in system calls: one real run of quorvane over 10,000
// titled windows on a private Xvfb under strace, every call that names the report
// file or its descriptor counted, and the calls on standard output (a file here,
// not a terminal) beside them.
//
//   x11_report_syscalls        prints two rows of the benchmark table
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <fstream>
#include <map>
#include <string>

#include "crlf_lines.h"
#include "figure_table.h"
#include "measured_run.h"
#include "standing_x11_tree.h"
#include "support/subprocess.h"
#include "support/xvfb.h"
#include "window_trees.h"

namespace quorvane::bench {
namespace {

struct SystemCalls {
  std::map<std::string, long> report_file;  // by call name
  std::map<std::string, long> standard_output;
};

// Reads a trace written by strace -f -y: one call per line, descriptors shown
// with their paths ("3</tmp/x/Quorvane1.txt>"), so the report file's calls are
// the ones that name it and standard output's are the ones on "1<".
SystemCalls CountCalls(const std::string& trace_path, const std::string& report_name) {
  SystemCalls calls;
  std::ifstream trace(trace_path);
  std::string line;
  while (std::getline(trace, line)) {
    std::size_t start = line.find_first_not_of("0123456789 ");
    if (start == std::string::npos) continue;
    // Signals, exits and the second half of a call another thread interrupted.
    if (line.compare(start, 3, "+++") == 0 || line.compare(start, 3, "---") == 0 ||
        line.find("resumed>", start) != std::string::npos) {
      continue;
    }
    const std::size_t open_paren = line.find('(', start);
    if (open_paren == std::string::npos) continue;
    const std::string name = line.substr(start, open_paren - start);
    if (line.find(report_name, open_paren) != std::string::npos) {
      ++calls.report_file[name];
    } else if (line.compare(open_paren + 1, 2, "1<") == 0) {
      ++calls.standard_output[name];
    }
  }
  return calls;
}

long Total(const std::map<std::string, long>& calls) {
  long total = 0;
  for (const auto& [name, count] : calls) total += count;
  return total;
}

std::string Breakdown(const std::map<std::string, long>& calls) {
  std::string text;
  for (const auto& [name, count] : calls) {
    text += (text.empty() ? "" : " · ") + name + " " + Grouped(count);
  }
  return text;
}

int Run() {
  testing::Xvfb xvfb;
  const WindowTree tree = WideX11Tree(1000, 9);
  StandingX11Tree standing(xvfb.display(), tree);

  const std::string directory = testing::MakeTempDir();
  MeasuredRunOptions options;
  options.argv = {"strace", "-f", "-qq", "-y", "-o", directory + "/trace", "--",
                  QUORVANE_BINARY};
  options.env = {"DISPLAY=" + xvfb.display()};
  options.cwd = directory;
  options.stdout_path = directory + "/console.txt";
  RequireSuccess(RunMeasured(options), "strace quorvane");

  const std::string report_name = "Quorvane1.txt";
  const SystemCalls calls = CountCalls(directory + "/trace", report_name);
  const long lines = CountCrLfLines(testing::ReadFileBytes(directory + "/" + report_name));
  const long console_bytes =
      static_cast<long>(testing::ReadFileBytes(directory + "/console.txt").size());
  testing::RemoveTree(directory);
  if (lines != tree.listed_lines) {
    throw std::runtime_error("the report holds " + std::to_string(lines) + " lines, not " +
                             std::to_string(tree.listed_lines));
  }

  const double per_line = static_cast<double>(Total(calls.report_file)) / lines;
  // What the run does once (the name's stat, the first line's create) is spread
  // over the lines: at two decimals it no longer shows.
  const double per_line_shown = std::round(per_line * 100) / 100;
  PrintFigure({"Report file: system calls per line (X11, " + Grouped(tree.windows) +
                   " windows, strace -f)",
               Fixed(per_line_shown, 2) + " (" + Breakdown(calls.report_file) + ")",
               per_line_shown, GoalKind::kAtMost, 3, "≤ 3 (open, write, close)"});

  long writes = 0;
  for (const char* name : {"write", "writev", "pwrite64", "pwritev"}) {
    if (auto found = calls.standard_output.find(name); found != calls.standard_output.end()) {
      writes += found->second;
    }
  }
  // A buffer of 64 KiB written out whenever it fills, and once at the end.
  const long buffer_fills = console_bytes / (64 * 1024) + 1;
  PrintFigure({"Standard output, not a terminal: writes per run",
               Grouped(writes) + " for " + Grouped(lines) + " lines, " +
                   Grouped(console_bytes / 1024) + " KiB (" +
                   Breakdown(calls.standard_output) + ")",
               static_cast<double>(writes), GoalKind::kAtMost,
               static_cast<double>(buffer_fills),
               "≤ " + Grouped(buffer_fills) + " (one per 64 KiB, none per line)"});
  return 0;
}

}  // namespace
}  // namespace quorvane::bench

int main() {
  try {
    return quorvane::bench::Run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "x11_report_syscalls: %s\n", error.what());
    return 1;
  }
}
