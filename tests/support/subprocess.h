// Child processes and temporary directories for the end-to-end tests.
#ifndef QUORVANE_TESTS_SUPPORT_SUBPROCESS_H_
#define QUORVANE_TESTS_SUPPORT_SUBPROCESS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::testing {

struct RunOptions {
  std::vector<std::string> argv;  // argv[0] looked up in PATH when it holds no '/'
  // "NAME=value": added to (or replacing in) this process's environment; of two
  // settings of one name, the last counts.
  std::vector<std::string> env;
  std::string cwd;                // empty: this process's
  std::string stdin_data;         // written to the child's stdin, which is then closed
  int stdout_fd = -1;             // >= 0: the child's stdout is this fd instead of a captured pipe
  double timeout_seconds = 60;    // the child is killed (SIGKILL) after this
};

struct RunResult {
  bool exited = false;  // ended by exit (exit_code is valid), not by a signal
  int exit_code = -1;
  int signal = 0;       // the signal that ended it, 0 when it exited
  bool timed_out = false;
  std::string out;
  std::string err;
  double seconds = 0;
};

RunResult RunProcess(const RunOptions& options);

// A child running in the background with its stdin and stdout piped, in a
// process group of its own that is killed with it, and when this process ends
// however it ends (support/child_groups.h).
class ChildProcess {
 public:
  explicit ChildProcess(const RunOptions& options);
  ~ChildProcess();  // kills and reaps it if still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of its stdout without the '\n'; nullopt at end of output or timeout.
  std::optional<std::string> ReadLine(double timeout_seconds);
  void WriteStdin(std::string_view data);
  void CloseStdin();
  void Signal(int signal_number);
  // Waits for it to end (killing it after timeout_seconds), and collects the rest
  // of its stdout and stderr.
  RunResult Wait(double timeout_seconds);
  int pid() const { return pid_; }

 private:
  void Start(const RunOptions& options);
  bool Pump(double timeout_seconds);  // reads what is there; false at timeout or end

  int pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string out_;  // stdout read but not yet handed out by ReadLine
  std::string err_;
  bool reaped_ = false;
  double started_ = 0;
};

std::string MakeTempDir();  // a fresh directory; remove with RemoveTree

// A fresh temporary directory made the current one for the object's lifetime;
// afterwards the previous one is current again and the directory is removed.
class TemporaryCurrentDirectory {
 public:
  TemporaryCurrentDirectory();
  ~TemporaryCurrentDirectory();
  TemporaryCurrentDirectory(const TemporaryCurrentDirectory&) = delete;
  TemporaryCurrentDirectory& operator=(const TemporaryCurrentDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};
void RemoveTree(const std::string& path);
std::string ReadFileBytes(const std::string& path);  // "" when missing
std::vector<std::string> ListDirectory(const std::string& path);  // names, sorted

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_SUPPORT_SUBPROCESS_H_
