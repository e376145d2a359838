/*
 * Arms POSIX timers aimed at the calling thread and installs the handler for their signals,
 * reporting failure as std::system_error. The handler belongs in place before a timer fires, since
 * an unhandled real-time signal ends the process.
 */
#include "walk/x11/thread_timer.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvane {
namespace {

timespec TimeSpec(std::chrono::nanoseconds span) {
  timespec time{};
  // Split because tv_nsec must stay below one second: 1.5 s becomes 1 and 500,000,000.
  time.tv_sec = static_cast<time_t>(span.count() / 1'000'000'000);
  time.tv_nsec = static_cast<long>(span.count() % 1'000'000'000);
  return time;
}

}  // namespace

timer_t MakeThreadTimer(int signo, int value, std::chrono::nanoseconds first,
                        std::chrono::nanoseconds interval) {
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signo;
  event.sigev_value.sival_int = value;
#ifdef sigev_notify_thread_id
  event.sigev_notify_thread_id = ::gettid();
#else
  event._sigev_un._tid = ::gettid();  // glibc before 2.41 names it so only
#endif
  timer_t timer;
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    throw std::system_error(errno, std::generic_category(), "timer_create");
  }
  itimerspec when{};
  // A first of zero leaves the timer disarmed, whatever the interval.
  when.it_value = TimeSpec(first);
  when.it_interval = TimeSpec(interval);
  if (::timer_settime(timer, 0, &when, nullptr) != 0) {
    // Saved first, since timer_delete may overwrite errno.
    const int error = errno;
    ::timer_delete(timer);
    throw std::system_error(error, std::generic_category(), "timer_settime");
  }
  return timer;
}

void InstallTimerSignalHandler(int signo, TimerSignalHandler handler, bool restart) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | (restart ? SA_RESTART : 0);
  // No further signals are blocked while the handler runs; signo itself is.
  sigemptyset(&action.sa_mask);
  if (::sigaction(signo, &action, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "sigaction");
  }
}

}  // namespace quorvane
