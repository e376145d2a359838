// The process groups of a test process's children, killed when the test
// process ends, however it ends (a crash, a runner's SIGKILL at its timeout):
// compositors, buses and the programs they started must not outlive the test
// that started them.
//
// A watchdog process of its own, started with the first child, holds the list
// and reads the end of the test process as the end of a pipe; it then kills
// every group still listed.
#ifndef QUORVANE_TESTS_SUPPORT_CHILD_GROUPS_H_
#define QUORVANE_TESTS_SUPPORT_CHILD_GROUPS_H_

#include <sys/types.h>

namespace quorvane::testing {

// The pipe to the watchdog, which is started on the first call; close-on-exec.
// A child between fork and exec writes its own group to it (ListChildGroup).
int ChildGroupsPipe();

// Lists group with the watchdog, and drops it again once its leader is reaped
// (pid numbers come round again). Async-signal-safe: no allocation.
void ListChildGroup(int pipe, pid_t group);
void DropChildGroup(pid_t group);

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_SUPPORT_CHILD_GROUPS_H_
