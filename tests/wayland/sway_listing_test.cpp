// End-to-end on sway (headless; sway 1.7 shares the wlr toplevel protocol
// version 3, sway 1.10 the ext list too, which quorvane prefers): the real
// quorvane binary lists the toplevels that wayland_toplevels maps; whole
// console output and whole report file compared byte for byte.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/listing_checks.h"
#include "wayland/wayland_desktop.h"

namespace quorvane::testing {
namespace {

using Titles = std::vector<std::optional<std::string>>;

// Expects a normal run that wrote console to standard output and the same lines
// to Quorvane1.txt (no file at all when nothing was listed). Top-level lines are
// the same on both channels.
void ExpectListing(const QuorvaneRun& run, const std::vector<std::string>& lines) {
  EXPECT_TRUE(run.process.exited);
  EXPECT_EQ(run.process.exit_code, 0);
  EXPECT_EQ(run.process.err, "");
  EXPECT_EQ(run.process.out, CrLfLines(lines));
  if (lines.empty()) {
    EXPECT_EQ(run.files, std::vector<std::string>{});
  } else {
    EXPECT_EQ(run.files, std::vector<std::string>{"Quorvane1.txt"});
    EXPECT_EQ(run.report, CrLfLines(lines));
  }
}

// The lines of windows mapped one after the other (each the title it is
// listed with, nullopt for one not listed), in sway's own order: sway 1.7 and
// 1.10 announce their toplevels newest first, 1.12 oldest first, so the order
// is read from sway's list, by where it puts the first window mapped (plainly
// titled in every test here). On the wlr list (sway 1.7, which offers no other)
// the window sway focused, the last one mapped, comes first. With the wlr
// protocol a handle is the announcement number. With the ext protocol it is
// the hash of sway's identifier for the toplevel, which sway makes up and shows
// nowhere else: those are taken from a first run (titles and order checked,
// handles distinct) and every later run must give the same.
std::vector<std::string> InSwaysOrder(const std::vector<std::optional<std::string>>& listed,
                                      const Compositor& sway) {
  const std::vector<std::string> announced = TitlesAsAnnounced(sway);
  const bool newest_first = listed.size() > 1 && listed.front() && !announced.empty() &&
                            announced.front() != *listed.front();
  std::vector<std::size_t> order;  // indices into listed
  for (std::size_t i = 0; i < listed.size(); ++i) order.push_back(i);
  if (newest_first) std::reverse(order.begin(), order.end());
  if (!SwaySharesExtList()) {
    const auto focused = std::find(order.begin(), order.end(), listed.size() - 1);
    if (focused != order.end()) std::rotate(order.begin(), focused, focused + 1);
  }
  std::vector<std::string> titles;
  std::vector<std::string> lines;
  for (const std::size_t i : order) {
    const std::uint32_t announcement =
        static_cast<std::uint32_t>(newest_first ? listed.size() - i : i + 1);
    if (!listed[i]) continue;
    titles.push_back(*listed[i]);
    lines.push_back("*" + *listed[i] + ":" + HandleText(announcement));
  }
  if (!SwaySharesExtList()) return lines;
  const QuorvaneRun first = RunQuorvaneOn(sway);
  const std::vector<std::string> listed_lines = SplitCrLfLines(first.process.out);
  EXPECT_EQ(listed_lines.size(), titles.size()) << first.process.out;
  lines.clear();
  std::set<std::string> handles;
  for (std::size_t i = 0; i < titles.size() && i < listed_lines.size(); ++i) {
    const std::string head = "*" + titles[i] + ":";
    const std::string& line = listed_lines[i];
    EXPECT_TRUE(line.rfind(head, 0) == 0 && line.size() == head.size() + 8) << line;
    const std::string handle = line.substr(std::min(line.size(), head.size()));
    EXPECT_TRUE(handles.insert(handle).second) << "handle " << handle << " twice";
    lines.push_back(head + handle);
  }
  return lines;
}

TEST(SwayListingTest, TitlesAreListedAsTheCompositorSharesThem) {
  struct TitleCase {
    const char* name;
    std::optional<std::string> title;   // nullopt: the window never gets one
    std::optional<std::string> listed;  // nullopt: not listed
  };
  const TitleCase cases[] = {
      {"plain", "plain", "plain"},
      {"non-ASCII", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
       "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"control characters", "a\tb\x01" "c\r\nd\x7F",
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d\xEF\xBF\xBD"},
      {"150 characters cut to 99", std::string(150, 't'), std::string(99, 't')},
      {"150 non-ASCII characters cut to 99",
       [] { std::string s; for (int i = 0; i < 150; ++i) s += "\xC3\xA9"; return s; }(),
       [] { std::string s; for (int i = 0; i < 99; ++i) s += "\xC3\xA9"; return s; }()},
      {"Empty is never listed", "Empty", std::nullopt},
      {"empty in lower case is", "empty", "empty"},
      {"empty title", "", std::nullopt},
      {"no title", std::nullopt, std::nullopt},
  };
  auto sway = Compositor::Sway();
  Titles titles;
  std::vector<std::optional<std::string>> listed;
  for (const TitleCase& c : cases) {
    titles.push_back(c.title);
    listed.push_back(c.listed);
  }
  // sway 1.7 passes a title that is not UTF-8 on; sway 1.10 ends the
  // connection of a client that sets one.
  if (!SwaySharesExtList()) {
    titles.push_back("a\xFF\xC3" "b\xE2\x82");
    // Not UTF-8, so read as Latin-1, where 0x82 is the C1 control U+0082,
    // shown as U+FFFD.
    listed.push_back("a\xC3\xBF\xC3\x83" "b\xC3\xA2\xEF\xBF\xBD");
  }
  WaylandWindows windows(*sway, titles);
  const std::vector<std::string> expected = InSwaysOrder(listed, *sway);
  ASSERT_EQ(expected.size(), SwaySharesExtList() ? 6u : 7u);
  {
    SCOPED_TRACE("no argument");
    ExpectListing(RunQuorvaneOn(*sway), expected);
  }
  {
    SCOPED_TRACE("the visible word changes nothing: every toplevel is visible");
    ExpectListing(RunQuorvaneOn(*sway, {"visible"}), expected);
  }
  // Spell out one case, so that a fault shared by InSwaysOrder and quorvane
  // cannot hide: the first window mapped comes at one end (on sway 1.7's wlr
  // list, newest first, at the end, announced last).
  if (SwaySharesExtList()) {
    EXPECT_TRUE(expected.front().rfind("*plain:", 0) == 0 ||
                expected.back().rfind("*plain:", 0) == 0);
  } else {
    EXPECT_EQ(expected.back(), "*plain:0000000A");
  }
}

TEST(SwayListingTest, NothingToListWritesNothingAndSucceeds) {
  auto sway = Compositor::Sway();
  {
    SCOPED_TRACE("no window at all");
    ExpectListing(RunQuorvaneOn(*sway), {});
  }
  WaylandWindows untitled(*sway, {std::nullopt, std::string("Empty")});
  {
    SCOPED_TRACE("only windows without a listed title");
    ExpectListing(RunQuorvaneOn(*sway), {});
  }
}

TEST(SwayListingTest, RunsNumberTheirReportFiles) {
  auto sway = Compositor::Sway();
  WaylandWindows windows(*sway, {std::string("one")});
  const std::string directory = MakeTempDir();
  const DesktopEnvironment desktop{sway.get(), "", ""};
  for (int run = 1; run <= 2; ++run) {
    const RunResult result = RunProcess(WaylandQuorvaneOptions(desktop, directory));
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
  EXPECT_EQ(ListDirectory(directory),
            (std::vector<std::string>{"Quorvane1.txt", "Quorvane2.txt"}));
  EXPECT_EQ(ReadFileBytes(directory + "/Quorvane2.txt"),
            CrLfLines(InSwaysOrder({std::string("one")}, *sway)));
  RemoveTree(directory);
}

TEST(SwayListingTest, ClosedWindowIsGoneFromTheNextRun) {
  auto sway = Compositor::Sway();
  WaylandWindows windows(*sway, {std::string("first"), std::string("second"),
                                 std::string("third")});
  const std::vector<std::string> before =
      InSwaysOrder({std::string("first"), std::string("second"), std::string("third")}, *sway);
  ExpectListing(RunQuorvaneOn(*sway), before);
  windows.Close(2);
  if (SwaySharesExtList()) {
    // The others keep their handles.
    ExpectListing(RunQuorvaneOn(*sway), {before[0], before[2]});
  } else {
    ExpectListing(RunQuorvaneOn(*sway), {"*third:00000001", "*first:00000002"});
  }
}

TEST(SwayListingTest, WindowsComingAndGoingDuringTheRunAreNoError) {
  auto sway = Compositor::Sway();
  WaylandWindows stable(*sway, {std::string("stable")});
  WaylandWindows churn(*sway, {}, /*churn=*/true);
  // Windows announced and closed again while the run waits still take their
  // announcement numbers (wlr protocol).
  const std::regex line(SwaySharesExtList() ? "\\*(stable|churn):[0-9A-F]{8}"
                                            : "\\*(stable:0000000[12]|churn:[0-9A-F]{8})");
  int churn_lines = 0;
  // On a busy machine a client may not run for a while; the churn must not
  // cost it its window meanwhile.
  stable.Pause();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (int run = 1; run <= 40; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run == 21) stable.Resume();
    const QuorvaneRun result = RunQuorvaneOn(*sway);
    churn_lines += ExpectStableAmidChurn(result.process, result.report, line);
  }
  // The runs did meet the other client's window.
  EXPECT_GT(churn_lines, 0);
}

}  // namespace
}  // namespace quorvane::testing
