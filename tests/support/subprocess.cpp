/*
 * Starts child processes with their streams on pipes, collects what they write, and ends them
 * together with their process group. After Start has forked, output moves only while ReadLine or
 * Wait calls Pump, which polls both pipes and has Drain append to out_ and err_. Wait reaps the
 * child and sets reaped_, which keeps Signal and the destructor from using its pid again. A
 * descriptor of -1 stands for a closed stream throughout.
 */
#include "support/subprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "support/child_groups.h"

extern char** environ;

namespace quorvane::testing {
namespace {

// Monotonic, so that setting the system clock cannot stretch or cut a deadline.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Reads errno, so it has to follow the failed call directly.
[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with overrides put in place; of two settings of
// one variable in overrides, the last wins, as in a shell.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
  // With A=1, B=2, A=3 this holds A -> 2 and B -> 1: inherited A and B are left out, then B=2 and
  // A=3 are appended.
  std::unordered_map<std::string, std::size_t> last;  // name -> index in overrides
  for (std::size_t i = 0; i < overrides.size(); ++i) last[NameOf(overrides[i])] = i;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!last.contains(NameOf(entry))) env.push_back(std::move(entry));
  }
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    if (last[NameOf(overrides[i])] == i) env.push_back(overrides[i]);
  }
  return env;
}

// The pointers lead into strings, which must outlive them unchanged; exec needs the null at the
// end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what fd has into out; false at end of file (fd is then closed).
bool Drain(int& fd, std::string& out) {
  // Reads until EAGAIN, so fd must be non-blocking or this would hang on a quiet child. Any other
  // error counts as the end.
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    CloseFd(fd);
    return false;
  }
}

}  // namespace

ChildProcess::ChildProcess(const RunOptions& options) { Start(options); }

void ChildProcess::Start(const RunOptions& options) {
  // All built before the fork: in the child of a process with threads, an allocation could wait
  // forever on a lock another thread held.
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> env = MergedEnvironment(options.env);
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these ends out of other children, where a stray write end would hold off
  // end of file. The copies dup2 makes do not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0)
    Fail("pipe");
  // Called before the fork, so that the watchdog is started by this process and not by the child.
  const int groups = ChildGroupsPipe();
  started_ = Now();
  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // A group of its own, listed before anything runs in it: it and whatever
    // it starts end with this process.
    setpgid(0, 0);
    ListChildGroup(groups, getpid());
    dup2(in_pipe[0], 0);
    dup2(options.stdout_fd >= 0 ? options.stdout_fd : out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // An ignored signal stays ignored across exec, and this process ignores SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    // Failures past the fork show only as exit codes: 126 for the directory, 127 for the exec.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // execvp searches the PATH of this environment, so an override of PATH also decides which
    // program is found.
    environ = env_pointers.data();
    execvp(argv_pointers[0], argv_pointers.data());
    _exit(127);
  }
  setpgid(pid_, pid_);  // also here, so that a kill of the group reaches it at once
  // Were out_pipe[1] or err_pipe[1] left open here, this process would itself keep its reads from
  // ever ending.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];
  stderr_fd_ = err_pipe[0];
  fcntl(stdout_fd_, F_SETFL, O_NONBLOCK);
  fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
  if (options.stdout_fd >= 0) CloseFd(stdout_fd_);
  // Leaves stdin open; RunProcess closes it, other callers use CloseStdin.
  if (!options.stdin_data.empty()) WriteStdin(options.stdin_data);
}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    // The whole group: what the child started goes with it.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    DropChildGroup(pid_);
  }
  CloseFd(stdin_fd_);
  CloseFd(stdout_fd_);
  CloseFd(stderr_fd_);
}

