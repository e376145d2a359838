// End-to-end under real window managers on a private Xvfb, with real programs
// (xterm, xclock, xcalc, xmessage): each program's own window, the client window
// its manager marks with WM_STATE, is a top-level line with its XID, in the
// manager's stacking order, a minimized one and one on another workspace too,
// and the frames the manager puts around them are not listed, nor its check
// window, nor a window no one can see (InputOnly). XIDs are checked against
// wmctrl (the manager's own client list) and xdotool, the order against the
// manager's _NET_CLIENT_LIST_STACKING, the whole listing against libX11's view
// of the server. A manager that quits leaves WM_STATE behind, which then counts
// for nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/window_manager.h"
#include "walk/x11/x11_window_system.h"
#include "support/xvfb.h"
#include "x11/desktop_view.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {
namespace {

constexpr double kDesktopSettlesSeconds = 60;
constexpr char kLocale[] = "en_US.UTF-8";

struct ManagerCase {
  const char* name;
  bool minimizes;          // honours a request to minimize (i3 has no such thing)
  const char* frame_name;  // how the manager names its frames; "" when it does not
  // Moves a window to another workspace when asked (wmctrl -t), and hides it.
  bool workspaces;
  // The name of an InputOnly window of its own that it maps, "" for none.
  const char* input_only_window;
};

void PrintTo(const ManagerCase& c, std::ostream* os) { *os << c.name; }

const ManagerCase kManagers[] = {
    {"openbox", true, "", true, ""},
    {"i3", false, "[i3 con] container around ", false, ""},
    {"icewm", true, "Frame", false, ""},
    {"xfwm4", true, "", false, ""},
    {"metacity", true, "", false, ""},
    // ctwm marks the windows of other workspaces InactiveState (4), neither
    // normal nor iconic.
    {"ctwm", true, "CTWM frame", true, ""},
    // With its panel (FvwmButtons' "RightPanel"), a client of its own.
    {"fvwm", true, "", true, ""},
    // mutter maps a full-screen InputOnly window above the desktop's windows.
    {"mutter", true, "", true, "mutter guard window"},
};

RunResult RunTool(std::vector<std::string> argv, const std::string& display,
                  double timeout_seconds = 30) {
  RunOptions options;
  options.argv = std::move(argv);
  options.env = {"DISPLAY=" + display};
  options.timeout_seconds = timeout_seconds;
  return RunProcess(options);
}

std::string Hex8(unsigned long value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08lX", value);
  return digits;
}

// The XIDs of each title's client once the manager has given each the state:
// "1" managed and shown, "3" minimized.
std::vector<std::string> WaitForClients(const std::string& display,
                                        const std::vector<std::string>& titles,
                                        const std::string& state) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(kDesktopSettlesSeconds);
  for (;;) {
    const std::vector<ViewedWindow> view = ViewDesktop(display, kLocale);
    std::vector<std::string> xids;
    for (const std::string& title : titles) {
      for (const ViewedWindow& w : view) {
        if (w.name == title && w.wm_state == state) xids.push_back(w.xid);
      }
    }
    if (xids.size() == titles.size()) return xids;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::string named;
      for (const ViewedWindow& w : view) {
        if (!w.name.empty()) named += "\n" + w.xid + " " + w.wm_state + " " + w.name;
      }
      ADD_FAILURE() << "the programs' windows did not all reach WM_STATE " << state
                    << "; named windows:" << named;
      return {};
    }
    RunTool({"sleep", "0.1"}, display);
  }
}

// Waits until the window xid, as the server shows it, is as done says; what
// names that state in a failure.
template <class Done>
void WaitForWindow(const std::string& display, const std::string& xid, const char* what,
                   Done done) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(kDesktopSettlesSeconds);
  for (;;) {
    const std::vector<ViewedWindow> view = ViewDesktop(display, kLocale);
    const auto found = std::find_if(view.begin(), view.end(),
                                    [&](const ViewedWindow& w) { return w.xid == xid; });
    if (found != view.end() && done(*found)) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << xid << " never became " << what;
      return;
    }
    RunTool({"sleep", "0.1"}, display);
  }
}

