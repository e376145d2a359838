#include "support/child_groups.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace quorvane::testing {
namespace {

constexpr int kMaxGroups = 4096;

// Reads group numbers (a negative one drops its group) until the pipe ends,
// then kills every group listed. Only system calls and its own static list: it
// is a fork of a process that may have threads.
[[noreturn]] void RunWatchdog(int pipe) {
  // Out of the test's own group, which a test runner may kill whole.
  ::setpgid(0, 0);
  // Nothing of the test process kept open but the pipe: a child's stdin held
  // here would never see its end.
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  ::dup2(pipe, 3);
  ::close_range(4, ~0U, 0);
  static pid_t groups[kMaxGroups];
  int count = 0;
  std::int32_t message = 0;
  std::size_t have = 0;  // bytes of message read so far
  for (;;) {
    const ssize_t n = ::read(3, reinterpret_cast<char*>(&message) + have, sizeof message - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    if (have < sizeof message) continue;
    have = 0;
    if (message > 0) {
      if (count < kMaxGroups) groups[count++] = message;
    } else {
      for (int i = 0; i < count; ++i) {
        if (groups[i] == -message) groups[i--] = groups[--count];
      }
    }
  }
  for (int i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
  ::_exit(0);
}

void Send(int pipe, std::int32_t message) {
  while (::write(pipe, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

}  // namespace

int ChildGroupsPipe() {
  static const int pipe = [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe");
    }
    const pid_t watchdog = ::fork();
    if (watchdog < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (watchdog == 0) RunWatchdog(fds[0]);
    ::close(fds[0]);
    // A watchdog that is gone must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    return fds[1];
  }();
  return pipe;
}

void ListChildGroup(int pipe, pid_t group) { Send(pipe, static_cast<std::int32_t>(group)); }

void DropChildGroup(pid_t group) { Send(ChildGroupsPipe(), -static_cast<std::int32_t>(group)); }

}  // namespace quorvane::testing
