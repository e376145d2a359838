// child_keeper: a stand-in for a test process. It starts a shell through the
// tests' ChildProcess that starts a program of its own in the background, as a
// compositor starts Xwayland, prints both process ids ("child PID", then
// "grandchild PID") and waits to be killed.
//
//   child_keeper
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/subprocess.h"

int main() {
  quorvane::testing::RunOptions options;
  options.argv = {"sh", "-c", "sleep 600 & echo $!; exec sleep 600"};
  quorvane::testing::ChildProcess child(options);
  const auto grandchild = child.ReadLine(60);
  if (!grandchild) return 1;
  std::printf("child %d\ngrandchild %s\n", child.pid(), grandchild->c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}