std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The window the root names in _NET_SUPPORTING_WM_CHECK, as xprop reads it; ""
// for none.
std::string CheckWindow(const std::string& display) {
  const RunResult xprop = RunTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, display);
  const std::size_t id = xprop.out.find("# 0x");
  if (xprop.exit_code != 0 || id == std::string::npos) return "";
  return Hex8(std::stoul(xprop.out.substr(id + 2), nullptr, 16));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The handles of the top-level lines, in order.
std::vector<std::string> TopLevelHandles(const std::vector<std::string>& lines) {
  std::vector<std::string> handles;
  for (const std::string& line : lines) {
    if (line.starts_with("*")) handles.push_back(line.substr(line.rfind(':') + 1));
  }
  return handles;
}

// The manager's list of its clients, top of the stacking order first, as xprop
// reads it from the root window, without those in left_out. (Where a minimized
// window stands in it, icewm does not always say as the server stacks it.)
std::vector<std::string> ClientListStacking(const std::string& display,
                                            const std::vector<std::string>& left_out) {
  const RunResult xprop = RunTool({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}, display);
  EXPECT_EQ(xprop.exit_code, 0) << xprop.err;
  std::vector<std::string> xids;
  const std::size_t list = xprop.out.find('#');
  if (list == std::string::npos) return xids;
  std::istringstream in(xprop.out.substr(list + 1));
  for (std::string item; std::getline(in, item, ',');) {
    const std::string xid = Hex8(std::stoul(item, nullptr, 16));
    if (std::find(left_out.begin(), left_out.end(), xid) == left_out.end()) xids.push_back(xid);
  }
  std::reverse(xids.begin(), xids.end());
  return xids;
}

// The windows of view that are among xids, in the view's order.
std::vector<std::string> InViewOrder(const std::vector<ViewedWindow>& view,
                                     const std::vector<std::string>& xids) {
  std::vector<std::string> found;
  for (const ViewedWindow& w : view) {
    if (std::find(xids.begin(), xids.end(), w.xid) != xids.end()) found.push_back(w.xid);
  }
  return found;
}

// Waits until the server stacks the clients as the manager's list says: a manager
// may restack a moment after it has updated the list (icewm, after minimizing).
void WaitForStackingToSettle(const std::string& display,
                             const std::vector<std::string>& left_out) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(kDesktopSettlesSeconds);
  for (;;) {
    const std::vector<std::string> stacking = ClientListStacking(display, left_out);
    const std::vector<std::string> stacked = InViewOrder(ViewDesktop(display, kLocale), stacking);
    if (stacked == stacking) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "the server never stacked the clients as _NET_CLIENT_LIST_STACKING lists "
                       "them";
      return;
    }
    RunTool({"sleep", "0.1"}, display);
  }
}

