// End-to-end on plasma_compositor, which offers KWin's window list with
// scripted windows: the rules of the snapshot that a real KWin cannot be made
// to show on cue (a window gone while it is asked for, one appearing
// meanwhile, one never complete), the round trips on hundreds of windows, the
// versions read, and a compositor silent halfway.
#include <gtest/gtest.h>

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

TEST(PlasmaListTest, EachWindowAsItsAnswerLeftItTopOfTheStackingFirst) {
  auto compositor = Compositor::Plasma({
      "window={bottom}", "title=Bottom", "initial_state",
      // later titles replace earlier ones
      "window={retitled}", "title=old", "title=new", "initial_state",
      // gone while the client asked for it: not listed, no error
      "window={gone}", "title=Gone meanwhile", "unmapped", "initial_state",
      // never complete
      "window={undone}", "title=Undone",
      // invalid UTF-8 and control characters
      "window={bytes}", "title=a\xFF\x01z", "initial_state",
      // no title, and the title Empty: not listed
      "window={untitled}", "initial_state",
      "window={empty}", "title=Empty", "initial_state",
      "window={top}", "title=Top", "initial_state",
      // left out of the stacking order: after the stacked ones
      "window={unstacked}", "title=Unstacked", "initial_state",
      // announced while the windows are asked for: after the snapshot
      "late={late}",
      // bottom first, naming a uuid no window has
      "stacking={bottom};{gone};{retitled};{unknown};{bytes};{untitled};{empty};{top}",
  });
  const std::string expected = Line("Top", "{top}") +
                               Line("a\xEF\xBF\xBD\xEF\xBF\xBDz", "{bytes}") +
                               Line("new", "{retitled}") + Line("Bottom", "{bottom}") +
                               Line("Unstacked", "{unstacked}");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const QuorvaneRun result = RunQuorvaneOn(*compositor);
    ExpectCleanListing(result.process, result.report, expected);
  }
}

TEST(PlasmaListTest, RoundTripsDoNotGrowWithTheWindows) {
  struct RoundTripCase {
    int windows;
    int round_trips;  // none asked for when there is none
  };
  // 600: a stacking order of uuids that KWin 5.27 would send, which is one
  // message of at most 4 KiB (with more windows KWin drops the client instead).
  for (const RoundTripCase& c : {RoundTripCase{0, 2}, {1, 3}, {600, 3}}) {
    SCOPED_TRACE(std::to_string(c.windows) + " windows");
    auto compositor = Compositor::Plasma({"many=" + std::to_string(c.windows)});
    const QuorvaneRun run = TracedRun(*compositor);
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_EQ(RoundTripsInTrace(run.process.err), c.round_trips);
    // Stacked in announcement order, so the last announced is on top.
    const std::vector<std::string> lines = SplitCrLfLines(run.process.out);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.windows));
    if (c.windows > 0) {
      const std::string last = std::to_string(c.windows);
      EXPECT_EQ(lines.front() + "\r\n", Line("window " + last, "{" + last + "}"));
      EXPECT_EQ(lines.back() + "\r\n", Line("window 1", "{1}"));
    }
  }
}

TEST(PlasmaListTest, ReadFromVersion13UpAndBoundAtNoMoreThan16) {
  const std::vector<std::string> script = {"window={a}", "title=A", "initial_state",
                                           "window={b}", "title=B", "initial_state",
                                           "stacking={a};{b}"};
  for (const char* version : {"13", "16"}) {
    SCOPED_TRACE(std::string("version ") + version);
    std::vector<std::string> arguments = {std::string("--version=") + version};
    arguments.insert(arguments.end(), script.begin(), script.end());
    auto compositor = Compositor::Plasma(arguments);
    const QuorvaneRun run = TracedRun(*compositor);
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_EQ(run.process.out, Line("B", "{b}") + Line("A", "{a}"));
    // libwayland's trace of the bind: the interface, then the version asked for.
    EXPECT_NE(run.process.err.find("\"org_kde_plasma_window_management\", " +
                                   std::string(version) + ", new id"),
              std::string::npos)
        << run.process.err;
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
