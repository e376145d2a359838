// The installed quorvane on a real headless GNOME Shell (43, 48 or 50) with the
// extension installed by `cmake --install`: real Wayland and X11 programs listed
// whole, in the Shell's stacking order; other programs refused; the X11 fallback
// when the extension is not enabled, is out of date or the Shell is not there;
// a Shell or a bus
// peer that stops answering ends the run within the deadline.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gnome/gnome_session.h"
#include "walk/wayland/toplevel_handles.h"

namespace quorvane::testing {
namespace {

// The lines of a listing, each with its CR LF.
std::vector<std::string> LinesOf(const std::string& listing) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < listing.size();) {
    const std::size_t end = listing.find('\n', start);
    const std::size_t next = end == std::string::npos ? listing.size() : end + 1;
    lines.push_back(listing.substr(start, next - start));
    start = next;
  }
  return lines;
}

// The handle of the line for title, as printed; 0 when there is no such line.
std::uint32_t HandleOfTitle(const std::string& listing, const std::string& title) {
  for (const std::string& line : LinesOf(listing)) {
    const std::string head = "*" + title + ":";
    if (line.rfind(head, 0) == 0 && line.size() == head.size() + 10) {
      return static_cast<std::uint32_t>(std::stoul(line.substr(head.size(), 8), nullptr, 16));
    }
  }
  return 0;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line;
  return joined;
}

