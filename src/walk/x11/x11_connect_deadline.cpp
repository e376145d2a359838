#include "walk/x11/x11_connect_deadline.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>

#include "walk/x11/thread_timer.h"

namespace quorvane {
namespace {

// The descriptors looked at from the first one free when the deadline was set:
// libxcb's socket takes that one, since nothing else opens one meanwhile on the
// connecting thread; a name lookup on the way takes a few more for a while.
constexpr int kDescriptorsLookedAt = 16;

struct Deadline {
  std::atomic<bool> in_use{false};
  std::atomic<int> first_descriptor{-1};
  std::atomic<bool> passed{false};
};

// Few connections are made at once: one in a run, a few in the tests.
constexpr std::size_t kDeadlines = 8;
std::array<Deadline, kDeadlines> deadlines;

// Guards taking and giving back deadlines. The handler is installed with the
// first and stays, so that a signal sent just before its timer was deleted
// never meets the signal's default action, which ends the process.
std::mutex deadlines_mutex;
bool handler_installed = false;

// The next signal after the one the silence watch takes.
int DeadlineSignal() { return SIGRTMIN + 1; }

// The signal handler: only atomics and async-signal-safe calls.
void OnDeadline(int, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (info != nullptr && info->si_code == SI_TIMER && info->si_value.sival_int >= 0 &&
      static_cast<std::size_t>(info->si_value.sival_int) < kDeadlines) {
    Deadline& deadline = deadlines[static_cast<std::size_t>(info->si_value.sival_int)];
    if (deadline.in_use.load() && !deadline.passed.exchange(true)) {
      const int first = deadline.first_descriptor.load();
      for (int fd = first; first >= 0 && fd < first + kDescriptorsLookedAt; ++fd) {
        struct stat status;
        if (::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) ::shutdown(fd, SHUT_RDWR);
      }
    }
  }
  errno = saved_errno;
}

// The lowest descriptor not open now; -1 when none can be opened.
int FirstFreeDescriptor() {
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) ::close(probe);
  return probe;
}

std::size_t TakeDeadline() {
  std::lock_guard lock(deadlines_mutex);
  std::size_t index = 0;
  while (index < kDeadlines && deadlines[index].in_use.load()) ++index;
  if (index == kDeadlines) throw std::length_error("too many X connections made at once");
  if (!handler_installed) {
    // Not restarted: a connect() the signal interrupts would start over on the
    // socket just shut down. Whatever the signal interrupts is to fail.
    InstallTimerSignalHandler(DeadlineSignal(), OnDeadline, /*restart=*/false);
    handler_installed = true;
  }
  Deadline& deadline = deadlines[index];
  deadline.passed.store(false);
  deadline.first_descriptor.store(FirstFreeDescriptor());
  deadline.in_use.store(true);
  return index;
}

void GiveBack(std::size_t index) {
  std::lock_guard lock(deadlines_mutex);
  deadlines[index].in_use.store(false);
}

}  // namespace

X11ConnectDeadline::X11ConnectDeadline(std::chrono::milliseconds deadline)
    : index_(TakeDeadline()) {
  try {
    timer_ = MakeThreadTimer(DeadlineSignal(), static_cast<int>(index_), deadline,
                             std::chrono::nanoseconds(0));
  } catch (...) {
    GiveBack(index_);
    throw;
  }
}

X11ConnectDeadline::~X11ConnectDeadline() { Stop(); }

bool X11ConnectDeadline::Stop() {
  if (!stopped_) {
    stopped_ = true;
    ::timer_delete(timer_);
    // Once the timer is deleted, no signal of its comes; one sent before it was
    // has been handled by now on this thread, the only one it goes to.
    passed_ = deadlines[index_].passed.load();
    GiveBack(index_);
  }
  return passed_;
}

}  // namespace quorvane
