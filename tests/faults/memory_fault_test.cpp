// Memory that runs out while the real binary walks a desktop: a preloaded
// allocator fails one allocation made in the middle of a descendant walk. The walk
// gives up that descendant walk and goes on with the next top-level window, and
// the run still ends as a failure: exit status 1 and the out-of-memory line.
#include <string>
#include <vector>

#include "faults/fault_desktop.h"

namespace quorvane::testing {
namespace {

class FaultMemoryTest : public FaultTest {};

TEST_F(FaultMemoryTest, AllocationFailingInADescendantWalkFailsTheRunThatGoesOn) {
  if (kSanitizedBuild) {
    GTEST_SKIP() << "the sanitizer's allocator must come first; a preloaded one cannot";
  }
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
  const std::string directory = MakeTempDir();
  RunOptions options = QuorvaneOptions(display(), directory);
  options.env.push_back("LD_PRELOAD=" FAILING_ALLOCATOR_LIBRARY);
  options.env.push_back("FAIL_ALLOCATION_AFTER=marker");
  options.env.push_back("FAIL_ALLOCATION_MIN_SIZE=256");
  const RunResult run = RunProcess(options);

  EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "quorvane: out of memory: std::bad_alloc\n");
  // T's walk ended at long; the run went on with U.
  const std::vector<std::string> listed = {Cat({"*T:", tree.Handle(0)}), " first", " marker",
                                           Cat({"*U:", tree.Handle(5)}), " V"};
  EXPECT_EQ(run.out, CrLfLines(listed));
  EXPECT_EQ(ReadFileBytes(directory + "/Quorvane1.txt"), FileLinesOf(run.out));
  RemoveTree(directory);
}

TEST_F(FaultMemoryTest, PreloadedAllocatorFailsNothingUntilTheMarkerIsWritten) {
  if (kSanitizedBuild) {
    GTEST_SKIP() << "the sanitizer's allocator must come first; a preloaded one cannot";
  }
  // The same desktop and allocator with a marker that never appears: the run
  // is whole, so the failure above is the allocator's doing, where it was asked.
  WindowTree tree(display(),
                  "window net_wm_name=T\n"
                  "  window net_wm_name=first\n"
                  "window net_wm_name=U\n");
  const std::string directory = MakeTempDir();
  RunOptions options = QuorvaneOptions(display(), directory);
  options.env.push_back("LD_PRELOAD=" FAILING_ALLOCATOR_LIBRARY);
  options.env.push_back("FAIL_ALLOCATION_AFTER=absent");
  const RunResult run = RunProcess(options);

  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, CrLfLines({Cat({"*T:", tree.Handle(0)}), " first",
                                Cat({"*U:", tree.Handle(2)})}));
  RemoveTree(directory);
}

}  // namespace
}  // namespace quorvane::testing
