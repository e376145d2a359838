#include "measured_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/subprocess.h"

namespace quorvane::bench {
namespace {

// A process's peak memory counts what it inherited at fork until its exec, so
// a child forked from this process would report this process's peak whenever
// that is larger than its own. GNU time, small itself, forks the program and
// writes its ru_maxrss from wait4 to weight_path.
std::vector<std::string> WeighedArgv(const std::vector<std::string>& argv,
                                     const std::string& weight_path) {
  std::vector<std::string> weighed = {"/usr/bin/time", "-f", "%M", "-o", weight_path, "--"};
  weighed.insert(weighed.end(), argv.begin(), argv.end());
  return weighed;
}

// Puts options' directory, output and environment in place in the child.
void PrepareChild(const MeasuredRunOptions& options) {
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  const int out = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
  ::close(out);
  for (const std::string& entry : options.env) {
    const std::size_t equals = entry.find('=');
    ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
}

[[noreturn]] void Exec(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& arg : arguments) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

[[noreturn]] void ExecChild(const MeasuredRunOptions& options, const std::string& weight_path) {
  // The watchdog thread starts only after the fork, so the child is a copy of a
  // one-thread process and may allocate and set variables before exec.
  PrepareChild(options);
  // Its own process group, so that a timeout ends the program along with GNU time.
  ::setpgid(0, 0);
  Exec(WeighedArgv(options.argv, weight_path));
}

// Kills pid's process group when the run outlasts its timeout; stands down once the run ends.
class Watchdog {
 public:
  Watchdog(pid_t pid, double seconds)
      : thread_([this, pid, seconds] {
          std::unique_lock lock(mutex_);
          if (!ended_signal_.wait_for(lock, std::chrono::duration<double>(seconds),
                                      [this] { return ended_; })) {
            fired_ = true;
            ::kill(-pid, SIGKILL);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_signal_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_signal_;
  bool ended_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace

MeasuredRun RunMeasured(const MeasuredRunOptions& options) {
  const std::string weight_directory = testing::MakeTempDir();
  const std::string weight_path = weight_directory + "/peak_kib";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) ExecChild(options, weight_path);
  ::setpgid(pid, pid);  // as the child does, whichever of the two runs first

  MeasuredRun run;
  int status = 0;
  {
    Watchdog watchdog(pid, options.timeout_seconds);
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    run.timed_out = watchdog.fired();
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // GNU time passes on the program's exit status, and writes the peak in KiB
  // after a line about the signal when the program was killed by one.
  run.exited = WIFEXITED(status) && !run.timed_out;
  run.exit_code = run.exited ? WEXITSTATUS(status) : -1;
  const std::string weight = testing::ReadFileBytes(weight_path);
  const std::size_t last_line = weight.find_last_not_of("\n");
  if (last_line != std::string::npos) {
    const std::size_t line_start = weight.find_last_of('\n', last_line);
    run.peak_kib = std::atol(weight.c_str() + (line_start == std::string::npos ? 0 : line_start + 1));
  }
  testing::RemoveTree(weight_directory);
  return run;
}

double RunForCpuSeconds(const MeasuredRunOptions& options) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    PrepareChild(options);
    ::setpgid(0, 0);
    Exec(options.argv);
  }
  ::setpgid(pid, pid);
  int status = 0;
  rusage usage{};
  MeasuredRun run;
  {
    Watchdog watchdog(pid, options.timeout_seconds);
    while (::wait4(pid, &status, 0, &usage) < 0) {
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "wait4");
    }
    run.timed_out = watchdog.fired();
  }
  run.exited = WIFEXITED(status) && !run.timed_out;
  run.exit_code = run.exited ? WEXITSTATUS(status) : -1;
  RequireSuccess(run, options.argv.front());
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void RequireSuccess(const MeasuredRun& run, const std::string& program) {
  if (run.exited && run.exit_code == 0) return;
  std::string how = run.timed_out ? "timed out"
                    : run.exited  ? "exited with status " + std::to_string(run.exit_code)
                                  : "was killed by a signal";
  throw std::runtime_error(program + " " + how);
}

}  // namespace quorvane::bench
