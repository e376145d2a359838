// End to end on a real headless KWin with 2,000 windows of one program: every
// window is listed, the run ends with status 0 in three round trips, and the
// windows come in KWin's stacking order wherever KWin's protocol can give it
// for that many (from version 17 on; KWin 5.27 offers 16, whose stacking order
// is a single message that 2,000 windows would overflow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "kde/kwin_desktop.h"
#include "kde/kwin_scripting.h"
#include "support/listing_checks.h"
#include "walk/wayland/toplevel_handles.h"

namespace quorvane::testing {
namespace {

constexpr int kWindows = 2000;

std::string HandleOf(const std::string& uuid) {
  char handle[9];
  std::snprintf(handle, sizeof handle, "%08X", IdentifierHash(uuid));
  return handle;
}

TEST(KWinManyWindowsTest, TwoThousandWindowsAreListedWholeInThreeRoundTrips) {
  KWinDesktop kwin(InstalledPrefix() + "/share");
  std::vector<std::string> titles;
  for (int i = 1; i <= kWindows; ++i) titles.push_back("window " + std::to_string(i));
  WaylandWindowsOnKWin windows(kwin, titles);
  const std::vector<KWinWindow> kwin_order = kwin.SettledStackingOrder();
  ASSERT_EQ(kwin_order.size(), titles.size());

  const QuorvaneRun run = RunQuorvaneOnKWin(kwin, InstalledPrefix() + "/bin/quorvane",
                                            {"WAYLAND_DEBUG=client"});
  EXPECT_TRUE(run.process.exited);
  EXPECT_EQ(run.process.exit_code, 0);
  // No message; where there is one, the end of the trace before it says why.
  const std::size_t message = run.process.err.find("quorvane:");
  EXPECT_EQ(message, std::string::npos) << run.process.err.substr(message > 3000 ? message - 3000 : 0, 3500);
  EXPECT_EQ(RoundTripsInTrace(run.process.err), 3);
  EXPECT_EQ(run.report, run.process.out);

  const std::vector<std::string> lines = SplitCrLfLines(run.process.out);
  ASSERT_EQ(lines.size(), titles.size());
  std::vector<std::string> listed_titles;
  std::set<std::string> handles;
  for (const std::string& line : lines) {
    const std::size_t colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;
    listed_titles.push_back(line.substr(1, colon - 1));
    handles.insert(line.substr(colon + 1));
  }
  EXPECT_EQ(handles.size(), lines.size()) << "handles repeat";

  const std::vector<int> bound =
      BoundVersionsInTrace(run.process.err, "org_kde_plasma_window_management");
  ASSERT_FALSE(bound.empty());
  if (bound.front() >= 17) {
    // The stacking order came whole: KWin's order, each handle from its uuid.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], "*" + kwin_order[i].caption + ":" + HandleOf(kwin_order[i].uuid));
    }
  } else {
    // Read by window number, without a stacking order: every window, in the
    // order KWin names them, which is the order they were mapped in.
    EXPECT_EQ(bound, std::vector<int>{10});
    EXPECT_EQ(listed_titles, titles);
  }
}

}  // namespace
}  // namespace quorvane::testing
