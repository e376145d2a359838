// One run of a program, timed and weighed: its wall time and its peak resident
// memory as the kernel reports it to the waiting parent (wait4's ru_maxrss,
// through GNU time).
#ifndef QUORVANE_BENCH_MEASURED_RUN_H_
#define QUORVANE_BENCH_MEASURED_RUN_H_

#include <string>
#include <vector>

namespace quorvane::bench {

struct MeasuredRun {
  double seconds = 0;
  long peak_kib = 0;
  bool exited = false;  // ended by exit rather than by a signal
  int exit_code = -1;
  bool timed_out = false;
};

struct MeasuredRunOptions {
  std::vector<std::string> argv;  // argv[0] looked up in PATH when it holds no '/'
  std::vector<std::string> env;   // NAME=value entries set on top of this process's
  std::string cwd;                // empty: this process's
  std::string stdout_path = "/dev/null";  // the program's standard output
  double timeout_seconds = 600;   // then the program is killed
};

MeasuredRun RunMeasured(const MeasuredRunOptions& options);

// The CPU time (user + system) of one run of options.argv started straight from
// this process, without GNU time, whose own start-up would weigh on a run of a
// few milliseconds: wait4's figures for the program alone. Throws
// std::runtime_error unless it exits with status 0.
double RunForCpuSeconds(const MeasuredRunOptions& options);

// Throws std::runtime_error naming the program unless run exited with status 0.
void RequireSuccess(const MeasuredRun& run, const std::string& program);

}  // namespace quorvane::bench

#endif  // QUORVANE_BENCH_MEASURED_RUN_H_
