// End-to-end under real window managers on a private Xvfb, with real programs
// (xterm, xclock, xcalc, xmessage): each program's own window, the client window
// its manager marks with WM_STATE, is a top-level line with its XID, in the
// manager's stacking order, a minimized one too, and the frames the manager puts
// around them are not listed. XIDs are checked against wmctrl and xdotool, the
// order against the manager's _NET_CLIENT_LIST_STACKING, the whole listing
// against libX11's view of the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/window_manager.h"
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
};

void PrintTo(const ManagerCase& c, std::ostream* os) { *os << c.name; }

const ManagerCase kManagers[] = {
    {"openbox", true, ""},
    {"i3", false, "[i3 con] container around "},
    {"icewm", true, "Frame"},
    {"xfwm4", true, ""},
    {"metacity", true, ""},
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
  std::vector<std::string> minimized;
  if (m.minimizes) {
    minimized = WaitForClients(display, {xterm_title}, "3");
    ASSERT_EQ(minimized.size(), 1u);
  }
  WaitForStackingToSettle(display, minimized);

  // A desktop may still be settling (a manager decorating, a program mapping a
  // late window): the run counts when the server showed the same picture before
  // and after it.
  std::vector<ViewedWindow> before;
  std::vector<ViewedWindow> after;
  QuorvaneRun run;
  for (int attempt = 0; attempt < 5; ++attempt) {
    before = ViewDesktop(display, kLocale);
    run = RunQuorvane(display);
    after = ViewDesktop(display, kLocale);
    if (before == after) break;
  }
  ASSERT_TRUE(before == after) << "the desktop did not hold still for a run";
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
  // minimized xterm included.
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    const std::vector<std::string> found = SearchByName(display, title);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(listed("*" + title + ":" + Hex8(std::stoul(found.front()))));
  }
  // And under the XID wmctrl gives with the title it shows: "0x00400016  0 host title".
  const RunResult wmctrl = RunTool({"wmctrl", "-l"}, display);
  ASSERT_EQ(wmctrl.exit_code, 0) << wmctrl.err;
  int ours = 0;
  for (const std::string& line : Lines(wmctrl.out)) {
    std::istringstream fields(line);
    std::string xid, desktop, host;
    fields >> xid >> desktop >> host;
    std::string title;
    std::getline(fields >> std::ws, title);
    if (std::find(titles.begin(), titles.end(), title) == titles.end()) continue;
    ++ours;
    EXPECT_TRUE(listed("*" + title + ":" + Hex8(std::stoul(xid, nullptr, 16)))) << line;
  }
  EXPECT_EQ(ours, static_cast<int>(titles.size())) << wmctrl.out;

  // The clients in the manager's stacking order, top first (the minimized one
  // where the server stacks it: the whole listing is compared with the server's
  // view above).
  const std::vector<std::string> stacking = ClientListStacking(display, minimized);
  for (const std::string& client : clients) {
    if (std::find(minimized.begin(), minimized.end(), client) != minimized.end()) continue;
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

INSTANTIATE_TEST_SUITE_P(Managers, X11WindowManagerTest, ::testing::ValuesIn(kManagers),
                         [](const ::testing::TestParamInfo<ManagerCase>& info) {
                           return std::string(info.param.name);
                         });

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
