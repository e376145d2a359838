/*
 * Runs an X server as a child process for the lifetime of an object. The constructor forks, and
 * the server reports the display it chose through a pipe, which the constructor reads until a full
 * line arrives. The destructor ends and reaps the child through the stored pid.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane::testing {

Xvfb::Xvfb(bool listen_tcp, int screens, const std::vector<std::string>& extra_arguments) {
  int display_pipe[2];
  if (pipe(display_pipe) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  // Made before the fork: the child only calls what is safe between fork and exec.
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(display_pipe[1]),
                                   listen_tcp ? "-listen" : "-nolisten", "tcp", "-noreset"};
  for (int screen = 0; screen < screens; ++screen) {
    args.insert(args.end(), {"-screen", std::to_string(screen), "1280x1024x24"});
  }
  args.insert(args.end(), extra_arguments.begin(), extra_arguments.end());
  // These pointers refer into args, which must stay unchanged until exec.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    // SIGKILL rather than SIGTERM: it also ends a server a test left stopped.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl would send no death signal; a changed parent pid reveals it.
    if (getppid() != parent) _exit(1);
    close(display_pipe[0]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // While the parent held a write end, read could not report end of file when Xvfb exits early.
  close(display_pipe[1]);
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  pollfd pfd = {display_pipe[0], POLLIN, 0};
  // The line may come in pieces; the 30 seconds apply to each wait, not to the whole start.
  while (number.find('\n') == std::string::npos && poll(&pfd, 1, 30000) > 0) {
    char buffer[32];
    ssize_t n = read(display_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, n);
  }
  close(display_pipe[0]);
  if (number.find('\n') == std::string::npos) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  number.resize(number.find('\n'));
  display_ = ':' + std::move(number);
}

int Xvfb::display_number() const { return std::stoi(display_.substr(1)); }

Xvfb::~Xvfb() {
  // A stopped process acts on SIGTERM only once continued.
  kill(pid_, SIGCONT);
  kill(pid_, SIGTERM);
  // Allows about 2 seconds (100 times 20 ms) before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    usleep(20000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace quorvane::testing
