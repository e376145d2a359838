// The tests' own child processes: the environment they are given, and that
// they end with the test process however it ends.
#include "support/subprocess.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::testing {
namespace {

TEST(SubprocessTest, OfTwoSettingsOfAVariableTheLastCounts) {
  struct EnvCase {
    const char* name;
    std::vector<std::string> env;
    std::string value;  // as a program the child runs reads it (getenv)
  };
  const EnvCase cases[] = {
      {"one setting", {"QUORVANE_TEST_VALUE=one"}, "one"},
      {"two settings: the last", {"QUORVANE_TEST_VALUE=first", "QUORVANE_TEST_VALUE=second"},
       "second"},
      {"three, the last empty",
       {"QUORVANE_TEST_VALUE=a", "OTHER_TEST_VALUE=x", "QUORVANE_TEST_VALUE=b",
        "QUORVANE_TEST_VALUE="},
       ""},
      {"the parent's own replaced twice",
       {"QUORVANE_TEST_VALUE=/first", "QUORVANE_TEST_VALUE=/second"}, "/second"},
  };
  ::setenv("QUORVANE_TEST_VALUE", "parent", 1);
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions print;
    print.argv = {"printenv", "QUORVANE_TEST_VALUE"};
    print.env = c.env;
    const RunResult printed = RunProcess(print);
    EXPECT_EQ(printed.out, c.value + "\n");
    // Set once in the environment the program starts with.
    RunOptions count;
    count.argv = {"grep", "-zc", "^QUORVANE_TEST_VALUE=", "/proc/self/environ"};
    count.env = c.env;
    EXPECT_EQ(RunProcess(count).out, "1\n");
  }
  ::unsetenv("QUORVANE_TEST_VALUE");
}

// Whether process pid is gone: no such process, or only its exit status left.
bool Gone(int pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

TEST(SubprocessTest, ChildrenAndTheirsEndWhenTheTestProcessIsKilled) {
  RunOptions options;
  options.argv = {CHILD_KEEPER_BINARY};
  ChildProcess keeper(options);
  int pids[2] = {0, 0};
  for (int& pid : pids) {
    const auto line = keeper.ReadLine(60);
    ASSERT_TRUE(line) << keeper.Wait(5).err;
    pid = std::stoi(line->substr(line->find(' ') + 1));
  }
  ASSERT_FALSE(Gone(pids[0]));
  ASSERT_FALSE(Gone(pids[1]));

  // Killed as a test runner kills a test that overran: no clean-up of its own.
  ::kill(keeper.pid(), SIGKILL);
  keeper.Wait(30);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(Gone(pids[0]) && Gone(pids[1])) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Gone(pids[0])) << "the child survived";
  EXPECT_TRUE(Gone(pids[1])) << "the child's own child survived";
  for (const int pid : pids) ::kill(pid, SIGKILL);  // whatever the outcome
}

}  // namespace
}  // namespace quorvane::testing
