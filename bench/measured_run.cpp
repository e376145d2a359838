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

namespace quorvane::bench {
namespace {

[[noreturn]] void ExecChild(const MeasuredRunOptions& options) {
  // The watchdog thread starts only after the fork, so the child is a copy of a
  // one-thread process and may allocate and set variables before exec.
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  const int out = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
  ::close(out);
  for (const std::string& entry : options.env) {
    const std::size_t equals = entry.find('=');
    ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  std::vector<char*> argv;
  for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Kills pid when the run outlasts its timeout; stands down once the run ends.
class Watchdog {
 public:
  Watchdog(pid_t pid, double seconds)
      : thread_([this, pid, seconds] {
          std::unique_lock lock(mutex_);
          if (!ended_signal_.wait_for(lock, std::chrono::duration<double>(seconds),
                                      [this] { return ended_; })) {
            fired_ = true;
            ::kill(pid, SIGKILL);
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
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) ExecChild(options);

  MeasuredRun run;
  int status = 0;
  rusage usage{};
  {
    Watchdog watchdog(pid, options.timeout_seconds);
    while (::wait4(pid, &status, 0, &usage) < 0) {
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "wait4");
    }
    run.timed_out = watchdog.fired();
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;  // kilobytes on Linux
  run.exited = WIFEXITED(status);
  run.exit_code = run.exited ? WEXITSTATUS(status) : -1;
  return run;
}

void RequireSuccess(const MeasuredRun& run, const std::string& program) {
  if (run.exited && run.exit_code == 0) return;
  std::string how = run.timed_out ? "timed out"
                    : run.exited  ? "exited with status " + std::to_string(run.exit_code)
                                  : "was killed by a signal";
  throw std::runtime_error(program + " " + how);
}

}  // namespace quorvane::bench