// Calls read while the desktop holds still: a desktop may still be settling (a
// manager decorating, starting its panel or showing its banner, a program
// mapping a late window), so read counts when the server showed the same
// picture before and after it. Returns that picture, or nothing when the
// desktop did not hold still within kDesktopSettlesSeconds.
template <class Read>
std::optional<std::vector<ViewedWindow>> WhileStill(const std::string& display, Read read) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(kDesktopSettlesSeconds);
  do {
    std::vector<ViewedWindow> before = ViewDesktop(display, kLocale);
    read();
    if (ViewDesktop(display, kLocale) == before) return before;
    RunTool({"sleep", "0.1"}, display);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

// xdotool's search ends with an X error when a window it looks at vanishes
// meanwhile (a manager's short-lived popup); it is asked again then.
std::vector<std::string> SearchByName(const std::string& display, const std::string& title) {
  RunResult search;
  for (int attempt = 0; attempt < 5; ++attempt) {
    search = RunTool({"xdotool", "search", "--name", "^" + title + "$"}, display);
    if (search.err.find("X Error") == std::string::npos) break;
  }
  return Lines(search.out);
}

std::int32_t CountChild(WindowHandle, std::intptr_t) { return 1; }

// Asks what a listing asks of each top-level window: whether it is visible and
// its descendants.
std::int32_t VisitTopLevel(WindowHandle window, std::intptr_t value) {
  auto* windows = reinterpret_cast<X11WindowSystem*>(value);
  windows->IsWindowVisible(window);
  windows->EnumChildWindows(window, CountChild, 0);
  return 1;
}

// The round trips of connecting to display and walking it through the back end.
std::uint64_t WalkRoundTrips(const std::string& display) {
  X11WindowSystem windows(display);
  windows.EnumWindows(VisitTopLevel, reinterpret_cast<std::intptr_t>(&windows));
  return windows.round_trips();
}

// What the walk of view costs when the root has fewer than 256 children: one
// round trip to look the atoms up, one for the roots' children and what they say
// of the managers, and one per level of the tree below the root.
// The atoms and the roots: 2; then one a level; and one more when a window of the
// deepest level carries a name or a WM_STATE that counts and its parent carries
// no name: its names are asked for once its list of properties is read (those of
// the levels above go out with the requests of the level below, and a named
// window's children are asked for theirs at once).
std::uint64_t ExpectedRoundTrips(const std::vector<ViewedWindow>& view) {
  int deepest = -1;
  for (const ViewedWindow& w : view) deepest = std::max(deepest, w.depth);
  // The view lists each window before its children: named[d] tells whether the
  // last window seen at depth d carries a name.
  std::vector<bool> named(static_cast<std::size_t>(deepest + 1), false);
  bool deepest_waits = false;
  for (const ViewedWindow& w : view) {
    const auto depth = static_cast<std::size_t>(w.depth);
    named[depth] = !w.type.empty();
    const bool parent_named = depth > 0 && named[depth - 1];
    const bool carries = !w.type.empty() || (w.managed && w.wm_state != "-");
    if (w.depth == deepest && !parent_named && carries) deepest_waits = true;
  }
  return 2 + static_cast<std::uint64_t>(deepest + 1) + (deepest_waits ? 1 : 0);
}

// Checks that run ended well and printed the listing of view, with every line of
// present and none of absent.
void ExpectListingOf(const QuorvaneRun& run, const std::vector<ViewedWindow>& view,
                     const std::vector<std::string>& present,
                     const std::vector<std::string>& absent = {}) {
  EXPECT_EQ(run.process.exit_code, 0);
  EXPECT_EQ(run.process.err, "");
  const std::vector<std::string> lines = Lines(run.process.out);
  for (const std::string& line : present) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
        << line << " is missing from\n" << run.process.out;
  }
  for (const std::string& line : absent) {
    EXPECT_EQ(std::find(lines.begin(), lines.end(), line), lines.end())
        << line << " is listed in\n" << run.process.out;
  }
  EXPECT_EQ(run.process.out, CrLfLines(ListingOf(view)));
}

class X11WindowManagerTest : public ::testing::TestWithParam<ManagerCase> {};