void ChildProcess::WriteStdin(std::string_view data) {
  // A child that stopped reading must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // A pipe may take only part of the data, so the rest is tried again. Once the child has closed
  // its end, what is left is dropped silently.
  while (!data.empty() && stdin_fd_ >= 0) {
    ssize_t n = write(stdin_fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.remove_prefix(n);
  }
}

void ChildProcess::CloseStdin() { CloseFd(stdin_fd_); }

void ChildProcess::Signal(int signal_number) {
  if (!reaped_) kill(pid_, signal_number);
}

bool ChildProcess::Pump(double timeout_seconds) {
  // poll skips negative descriptors, so a closed stream can keep its place.
  pollfd fds[2] = {{stdout_fd_, POLLIN, 0}, {stderr_fd_, POLLIN, 0}};
  if (stdout_fd_ < 0 && stderr_fd_ < 0) return false;
  // Milliseconds: 0.2 becomes 200. A deadline already passed gives 0, since a negative value would
  // make poll wait without limit.
  int ready = poll(fds, 2, std::max(0, static_cast<int>(timeout_seconds * 1000)));
  if (ready < 0 && errno != EINTR) Fail("poll");
  if (ready <= 0) return false;
  // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and Drain must run
  // to close it.
  if (stdout_fd_ >= 0 && fds[0].revents) Drain(stdout_fd_, out_);
  if (stderr_fd_ >= 0 && fds[1].revents) Drain(stderr_fd_, err_);
  return true;
}

std::optional<std::string> ChildProcess::ReadLine(double timeout_seconds) {
  double deadline = Now() + timeout_seconds;
  for (;;) {
    // The buffer is searched before the deadline is checked, so a line already read is returned
    // even with a timeout of 0. Text after the last newline stays in out_ for Wait.
    size_t end = out_.find('\n');
    if (end != std::string::npos) {
      std::string line = out_.substr(0, end);
      out_.erase(0, end + 1);
      return line;
    }
    double left = deadline - Now();
    if (left <= 0 || stdout_fd_ < 0) return std::nullopt;
    Pump(left);
  }
}

RunResult ChildProcess::Wait(double timeout_seconds) {
  RunResult result;
  double deadline = Now() + timeout_seconds;
  int status = 0;
  for (;;) {
    // Only polled, because output must be read meanwhile: a child blocked on a full pipe would
    // never exit.
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Now() >= deadline) {
      result.timed_out = true;
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    // The 50 ms limit gets an exit noticed while the pipes are quiet. With both closed Pump
    // returns at once, and the sleep keeps the loop from spinning.
    if (!Pump(std::min(0.05, deadline - Now()))) usleep(1000);
  }
  reaped_ = true;
  DropChildGroup(pid_);
  result.seconds = Now() - started_;
  // Whatever the child's own children still hold open must not keep us waiting.
  while (stdout_fd_ >= 0 || stderr_fd_ >= 0) {
    if (!Pump(0.2)) break;
  }
  result.exited = WIFEXITED(status);
  result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Holds only what ReadLine has not already taken.
  result.out = std::move(out_);
  result.err = std::move(err_);
  out_.clear();
  err_.clear();
  return result;
}

RunResult RunProcess(const RunOptions& options) {
  ChildProcess child(options);
  child.CloseStdin();
  return child.Wait(options.timeout_seconds);
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the X's in place, so pattern ends up as the real path. An empty TMPDIR counts
  // as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvane-test-XXXXXX";
  if (!mkdtemp(pattern.data())) Fail("mkdtemp");
  return pattern;
}

TemporaryCurrentDirectory::TemporaryCurrentDirectory() {
  // The current directory belongs to the whole process, so objects of this class must be nested,
  // not overlapped.
  char here[4096];
  if (!getcwd(here, sizeof here)) Fail("getcwd");
  previous_ = here;
  path_ = MakeTempDir();
  if (chdir(path_.c_str()) != 0) Fail("chdir " + path_);
}

TemporaryCurrentDirectory::~TemporaryCurrentDirectory() {
  if (chdir(previous_.c_str()) != 0) std::abort();  // later tests would run elsewhere
  RemoveTree(path_);
}

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat does not follow links: a link to a directory is unlinked and its target left alone.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);  // tests make directories read-only
    for (const std::string& name : ListDirectory(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // Copies to the end without asking for a size, which files under /proc report as 0.
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  // A directory that cannot be opened looks the same as an empty one.
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quorvane::testing
