// End-to-end: which desktop a run lists when the environment names a Wayland
// compositor, and how a run ends when the compositor freezes or dies. A run
// that cannot list what the user asked for says so on standard error in one
// line; nothing hangs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb.h"
#include "wayland/wayland_desktop.h"

namespace quorvane::testing {
namespace {

// Compares the whole of standard error, so a second line or a stray library message fails the test
// too. The empty file list means that a failed run leaves no report behind.
void ExpectFailure(const QuorvaneRun& run, const std::string& message) {
  EXPECT_TRUE(run.process.exited);
  EXPECT_EQ(run.process.exit_code, 1);
  EXPECT_EQ(run.process.out, "");
  EXPECT_EQ(run.process.err, "quorvane: window system error: " + message + "\n");
  EXPECT_EQ(run.files, std::vector<std::string>{});
}

// Whatever a test did to the compositor, it runs again before it is stopped.
class ContinueAtExit {
 public:
  // Declare it after the compositor and its windows. Destruction runs in reverse, so the
  // compositor continues before ~WaylandWindows waits for a client that may itself be waiting on
  // the compositor, and while the pid is still the compositor's.
  explicit ContinueAtExit(int pid) : pid_(pid) {}
  ~ContinueAtExit() { kill(pid_, SIGCONT); }
  ContinueAtExit(const ContinueAtExit&) = delete;
  ContinueAtExit& operator=(const ContinueAtExit&) = delete;

