// A window whose thread never answers messages costs the run one bounded wait,
// however often the walk comes back to that thread's windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walk/win32/win32_window_system.h"
#include "win32/wine_desktop.h"

namespace quorvane::testing {
namespace {

class WineHungWindowTest : public WineTest {};

TEST_F(WineHungWindowTest, HungThreadIsWaitedForOnceAndItsCaptionsStillListed) {
  // Two captionless windows of the hung thread are visited five times in all,
  // each visit wanting both text messages; the titled one is read from its
  // caption, which needs no answer from the thread.
  TestTree tree(
      "window \"Hung app\"\n"
      "  window hung\n"
      "    window\n"
      "      window \"Hung grandchild\"\n"
      "    window\n"
      "  window \"After hung\"\n");
  RunResult run = RunQuorvane();
  ExpectSuccess(run);
  const std::string top = "*Hung app:" + tree.Handle(0);
  EXPECT_EQ(LinesFrom(CrLfLines(run.out), top, 6),
            (std::vector<std::string>{top, "\t\t Hung grandchild", "\t Hung grandchild",
                                      "\t Hung grandchild", " Hung grandchild",
                                      " After hung"}));
  ExpectReportMatchesConsole(run.out, Report(1));
  // Asking on every visit would wait five times or more; one wait plus Wine's
  // start-up stays well below two.
  const double timeout = Win32WindowSystem::kTextMessageTimeoutMs / 1000.0;
  EXPECT_LT(run.seconds, 2 * timeout + 1.0);
}

}  // namespace
}  // namespace quorvane::testing