TEST_P(X11WindowManagerTest, EveryProgramWindowIsATopLevelLineInStackingOrder) {
  const ManagerCase& m = GetParam();
  Xvfb xvfb;
  const std::string& display = xvfb.display();
  WindowManager manager(m.name, display);
  WaitForWindowManager(display, kDesktopSettlesSeconds);
  const std::string xterm_title = std::string("xterm under ") + m.name;
  // Titled apart from any message a manager shows with xmessage.
  const std::string xmessage_title = std::string("xmessage under ") + m.name;
  manager.StartProgram({"xterm", "-T", xterm_title, "-e", "cat"});
  manager.StartProgram({"xclock"});
  manager.StartProgram({"xcalc"});
  manager.StartProgram({"xmessage", "-title", xmessage_title, "a message from xmessage"});
  const std::vector<std::string> titles = {xterm_title, "xclock", "Calculator", xmessage_title};
  const std::vector<std::string> clients = WaitForClients(display, titles, "1");
  ASSERT_EQ(clients.size(), titles.size()) << manager.Log();

  const RunResult minimize =
      RunTool({"xdotool", "windowminimize", "0x" + clients.front()}, display);
  ASSERT_EQ(minimize.exit_code, 0) << minimize.err;
  // The minimized window, and the one moved to another workspace: where the
  // manager stacks those is its own affair.
  std::vector<std::string> hidden;
  if (m.minimizes) {
    hidden = WaitForClients(display, {xterm_title}, "3");
    ASSERT_EQ(hidden.size(), 1u);
  }
  std::string moved;
  if (m.workspaces) {
    moved = clients[2];  // xcalc's
    const RunResult move = RunTool({"wmctrl", "-i", "-r", "0x" + moved, "-t", "1"}, display);
    ASSERT_EQ(move.exit_code, 0) << move.err;
    // Hidden once it leaves NormalState: IconicState for most managers,
    // InactiveState for ctwm (mutter leaves it mapped).
    WaitForWindow(display, moved, "hidden by its manager",
                  [](const ViewedWindow& w) { return w.wm_state != "1"; });
    hidden.push_back(moved);
  }
  WaitForStackingToSettle(display, hidden);

  QuorvaneRun run;
  const auto still = WhileStill(display, [&] { run = RunQuorvane(display); });
  ASSERT_TRUE(still) << "the desktop did not hold still for a run";
  const std::vector<ViewedWindow>& before = *still;
  const std::vector<std::string> expected = ListingOf(before);
  EXPECT_TRUE(run.process.exited);
  EXPECT_EQ(run.process.exit_code, 0);
  EXPECT_EQ(run.process.err, "");
  EXPECT_EQ(run.process.out, CrLfLines(expected));
  EXPECT_EQ(run.report, FileLinesOf(CrLfLines(expected)));

  const std::vector<std::string> lines = Lines(run.process.out);
  const auto listed = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // Each program's window under the XID xdotool finds by its title, the
  // minimized xterm and the xcalc on another workspace included.
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    const std::vector<std::string> found = SearchByName(display, title);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(listed("*" + title + ":" + Hex8(std::stoul(found.front()))));
  }
  // And every window of the manager's own client list, under the XID wmctrl
  // gives with the title it shows ("0x00400016  0 host title"): the programs'
  // and the manager's own clients such as fvwm's panel.
  const RunResult wmctrl = RunTool({"wmctrl", "-l"}, display);
  ASSERT_EQ(wmctrl.exit_code, 0) << wmctrl.err;
  int ours = 0;
  for (const std::string& line : Lines(wmctrl.out)) {
    std::istringstream fields(line);
    std::string xid, desktop, host;
    fields >> xid >> desktop >> host;
    std::string title;
    std::getline(fields >> std::ws, title);
    if (std::find(titles.begin(), titles.end(), title) != titles.end()) ++ours;
    if (title.empty()) continue;
    EXPECT_TRUE(listed("*" + title + ":" + Hex8(std::stoul(xid, nullptr, 16)))) << line;
  }
  EXPECT_EQ(ours, static_cast<int>(titles.size())) << wmctrl.out;
  if (!moved.empty()) {
    EXPECT_NE(wmctrl.out.find("0x" + ToLower(moved) + "  1 "), std::string::npos)
        << "xcalc is not on the second workspace: " << wmctrl.out;
  }

  // Not the manager's check window, the one the root names in
  // _NET_SUPPORTING_WM_CHECK, which names itself there too.
  const std::string check = CheckWindow(display);
  EXPECT_EQ(!check.empty(), manager.announces_itself()) << "the manager's check window";
  if (!check.empty()) {
    const auto viewed = std::find_if(before.begin(), before.end(),
                                     [&](const ViewedWindow& w) { return w.xid == check; });
    ASSERT_NE(viewed, before.end());
    EXPECT_TRUE(viewed->check);
    for (const std::string& line : lines) EXPECT_EQ(line.find(check), std::string::npos) << line;
  }
  // Nor a window no one can see, however it is mapped.
  for (const ViewedWindow& w : before) {
    if (!w.input_only) continue;
    for (const std::string& line : lines) EXPECT_EQ(line.find(w.xid), std::string::npos) << line;
  }
  if (*m.input_only_window != '\0') {
    const auto guard = std::find_if(before.begin(), before.end(), [&](const ViewedWindow& w) {
      return w.depth == 0 && w.name == m.input_only_window;
    });
    ASSERT_NE(guard, before.end()) << m.input_only_window;
    EXPECT_TRUE(guard->input_only && guard->viewable);
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find(m.input_only_window), std::string::npos) << line;
    }
  }

  // The clients in the manager's stacking order, top first (the hidden ones
  // where the server stacks them: the whole listing is compared with the
  // server's view above).
  const std::vector<std::string> stacking = ClientListStacking(display, hidden);
  for (const std::string& client : clients) {
    if (std::find(hidden.begin(), hidden.end(), client) != hidden.end()) continue;
    EXPECT_NE(std::find(stacking.begin(), stacking.end(), client), stacking.end()) << client;
  }
  std::vector<std::string> listed_clients;
  for (const std::string& handle : TopLevelHandles(lines)) {
    if (std::find(stacking.begin(), stacking.end(), handle) != stacking.end()) {
      listed_clients.push_back(handle);
    }
  }
  EXPECT_EQ(listed_clients, stacking);
  EXPECT_EQ(InViewOrder(before, stacking), stacking);

  // No frame: neither a child of the root that holds a client, nor a window
  // named as the manager names its frames.
  std::set<std::string> frames;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].depth != 0) continue;
    for (std::size_t j = i + 1; j < before.size() && before[j].depth > 0; ++j) {
      if (before[j].wm_state != "-") frames.insert(before[i].xid);
    }
  }
  EXPECT_GE(frames.size(), titles.size());
  for (const std::string& line : lines) {
    for (const std::string& frame : frames) EXPECT_EQ(line.find(frame), std::string::npos) << line;
    if (*m.frame_name != '\0') {
      const std::size_t text = line.find_first_not_of("*\t ");
      EXPECT_NE(line.compare(text, std::string(m.frame_name).size(), m.frame_name), 0) << line;
    }
  }
}

