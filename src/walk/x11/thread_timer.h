// A POSIX timer whose signal goes to one thread: the one that waits, in libxcb,
// on what the timer's signal ends.
#ifndef QUORVANE_WALK_X11_THREAD_TIMER_H_
#define QUORVANE_WALK_X11_THREAD_TIMER_H_

#include <signal.h>
#include <time.h>

#include <chrono>

namespace quorvane {

// Makes a timer on the monotonic clock whose signal signo, carrying value, goes
// to the calling thread alone, first after first and then every interval (zero:
// only once). The caller deletes it with timer_delete. Throws std::system_error
// when it cannot be made or set.
timer_t MakeThreadTimer(int signo, int value, std::chrono::nanoseconds first,
                        std::chrono::nanoseconds interval);

// Makes handler, which gets the timer's value in its siginfo, handle signo;
// system calls it interrupts are restarted only when restart. Throws
// std::system_error when it cannot be installed.
using TimerSignalHandler = void (*)(int signo, siginfo_t* info, void* context);
void InstallTimerSignalHandler(int signo, TimerSignalHandler handler, bool restart);

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_THREAD_TIMER_H_