void RunXdotool(const GnomeSession& session, const std::vector<std::string>& arguments) {
  RunOptions options;
  options.argv = {"xdotool"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = session.ClientEnvironment();
  const RunResult result = RunProcess(options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
}

// mutter's stacking order once it has stopped changing: two answers alike,
// half a second apart.
std::vector<std::string> SettledStacking(const GnomeSession& session) {
  std::vector<std::string> previous = session.MutterStackingTitles();
  for (int attempt = 0; attempt < 60; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::string> current = session.MutterStackingTitles();
    if (current == previous) return current;
    previous = std::move(current);
  }
  ADD_FAILURE() << "mutter's stacking order keeps changing";
  return previous;
}

const std::string kLongTitle =
    "A title of 150 characters: " + std::string(123, 'x');  // 27 + 123

TEST(GnomeShellListingTest, ListsEveryWindowTopOfTheStackingOrderFirst) {
  GnomeSession session({.introspection = true});

  // One at a time, each listed before the next opens, so that each opens on
  // top of the last.
  const std::vector<std::string> wayland_titles = {"Grüße aus Wayland — ✓", "🦊 emoji 🎉",
                                                   kLongTitle};
  RunOptions toplevels;
  toplevels.argv = {WAYLAND_TOPLEVELS_BINARY};
  for (const std::string& title : wayland_titles) toplevels.argv.push_back("title=" + title);
  toplevels.env = session.ClientEnvironment();
  ChildProcess wayland_windows(toplevels);
  ASSERT_EQ(wayland_windows.ReadLine(120), "ready") << wayland_windows.Wait(5).err;
  const std::string cut_title = kLongTitle.substr(0, 99);
  session.WaitForLine("*" + cut_title + ":");

  session.Start({"zenity", "--info", "--text", "GTK on Wayland", "--title", "Zenity — ünï"},
                {"GDK_BACKEND=wayland"});
  session.WaitForLine("*Zenity — ünï:");

  // Qt 5's viewer beside Shell 43 (Debian 12), Qt 6's beside later ones.
  const int shell_version = GnomeSession::shell_major_version();
  const std::string qml = session.WriteFileInSession(
      "scene.qml",
      "import QtQuick 2.0\nimport QtQuick.Window 2.0\n"
      "Window { visible: true; width: 200; height: 100; title: \"Qt Quick ✓ scene\" }\n");
  session.Start({shell_version < 45 ? "qmlscene" : "qml6", qml}, {"QT_QPA_PLATFORM=wayland"});
  session.WaitForLine("*Qt Quick ✓ scene:");

  // GNOME's own applications where the release has them (GTK 4, Wayland): the
  // editor titles its window after the file it shows.
  std::vector<std::string> gnome_titles;
  if (shell_version >= 45) {
    const std::string file = session.WriteFileInSession("Grüße.txt", "Grüße\n");
    session.Start({"gnome-text-editor", "--standalone", file}, {"GDK_BACKEND=wayland"});
    const std::size_t slash = file.rfind('/');
    gnome_titles.push_back(file.substr(slash + 1) + " (" + file.substr(0, slash) +
                           ") - Text Editor");
    session.WaitForLine("*" + gnome_titles.back() + ":");
    session.Start({"gnome-calculator"}, {"GDK_BACKEND=wayland"});
    gnome_titles.push_back("Calculator");
    session.WaitForLine("*" + gnome_titles.back() + ":");
  }

  const std::vector<std::string> utf8 = {"LC_ALL=en_US.UTF-8"};
  session.Start({"xterm", "-T", "xterm — ünï on Xwayland", "-e", "cat"}, utf8);
  const std::uint32_t xterm = session.XWindowNamed("xterm — ünï on Xwayland");
  session.WaitForLine("*xterm — ünï on Xwayland:");

  session.Start({"xclock", "-title", "xclock, minimized"});
  const std::uint32_t xclock = session.XWindowNamed("xclock, minimized");
  session.WaitForLine("*xclock, minimized:");
  // The xterm raised above the xclock, as its program asks: the order is the
  // stacking order, not the order the windows came in. (mutter lets a window
  // raise itself while the active one has no later user time.) mutter 43 and
  // 48 give the new xclock the focus and the top, so the raised xterm ends up
  // just above it; mutter 50 leaves the focus on the last Wayland window and
  // stacks the new X11 windows below it, so others may come between.
  RunXdotool(session, {"windowraise", std::to_string(xterm)});
  session.WaitForLineAbove(TopLevelLine("xterm — ünï on Xwayland", xterm),
                           TopLevelLine("xclock, minimized", xclock));
  RunXdotool(session, {"windowminimize", "--sync", std::to_string(xclock)});

  session.Start({"xterm", "-T", "xterm on workspace 2", "-e", "cat"});
  const std::uint32_t far_xterm = session.XWindowNamed("xterm on workspace 2");
  session.WaitForLine("*xterm on workspace 2:");
  RunXdotool(session, {"set_desktop_for_window", std::to_string(far_xterm), "1"});

  // The window that takes the focus the moved one leaves may be raised a
  // moment later: the runs start once mutter's order has settled, and it is
  // checked not to have moved during them.
  const std::vector<std::string> mutter_stacking = SettledStacking(session);
  const QuorvaneRun first = session.RunQuorvane();
  const QuorvaneRun second = session.RunQuorvane();
  EXPECT_EQ(session.MutterStackingTitles(), mutter_stacking) << "mutter restacked during the runs";

  // Shell 43 has an X11 helper window of its own, always on top; 48 has none.
  const bool shell_window = shell_version < 45;
  const std::uint32_t shell = HandleOfTitle(first.process.out, "gnome-shell");
  // Each window's line: an X11 window's handle is its XID, a Wayland window's
  // comes from mutter's own id for it, as the Shell's Introspect interface
  // gives it.
  const std::map<std::string, std::uint64_t> ids = session.MutterWindowIds();
  std::map<std::string, std::string> line_of = {
      {"xterm on workspace 2", TopLevelLine("xterm on workspace 2", far_xterm)},
      {"xterm — ünï on Xwayland", TopLevelLine("xterm — ünï on Xwayland", xterm)},
      {"xclock, minimized", TopLevelLine("xclock, minimized", xclock)},
  };
  if (shell_window) line_of["gnome-shell"] = TopLevelLine("gnome-shell", shell);
  std::vector<std::string> wayland_stack = gnome_titles;
  for (const std::string& title : {std::string("Qt Quick ✓ scene"), std::string("Zenity — ünï"),
                                   kLongTitle, wayland_titles[1], wayland_titles[0]}) {
    wayland_stack.push_back(title);
  }
  std::vector<std::uint32_t> wayland_handles;
  for (const std::string& title : wayland_stack) {
    const auto id = ids.find(title);
    ASSERT_NE(id, ids.end()) << "mutter has no window titled " << title;
    wayland_handles.push_back(IdentifierHash(std::to_string(id->second)));
    line_of[title] = TopLevelLine(title == kLongTitle ? cut_title : title, wayland_handles.back());
  }
  // In mutter's own stacking order, which holds exactly these windows.
  std::vector<std::string> lines;
  for (const std::string& title : mutter_stacking) {
    const auto line = line_of.find(title);
    ASSERT_NE(line, line_of.end()) << "mutter stacks a window not opened here: " << title;
    lines.push_back(line->second);
  }
  ASSERT_EQ(lines.size(), line_of.size()) << "mutter stacks only " << Joined(lines);
  // mutter's order of the X11 windows is the one they were raised and opened
  // in, the last first, with the Shell's own on top.
  std::vector<std::string> x11_opened;
  if (shell_window) x11_opened.push_back("gnome-shell");
  for (const char* title : {"xterm on workspace 2", "xterm — ünï on Xwayland", "xclock, minimized"}) {
    x11_opened.push_back(title);
  }
  std::vector<std::string> x11_stacked;
  for (const std::string& title : mutter_stacking) {
    if (std::find(x11_opened.begin(), x11_opened.end(), title) != x11_opened.end()) {
      x11_stacked.push_back(title);
    }
  }
  EXPECT_EQ(x11_stacked, x11_opened) << "mutter's stacking: " << Joined(lines);
  const std::string expected = Joined(lines);
  EXPECT_EQ(first.process.exit_code, 0);
  EXPECT_EQ(first.process.out, expected);
  EXPECT_EQ(first.process.err, "") << "no notice: the whole desktop is listed";
  EXPECT_EQ(first.report, expected);
  EXPECT_EQ(second.process.out, first.process.out) << "handles change between runs";

  std::set<std::uint32_t> handles = {xterm, far_xterm, xclock};
  if (shell_window) handles.insert(shell);
  EXPECT_EQ(handles.size(), shell_window ? 4u : 3u);
  for (const std::uint32_t handle : wayland_handles) {
    EXPECT_NE(handle, 0u);
    EXPECT_TRUE(handles.insert(handle).second) << "handle " << handle << " is not unique";
  }
  if (shell_window) {
    // The Shell's window is one of those the X server names so.
    RunOptions search;
    search.argv = {"xdotool", "search", "--name", "^gnome-shell$"};
    search.env = session.ClientEnvironment();
    EXPECT_NE(RunProcess(search).out.find(std::to_string(shell) + "\n"), std::string::npos);
  } else {
    EXPECT_EQ(shell, 0u) << "a window titled gnome-shell: " << first.process.out;
  }

  // mutter's X11 stacking as the X server holds it, bottom first: the same
  // order for the X11 windows.
  RunOptions stacking;
  stacking.argv = {"xprop", "-root", "_NET_CLIENT_LIST_STACKING"};
  stacking.env = session.ClientEnvironment();
  const std::string x_order = RunProcess(stacking).out;
  const auto at = [&](std::uint32_t xid) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", xid);
    return x_order.find(hex);
  };
  EXPECT_LT(at(xclock), at(xterm)) << x_order;
  EXPECT_LT(at(xterm), at(far_xterm)) << x_order;
  EXPECT_NE(at(far_xterm), std::string::npos) << x_order;
  wayland_windows.CloseStdin();
}

TEST(GnomeShellListingTest, AnswersTheInstalledQuorvaneAloneAndNoOtherProgram) {
  GnomeSession session({});
  session.Start({"xterm", "-T", "refusal test", "-e", "cat"});
  const std::uint32_t xterm = session.XWindowNamed("refusal test");
  session.WaitForLine(TopLevelLine("refusal test", xterm));

  // An ordinary D-Bus client.
  const RunResult gdbus = session.CallExtensionWithGdbus();
  EXPECT_NE(gdbus.exit_code, 0);
  EXPECT_NE(gdbus.err.find("org.freedesktop.DBus.Error.AccessDenied: window-list@quorvane "
                           "answers only " + session.InstalledQuorvane()),
            std::string::npos)
      << gdbus.err;
  EXPECT_EQ(gdbus.out, "");

  // The build's own quorvane, the same program in another file: refused too,
  // so it lists the X11 windows alone and says why.
  const QuorvaneRun build = session.RunQuorvane(QUORVANE_BINARY);
  EXPECT_EQ(build.process.exit_code, 0) << build.process.err;
  EXPECT_EQ(build.process.err,
            "quorvane: the Wayland compositor \"gnome-wl\" is GNOME Shell, whose extension "
            "window-list@quorvane refused this program: window-list@quorvane answers only " +
                session.InstalledQuorvane() + "; only the X11 windows of display \"" +
                session.x_display() + "\" are listed\n");
}

TEST(GnomeShellListingTest, WithoutTheExtensionActiveListsTheX11WindowsAndSaysWhatHelps) {
  const std::string head =
      "quorvane: the Wayland compositor \"gnome-wl\" is GNOME Shell, which shares its window "
      "list only through the extension window-list@quorvane, and ";
  struct InactiveCase {
    const char* name;
    bool enabled;
    bool out_of_date;
    std::string notice;
  };
  const InactiveCase cases[] = {
      {"not enabled: how to enable it",
       false, false,
       head + "that is not active: run \"gnome-extensions enable window-list@quorvane\", then "
              "log out and in"},
      {"built for other Shells: out of date, reinstall",
       true, true,
       head + "the Shell reports it out of date: it was built for other GNOME Shell versions; "
              "reinstall quorvane built for this GNOME Shell version, then log out and in"},
  };
  for (const InactiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    GnomeSession session({.enable_extension = c.enabled, .extension_out_of_date = c.out_of_date});
    session.Start({"xterm", "-T", "fallback test", "-e", "cat"});
    // The xterm's window is named before mutter has taken it on (framed it and
    // set its WM_STATE); only then is it a top-level window of the X11 view.
    char line[64];
    std::snprintf(line, sizeof line, "*fallback test:%08X\r\n",
                  session.XWindowNamed("fallback test"));
    const QuorvaneRun run = session.WaitForLine(line);
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_EQ(run.process.err, c.notice + "; only the X11 windows of display \"" +
                                   session.x_display() + "\" are listed\n");
  }
}

TEST(GnomeShellListingTest, AStoppedShellEndsTheRunWithinTheDeadline) {
  GnomeSession session({});
  ::kill(session.compositor_pid(), SIGSTOP);
  const QuorvaneRun run = session.RunQuorvane();
  ::kill(session.compositor_pid(), SIGCONT);
  EXPECT_EQ(run.process.exit_code, 1);
  EXPECT_EQ(run.process.out, "");
  EXPECT_EQ(run.files, std::vector<std::string>{});
  EXPECT_NE(run.process.err.find("stopped answering (no answer within 5 seconds)"),
            std::string::npos)
      << run.process.err;
  EXPECT_GE(run.process.seconds, 4.5);
  EXPECT_LT(run.process.seconds, 30);
}

TEST(GnomeShellListingTest, OnMutterWithNoBusNoShellOrAShellThatNeverAnswers) {
  GnomeSession session({.compositor = GnomeSession::Compositor::kMutter});

  // No GNOME Shell to ask, or no bus to ask it on: the X11 view and why.
  struct FallbackCase {
    const char* name;
    std::vector<std::string> env;
    std::string reason;
  };
  const FallbackCase cases[] = {
      {"no Shell on the bus", {}, "no GNOME Shell answers on the session bus"},
      {"no bus where the address points",
       {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + session.WriteFileInSession("no-bus", "")},
       "the session bus cannot be reached: connection refused"},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QuorvaneRun run = session.RunQuorvane("", c.env);
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_EQ(run.process.err,
              "quorvane: the Wayland compositor \"gnome-wl\" is mutter, which shares its window "
              "list only through the GNOME Shell extension window-list@quorvane, and " +
                  c.reason + "; only the X11 windows of display \"" + session.x_display() +
                  "\" are listed\n");
  }

  // The Shell's name held by a program that never reads the bus: the call,
  // not the compositor, goes unanswered.
  RunOptions silent;
  silent.argv = {SILENT_BUS_NAME_BINARY, "org.gnome.Shell"};
  silent.env = session.ClientEnvironment();
  ChildProcess holder(silent);
  ASSERT_EQ(holder.ReadLine(60), "ready");
  const QuorvaneRun frozen = session.RunQuorvane();
  EXPECT_EQ(frozen.process.exit_code, 1);
  EXPECT_EQ(frozen.process.out, "");
  EXPECT_EQ(frozen.process.err,
            "quorvane: window system error: GNOME Shell stopped answering (no answer within 5 "
            "seconds)\n");
  EXPECT_GE(frozen.process.seconds, 4.5);
  EXPECT_LT(frozen.process.seconds, 30);
  holder.CloseStdin();
}

}  // namespace
}  // namespace quorvane::testing
