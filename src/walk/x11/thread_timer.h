// A POSIX timer whose signal goes to one thread: the one that waits, in libxcb,
// on what the timer's signal ends.
#ifndef QUORVANE_WALK_X11_THREAD_TIMER_H_
#define QUORVANE_WALK_X11_THREAD_TIMER_H_

#include <time.h>

#include <chrono>

namespace quorvane {

// Makes a timer on the monotonic clock whose signal signo, carrying value, goes
// to the calling thread alone, first after first and then every interval (zero:
// only once). The caller deletes it with timer_delete. Throws std::system_error
// when it cannot be made or set.
timer_t MakeThreadTimer(int signo, int value, std::chrono::nanoseconds first,
                        std::chrono::nanoseconds interval);

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_THREAD_TIMER_H_