TEST_P(X11WindowManagerTest, ReadingTheManagerCostsNoRoundTrip) {
  const ManagerCase& m = GetParam();
  Xvfb xvfb;
  const std::string& display = xvfb.display();
  WindowManager manager(m.name, display);
  WaitForWindowManager(display, kDesktopSettlesSeconds);
  manager.StartProgram({"xterm", "-T", "counted", "-e", "cat"});
  manager.StartProgram({"xclock"});
  ASSERT_EQ(WaitForClients(display, {"counted", "xclock"}, "1").size(), 2u) << manager.Log();
  std::uint64_t round_trips = 0;
  const auto still = WhileStill(display, [&] { round_trips = WalkRoundTrips(display); });
  ASSERT_TRUE(still) << "the desktop did not hold still for a walk";
  const std::vector<ViewedWindow>& before = *still;
  ASSERT_LT(std::count_if(before.begin(), before.end(),
                          [](const ViewedWindow& w) { return w.depth == 0; }),
            256);
  EXPECT_EQ(round_trips, ExpectedRoundTrips(before));
}

INSTANTIATE_TEST_SUITE_P(Managers, X11WindowManagerTest, ::testing::ValuesIn(kManagers),
                         [](const ::testing::TestParamInfo<ManagerCase>& info) {
                           return std::string(info.param.name);
                         });

// A manager that quits leaves WM_STATE on the windows it managed; a window
// unmapped after that is hidden, whatever its WM_STATE still says, and the
// others stand by whether they are viewable.
class X11ManagerQuitTest : public ::testing::TestWithParam<const char*> {};

TEST_P(X11ManagerQuitTest, WmStateLeftBehindCountsForNothing) {
  Xvfb xvfb;
  const std::string& display = xvfb.display();
  WindowManager manager(GetParam(), display);
  WaitForWindowManager(display, kDesktopSettlesSeconds);
  manager.StartProgram({"xterm", "-T", "ghost", "-e", "cat"});
  manager.StartProgram({"xterm", "-T", "kept", "-e", "cat"});
  const std::vector<std::string> clients = WaitForClients(display, {"ghost", "kept"}, "1");
  ASSERT_EQ(clients.size(), 2u) << manager.Log();
  manager.Quit();
  // The manager has let go of the screen once no window owns WM_S0.
  std::vector<ViewedWindow> view;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(kDesktopSettlesSeconds);
  do {
    view = ViewDesktop(display, kLocale);
  } while (std::any_of(view.begin(), view.end(), [](const ViewedWindow& w) { return w.managed; }) &&
           std::chrono::steady_clock::now() < deadline);
  const RunResult unmap = RunTool({"xdotool", "windowunmap", "0x" + clients[0]}, display);
  ASSERT_EQ(unmap.exit_code, 0) << unmap.err;
  WaitForWindow(display, clients[0], "unmapped",
                [](const ViewedWindow& w) { return !w.viewable; });
  const RunResult xwininfo = RunTool({"xwininfo", "-id", "0x" + clients[0]}, display);
  EXPECT_NE(xwininfo.out.find("Map State: IsUnMapped"), std::string::npos) << xwininfo.out;

  QuorvaneRun run;
  const auto still = WhileStill(display, [&] { run = RunQuorvane(display); });
  ASSERT_TRUE(still) << "the desktop did not hold still for a run";
  const std::vector<ViewedWindow>& before = *still;
  // What the manager left behind: WM_STATE Normal on both, no manager.
  for (const std::string& client : clients) {
    const auto w = std::find_if(before.begin(), before.end(),
                                [&](const ViewedWindow& v) { return v.xid == client; });
    ASSERT_NE(w, before.end()) << client;
    EXPECT_EQ(w->wm_state, "1") << client;
    EXPECT_FALSE(w->managed) << client;
  }
  ExpectListingOf(run, before, {"*kept:" + clients[1]}, {"*ghost:" + clients[0]});
}

