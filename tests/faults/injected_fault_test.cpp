// Faults brought about in the real binary at a chosen moment of its walk by a
// preloaded library: memory that runs out, and the X connection lost. A failure
// inside a descendant walk ends that walk and the run goes on, yet the run ends
// as a failure, and of several failures the first is the one named.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "faults/fault_desktop.h"
#include "report/console_channel.h"

namespace quorvane::testing {
namespace {

class FaultInjectedTest : public FaultTest {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) {
      GTEST_SKIP() << "the sanitizer's allocator must come first; a preloaded one cannot";
    }
    directory_ = MakeTempDir();
  }
  void TearDown() override {
    if (!directory_.empty()) RemoveTree(directory_);
  }

  // Options that run quorvane with fault after the report file's line holding
  // marker.
  RunOptions FaultOptions(const std::string& fault, const std::string& marker) const {
    RunOptions options = QuorvaneOptions(display(), directory_);
    options.env.push_back("LD_PRELOAD=" INJECTED_FAULT_LIBRARY);
    options.env.push_back("FAULT=" + fault);
    options.env.push_back("FAULT_AFTER=" + marker);
    return options;
  }

  std::string directory_;
};

TEST_F(FaultInjectedTest, AllocationFailingInADescendantWalkFailsTheRunThatGoesOn) {
  // After marker's file line, the next sizeable allocation is the one that makes
  // room for the long name's text: it comes while T's descendant walk reads long.
  WindowTree tree(display(),
                  "window net_wm_name=T\n"
                  "  window net_wm_name=first\n"
                  "  window net_wm_name=marker\n"
                  "  window net_wm_name=\"L\"*150\n"
                  "  window net_wm_name=after\n"
                  "window net_wm_name=U\n"
                  "  window net_wm_name=V\n");
  RunOptions options = FaultOptions("allocation", "marker");
  options.env.push_back("FAULT_MIN_SIZE=256");
  const RunResult run = RunProcess(options);

  EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quorvane: out of memory: std::bad_alloc\n");
  // T's walk ended at long; the run went on with U.
  const std::vector<std::string> listed = {Cat({"*T:", tree.Handle(0)}), " first", " marker",
                                           Cat({"*U:", tree.Handle(5)}), " V"};
  EXPECT_EQ(run.out, CrLfLines(listed));
  EXPECT_EQ(ReadFileBytes(directory_ + "/Quorvane1.txt"), FileLinesOf(run.out));
}

TEST_F(FaultInjectedTest, NothingFailsUntilTheMarkerIsWritten) {
  // The same library with a marker that never appears: the run is whole, so the
  // failures in the other cases are the library's doing, where it was asked.
  WindowTree tree(display(),
                  "window net_wm_name=T\n"
                  "  window net_wm_name=first\n"
                  "window net_wm_name=U\n");
  for (const char* fault : {"allocation", "sockets"}) {
    SCOPED_TRACE(fault);
    const RunResult run = RunProcess(FaultOptions(fault, "absent"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, CrLfLines({Cat({"*T:", tree.Handle(0)}), " first",
                                  Cat({"*U:", tree.Handle(2)})}));
  }
}

TEST_F(FaultInjectedTest, ConsoleFailureInADescendantWalkIsNamedOverALaterLostConnection) {
  // Standard output is /dev/full. T's children fill the console buffer, and the
  // last of them spills it: that failure is discarded by T's walk. Then U's child
  // marker is written to the report file, and the X connection goes; the walk
  // meets that when it next asks the server, for the subtrees of the many
  // windows after U: more of them than are read ahead of the walk.
  std::string description = "window net_wm_name=T\n";
  const std::size_t children = (ConsoleChannel::kBufferSize - 13 + 200) / 201;
  for (std::size_t i = 0; i < children; ++i) {
    std::string name = Cat({"c", std::to_string(i)});
    name.resize(198, 'y');
    description += Cat({"  window net_wm_name=", name, "\n"});
  }
  description += "window net_wm_name=U\n  window net_wm_name=marker\n";
  const int kLaterWindows = 6000;
  for (int i = 0; i < kLaterWindows; ++i)
    description += Cat({"window net_wm_name=w", std::to_string(i), "\n  window\n"});
  WindowTree tree(display(), description);

  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  RunOptions options = FaultOptions("sockets", "marker");
  options.stdout_fd = full;
  const RunResult run = RunProcess(options);
  ::close(full);

  EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, Cat({"quorvane: I/O error: standard output: ", std::strerror(ENOSPC),
                          " (errno ", std::to_string(ENOSPC), ")\n"}));
  // The connection was lost indeed: the walk never reached the last windows.
  const std::string report = ReadFileBytes(directory_ + "/Quorvane1.txt");
  EXPECT_NE(report.find("\r\nmarker\r\n"), std::string::npos);
  EXPECT_EQ(report.find(Cat({"*w", std::to_string(kLaterWindows - 1), ":"})), std::string::npos);
}

}  // namespace
}  // namespace quorvane::testing
