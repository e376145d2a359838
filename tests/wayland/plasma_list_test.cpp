// End-to-end on plasma_compositor, which offers KWin's window list with
// scripted windows: the rules of the snapshot that a real KWin cannot be made
// to show on cue (a window gone while it is asked for, one appearing
// meanwhile, one never complete), the round trips on hundreds of windows, the
// versions read, and a compositor silent halfway.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/listing_checks.h"
#include "walk/wayland/toplevel_handles.h"
#include "wayland/wayland_desktop.h"

namespace quorvane::testing {
namespace {

std::string Line(const std::string& title, const std::string& uuid) {
  return "*" + title + ":" + HandleText(IdentifierHash(uuid)) + "\r\n";
}
// The uuid of plasma_compositor's window number (from 1) of many=N.
std::string ManyUuid(const std::string& number) {
  char uuid[64];
  std::snprintf(uuid, sizeof uuid, "{%08lu-0000-4000-8000-000000000000}", std::stoul(number));
  return uuid;
}
// A window read by KWin's window number: the number is its handle.
std::string NumberedLine(const std::string& title, std::uint32_t number) {
  return "*" + title + ":" + HandleText(number) + "\r\n";
}

// A run on compositor with libwayland's trace of what it sent on standard error.
QuorvaneRun TracedRun(const Compositor& compositor) {
  const std::string directory = MakeTempDir();
  RunOptions options =
      WaylandQuorvaneOptions(DesktopEnvironment{&compositor, "", ""}, directory);
  options.env.push_back("WAYLAND_DEBUG=client");
  QuorvaneRun run;
  run.process = RunProcess(options);
  run.report = ReadFileBytes(directory + "/Quorvane1.txt");
  RemoveTree(directory);
  return run;
}

std::vector<int> BoundVersions(const std::string& trace) {
  return BoundVersionsInTrace(trace, "org_kde_plasma_window_management");
}

std::vector<std::string> WithVersion(std::uint32_t version, std::vector<std::string> script) {
  script.insert(script.begin(), "--version=" + std::to_string(version));
  return script;
}

TEST(PlasmaListTest, EachWindowAsItsAnswerLeftItTopOfTheStackingFirst) {
  const std::vector<std::string> script = {
      "window={bottom}", "title=Bottom", "initial_state",
      // later titles replace earlier ones
      "window={retitled}", "title=old", "title=new", "initial_state",
      // gone while the client asked for it: not listed, no error
      "window={gone}", "title=Gone meanwhile", "unmapped", "initial_state",
      // never complete
      "window={undone}", "title=Undone",
      // not UTF-8: read as Latin-1; control characters stay U+FFFD
      "window={bytes}", "title=a\xFF\x01z", "initial_state",
      // no title, and the title Empty: not listed
      "window={untitled}", "initial_state",
      "window={empty}", "title=Empty", "initial_state",
      "window={top}", "title=Top", "initial_state",
      // left out of the stacking order: after the stacked ones
      "window={unstacked}", "title=Unstacked", "initial_state",
      // Latin-1 whose only non-ASCII letter is the last one
      "window={jose}", "title=Jos\xE9", "initial_state",
      // announced while the windows are asked for: after the snapshot
      "late={late}",
      // bottom first, naming a uuid no window has
      "stacking={bottom};{gone};{retitled};{unknown};{bytes};{untitled};{empty};{top}",
  };
  // Read by uuid from 17 on, by window number (its place in the script) below.
  struct VersionCase {
    std::uint32_t version;
    std::string expected;
  };
  const VersionCase cases[] = {
      {18, Line("Top", "{top}") + Line("a\xC3\xBF\xEF\xBF\xBDz", "{bytes}") +
               Line("new", "{retitled}") + Line("Bottom", "{bottom}") +
               Line("Unstacked", "{unstacked}") + Line("Jos\xC3\xA9", "{jose}")},
      {16, NumberedLine("Top", 8) + NumberedLine("a\xC3\xBF\xEF\xBF\xBDz", 5) +
               NumberedLine("new", 2) + NumberedLine("Bottom", 1) +
               NumberedLine("Unstacked", 9) + NumberedLine("Jos\xC3\xA9", 10)},
  };
  for (const VersionCase& c : cases) {
    auto compositor = Compositor::Plasma(WithVersion(c.version, script));
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("version " + std::to_string(c.version) + ", run " + std::to_string(run));
      const QuorvaneRun result = RunQuorvaneOn(*compositor);
      ExpectCleanListing(result.process, result.report, c.expected);
    }
  }
}

TEST(PlasmaListTest, AnyNumberOfWindowsInAFewRoundTripsAtEachVersion) {
  struct VersionCase {
    std::uint32_t offered;
    std::vector<int> bound;  // with some windows; with none or too many, only the first
    int round_trips;         // with windows; one fewer without any
    std::size_t most_stacked;  // the most windows listed in stacking order
  };
  // Below 17 KWin sends the stacking order as one message, which a Wayland
  // connection caps at 4 KiB: 4 bytes a window at 11, and at 12 to 16 uuids
  // too, which leave no room past some hundred windows. So the windows are read
  // at 10 (no stacking order) and the order at 11 only while it fits.
  const VersionCase cases[] = {
      {18, {18}, 3, 100000},
      {17, {17}, 3, 100000},
      {16, {10, 11}, 3, 900},
      {11, {10, 11}, 3, 900},
  };
  for (const VersionCase& c : cases) {
    for (const int count : {0, 1, 600, 2000}) {
      SCOPED_TRACE("version " + std::to_string(c.offered) + ", " + std::to_string(count) +
                   " windows");
      auto compositor = Compositor::Plasma(WithVersion(c.offered, {"many=" + std::to_string(count)}));
      const QuorvaneRun run = TracedRun(*compositor);
      EXPECT_EQ(run.process.exit_code, 0);
      const bool stacked = static_cast<std::size_t>(count) <= c.most_stacked;
      const std::vector<int> bound = stacked && count > 0
                                         ? c.bound
                                         : std::vector<int>(c.bound.begin(), c.bound.begin() + 1);
      EXPECT_EQ(BoundVersions(run.process.err), bound);
      EXPECT_EQ(RoundTripsInTrace(run.process.err), c.round_trips - (count == 0 ? 1 : 0));
      const std::vector<std::string> lines = SplitCrLfLines(run.process.out);
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
      if (count == 0) continue;
      // Stacked in announcement order, so the last announced is on top;
      // without a stacking order, in announcement order.
      const std::string last = std::to_string(count);
      const std::string top = stacked ? last : "1";
      const std::string bottom = stacked ? "1" : last;
      const auto line = [&](const std::string& number) {
        return c.offered >= 17 ? Line("window " + number, ManyUuid(number))
                               : NumberedLine("window " + number,
                                              static_cast<std::uint32_t>(std::stoul(number)));
      };
      EXPECT_EQ(lines.front() + "\r\n", line(top));
      EXPECT_EQ(lines.back() + "\r\n", line(bottom));
    }
  }
}

TEST(PlasmaListTest, WindowsGoneBeforeTheyAreDescribedCountAsAnswered) {
  // KWin answers a window that is gone by the time it is asked for with
  // unmapped alone. The requests go out 64 at a time, the next ones once half
  // are answered: with two thirds of the first 64 gone, the run must go on
  // all the same.
  // "{I}", built up piece by piece: GCC 12 warns wrongly of "{" + text + "}".
  const auto uuid = [](int i) {
    std::string text = "{";
    text.append(std::to_string(i)).append("}");
    return text;
  };
  std::vector<std::string> script;
  std::vector<int> kept;
  for (int i = 1; i <= 100; ++i) {
    script.push_back("window=" + uuid(i));
    if (i <= 64 && i % 3 != 0) {
      script.push_back("unmapped");
      continue;
    }
    script.push_back("title=window " + std::to_string(i));
    script.push_back("initial_state");
    kept.push_back(i);
  }
  for (const std::uint32_t version : {18u, 16u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    std::string expected;
    for (const int i : kept) {
      const std::string title = "window " + std::to_string(i);
      expected += version >= 17 ? Line(title, uuid(i))
                                : NumberedLine(title, static_cast<std::uint32_t>(i));
    }
    auto compositor = Compositor::Plasma(WithVersion(version, script));
    const QuorvaneRun run = RunQuorvaneOn(*compositor);
    ExpectCleanListing(run.process, run.report, expected);
    EXPECT_LT(run.process.seconds, 3.0);
  }
}

TEST(PlasmaListTest, AVersionBelow11IsNotRead) {
  auto compositor = Compositor::Plasma(WithVersion(10, {"window={a}", "title=A", "initial_state"}));
  const QuorvaneRun run = TracedRun(*compositor);
  EXPECT_EQ(BoundVersions(run.process.err), std::vector<int>{});
  EXPECT_NE(run.process.err.find("(org_kde_plasma_window_management version 10) is older than "
                                 "the version 11 that quorvane reads"),
            std::string::npos)
      << run.process.err;
}

TEST(PlasmaListTest, RequestsGoOutAsASlowCompositorReadsThem) {
  // Requests for windows (56 bytes each by uuid, 16 by number) that fill the
  // socket while the compositor reads nothing for 300 ms: they must wait for it
  // to drain, not end the run.
  struct SlowCase {
    std::uint32_t version;
    int windows;
  };
  for (const SlowCase c : {SlowCase{18, 5000}, {16, 20000}}) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    auto compositor = Compositor::Plasma(
        WithVersion(c.version, {"many=" + std::to_string(c.windows), "pause=300",
                                // named while the others are asked for: not in the snapshot
                                "late={late}"}));
    const QuorvaneRun run = RunQuorvaneOn(*compositor);
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_EQ(run.process.err, "");
    EXPECT_EQ(SplitCrLfLines(run.process.out).size(), static_cast<std::size_t>(c.windows));
  }
}

TEST(PlasmaListTest, ACompositorSilentHalfwayEndsTheRunWithinTheDeadline) {
  const std::string stopped =
      "quorvane: window system error: the Wayland compositor \"wayland-scripted\" stopped "
      "answering (no answer within 5 seconds)\n";
  struct SilenceCase {
    const char* name;
    std::vector<std::string> script;
  };
  const SilenceCase cases[] = {
      {"silent on the bind", {"stall"}},
      {"silent while the windows are asked for",
       {"window={a}", "title=A", "initial_state", "window={b}", "title=B", "stall"}},
  };
  for (const SilenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto compositor = Compositor::Plasma(c.script);
    const QuorvaneRun run = RunQuorvaneOn(*compositor);
    EXPECT_TRUE(run.process.exited);
    EXPECT_EQ(run.process.exit_code, 1);
    EXPECT_EQ(run.process.out, "");
    EXPECT_EQ(run.process.err, stopped);
    EXPECT_EQ(run.files, std::vector<std::string>{});
    EXPECT_GE(run.process.seconds, 4.9);
    EXPECT_LT(run.process.seconds, 6.5);
  }
}

}  // namespace
}  // namespace quorvane::testing