INSTANTIATE_TEST_SUITE_P(Managers, X11ManagerQuitTest, ::testing::Values("fvwm", "openbox"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// twm owns no WM_S0, as the managers from before ICCCM 2 (cwm and evilwm too),
// but it redirects the root: it runs, and its WM_STATE counts.
TEST(X11ManagerWithoutSelectionTest, ClientsOfAManagerThatOwnsNoWmS0AreTheTopLevelLines) {
  Xvfb xvfb;
  const std::string& display = xvfb.display();
  WindowManager manager("twm", display);
  WaitForRootRedirect(display, kDesktopSettlesSeconds);
  manager.StartProgram({"xterm", "-T", "under twm", "-e", "cat"});
  manager.StartProgram({"xclock"});
  const std::vector<std::string> clients =
      WaitForClients(display, {"under twm", "xclock"}, "1");
  ASSERT_EQ(clients.size(), 2u) << manager.Log();
  const RunResult minimize = RunTool({"xdotool", "windowminimize", "0x" + clients[0]}, display);
  ASSERT_EQ(minimize.exit_code, 0) << minimize.err;
  ASSERT_EQ(WaitForClients(display, {"under twm"}, "3").size(), 1u);

  QuorvaneRun run;
  const auto still = WhileStill(display, [&] { run = RunQuorvane(display); });
  ASSERT_TRUE(still) << "the desktop did not hold still for a run";
  for (const ViewedWindow& w : *still) EXPECT_TRUE(w.managed) << w.xid;
  // The minimized xterm, unmapped in its unmapped frame, and the xclock.
  ExpectListingOf(run, *still, {"*under twm:" + clients[0], "*xclock:" + clients[1]});
}

// twm, left to place new windows by hand, grabs the server until the user has
// placed the window: no other client gets an answer meanwhile.
TEST(X11ServerGrabTest, ManagerHoldingTheServerEndsTheRunByTheDeadline) {
  Xvfb xvfb;
  const std::string& display = xvfb.display();
  WindowManager manager("twm placing by hand", display);
  WaitForRootRedirect(display, kDesktopSettlesSeconds);
  manager.StartProgram({"xterm", "-T", "to be placed", "-e", "cat"});
  // The grab has begun once a client's request goes unanswered.
  bool grabbed = false;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(kDesktopSettlesSeconds);
  while (!grabbed && std::chrono::steady_clock::now() < deadline) {
    grabbed = RunTool({"xprop", "-root", "WM_NAME"}, display, 2).timed_out;
  }
  ASSERT_TRUE(grabbed) << "twm did not grab the server: " << manager.Log();

  const QuorvaneRun run = RunQuorvane(display);
  EXPECT_FALSE(run.process.timed_out) << "the run hung";
  EXPECT_TRUE(run.process.exited);
  EXPECT_EQ(run.process.exit_code, 1);
  EXPECT_EQ(run.process.err, Cat({"quorvane: window system error: cannot open display \"",
                                  display, "\": the server did not answer within 5 seconds\n"}));
  EXPECT_EQ(run.process.out, "");
  EXPECT_EQ(run.files, std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvane::testing