 private:
  int pid_;
};

TEST(WaylandDesktopChoiceTest, CompositorWithoutWindowListFallsBackToX11WithANotice) {
  auto weston = Compositor::Weston();
  Xvfb xvfb;
  WindowTree tree(xvfb.display(), "window net_wm_name=xterm\n  window net_wm_name=child\n");
  // The child's line is indented by one space and carries no handle. All three cases below expect
  // these same lines, so only the notice on standard error tells them apart.
  const std::string x11_lines = CrLfLines({"*xterm:" + tree.Handle(0), " child"});
  {
    SCOPED_TRACE("Weston and an X server: the X11 windows, and one line saying so");
    // The empty last field leaves the socket name to the compositor, hence "wayland-weston" in the
    // notice.
    const QuorvaneRun run = RunQuorvaneOn(DesktopEnvironment{weston.get(), xvfb.display(), ""});
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_EQ(run.process.out, x11_lines);
    EXPECT_EQ(run.process.err,
              "quorvane: the Wayland compositor \"wayland-weston\" shares no window list; "
              "only the X11 windows of display \"" + xvfb.display() + "\" are listed\n");
    // The notice must not get into the report file, which holds the window lines alone.
    EXPECT_EQ(run.report, FileLinesOf(x11_lines));
  }
  {
    SCOPED_TRACE("WAYLAND_DISPLAY empty: the X11 view, without a word");
    // A null compositor leaves WAYLAND_DISPLAY empty. No Wayland desktop was asked for, so there
    // is nothing to give notice of.
    const QuorvaneRun run = RunQuorvaneOn(DesktopEnvironment{nullptr, xvfb.display(), ""});
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_EQ(run.process.out, x11_lines);
    EXPECT_EQ(run.process.err, "");
  }
  {
    SCOPED_TRACE("no compositor where WAYLAND_DISPLAY points, an X server: the X11 windows");
    // Weston still supplies the runtime directory; only the socket name is replaced. The failure
    // is thus about a missing listener and not about the directory.
    const QuorvaneRun run =
        RunQuorvaneOn(DesktopEnvironment{weston.get(), xvfb.display(), "wayland-nowhere"});
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_EQ(run.process.out, x11_lines);
    EXPECT_EQ(run.process.err,
              "quorvane: cannot connect to the Wayland compositor \"wayland-nowhere\": nothing "
              "listens there; only the X11 windows of display \"" + xvfb.display() +
              "\" are listed\n");
  }
}

// With neither desktop usable, the message joins both reasons with "and", the Wayland one first.
// Each case changes one side, so each reason is checked in its place.
TEST(WaylandDesktopChoiceTest, NothingReachableEndsTheRunNamingWhatWasTried) {
  auto weston = Compositor::Weston();
  {
    SCOPED_TRACE("Weston, DISPLAY empty");
    ExpectFailure(RunQuorvaneOn(DesktopEnvironment{weston.get(), "", ""}),
                  "the Wayland compositor \"wayland-weston\" shares no window list, and cannot "
                  "open display: DISPLAY is not set");
  }
  {
    SCOPED_TRACE("Weston, DISPLAY naming no server");
    // The display has a name this time, so the X11 half of the message quotes it and gives the
    // connection's error instead of "DISPLAY is not set".
    ExpectFailure(RunQuorvaneOn(DesktopEnvironment{weston.get(), ":4093", ""}),
                  "the Wayland compositor \"wayland-weston\" shares no window list, and cannot "
                  "open display \":4093\": connection refused");
  }
  {
    SCOPED_TRACE("no compositor, no X server");
    ExpectFailure(RunQuorvaneOn(DesktopEnvironment{weston.get(), "", "wayland-nowhere"}),
                  "cannot connect to the Wayland compositor \"wayland-nowhere\": nothing listens "
                  "there, and cannot open display: DISPLAY is not set");
  }
  {
    SCOPED_TRACE("XDG_RUNTIME_DIR empty: libwayland's reason, in the one line");
    const std::string directory = MakeTempDir();
    // The options are built by hand because RunQuorvaneOn gives no access to the environment.
    RunOptions options = WaylandQuorvaneOptions(DesktopEnvironment{weston.get(), "", ""}, directory);
    for (std::string& variable : options.env) {
      // The entry is changed in place, so the list does not end up with two values for one
      // variable.
      if (variable.rfind("XDG_RUNTIME_DIR=", 0) == 0) variable = "XDG_RUNTIME_DIR=";
    }
    const RunResult result = RunProcess(options);
    EXPECT_EQ(result.exit_code, 1);
    // An exact match also shows that libwayland's complaint appears inside quorvane's line and not
    // as a line of its own.
    EXPECT_EQ(result.err,
              "quorvane: window system error: cannot connect to the Wayland compositor "
              "\"wayland-weston\": XDG_RUNTIME_DIR is invalid or not set in the environment, and "
              "cannot open display: DISPLAY is not set\n");
    RemoveTree(directory);
  }
}

TEST(WaylandFailureTest, FrozenCompositorEndsTheRunWithinTheDeadline) {
  auto sway = Compositor::Sway();
  WaylandWindows windows(*sway, {std::string("frozen")});
  ContinueAtExit continue_sway(sway->pid());
  // The kernel still accepts connections on a stopped process's listening socket, so quorvane
  // connects and then waits for an answer that does not come.
  ASSERT_EQ(kill(sway->pid(), SIGSTOP), 0);
  const QuorvaneRun run = RunQuorvaneOn(*sway);
  ExpectFailure(run, "the Wayland compositor \"" + sway->socket() +
                         "\" stopped answering (no answer within 5 seconds)");
  // Allows 1.5 seconds beyond the 5-second deadline for starting and ending the process.
  EXPECT_LT(run.process.seconds, 6.5);
}

TEST(WaylandFailureTest, CompositorKilledDuringTheRunEndsIt) {
  auto sway = Compositor::Sway();
  WaylandWindows windows(*sway, {std::string("doomed")});
  // Stopped, the compositor holds the run waiting for its answer; killed then,
  // it is gone in the middle of the run.
  ASSERT_EQ(kill(sway->pid(), SIGSTOP), 0);
  const std::string directory = MakeTempDir();
  // Started as a child and not through RunQuorvaneOn, which returns only when the run is over: the
  // kill has to happen in between.
  ChildProcess quorvane(WaylandQuorvaneOptions(DesktopEnvironment{sway.get(), "", ""}, directory));
  // Gives quorvane time to connect. If sway died before that, the run would fail to connect and
  // report a different message.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // SIGKILL works on a stopped process as well, so no SIGCONT is needed. The kernel then closes
  // sway's sockets, which is how quorvane learns of the loss.
  ASSERT_EQ(kill(sway->pid(), SIGKILL), 0);
  const RunResult result = quorvane.Wait(20);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "quorvane: window system error: lost the connection to the Wayland "
                        "compositor \"" + sway->socket() + "\"\n");
  // Well before the deadline: a lost connection is not waited out.
  EXPECT_LT(result.seconds, 3.0);
  // Checked before the directory goes: a run cut off midway leaves no report, not even a partial
  // one.
  EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{});
  RemoveTree(directory);
}

}  // namespace
}  // namespace quorvane::testing
