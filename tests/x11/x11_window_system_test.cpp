// The X11 back end driven directly, on a private Xvfb: what it reports for each
// window, what it does with windows that vanish, and how many round trips a walk
// costs.
#include "walk/x11/x11_window_system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/utf8.h"
#include "run/fatal_error.h"
#include "support/xvfb.h"
#include "walk/x11/x11_connection.h"
#include "walk/x11/x11_group_stream.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {
namespace {

// Untitled top-level windows enough that a top-level window after them is in a
// group the stream has not begun to read while the first group is walked.
constexpr int kPastReadAhead = static_cast<int>(X11GroupStream::kWindowsHeldAhead) + 256;

WindowHandle HandleOf(const WindowTree& tree, std::size_t i) {
  return static_cast<WindowHandle>(std::stoul(tree.Handle(i), nullptr, 16));
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(text, out);
  return out;
}

std::string TextOf(WindowSystem& windows, WindowHandle window, int capacity = 200) {
  std::u16string buffer(capacity, u'?');
  const int copied = windows.GetWindowTextW(window, buffer.data(), capacity);
  return Utf8(std::u16string_view(buffer.data(), copied));
}

// A second client that changes the desktop under the back end's feet.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) throw std::runtime_error("cannot connect");
  }
  ~OtherClient() { xcb_disconnect(c_); }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  void Destroy(xcb_window_t window) {
    xcb_destroy_window(c_, window);
    Sync();
  }
  void Rename(xcb_window_t window, const std::string& utf8) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_NAME"),
                        Atom("UTF8_STRING"), 8, static_cast<uint32_t>(utf8.size()), utf8.data());
    Sync();
  }

 private:
  xcb_atom_t Atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_;
};

class X11WindowSystemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = std::make_unique<Xvfb>(); }
  static void TearDownTestSuite() { xvfb_.reset(); }
  static const std::string& display() { return xvfb_->display(); }

  static std::unique_ptr<Xvfb> xvfb_;
};

std::unique_ptr<Xvfb> X11WindowSystemTest::xvfb_;

// Everything one visit learns about a window.
struct Visit {
  WindowHandle window;
  std::string text;
  bool visible;
  bool has_child;
  bool operator==(const Visit&) const = default;
};

void PrintTo(const Visit& v, std::ostream* os) {
  *os << "{" << v.window << ", \"" << v.text << "\", " << v.visible << ", " << v.has_child << "}";
}

struct Recorder {
  explicit Recorder(WindowSystem& system) : windows(&system) {}
  WindowSystem* windows;
  std::vector<Visit> visits;
  std::size_t throw_at = SIZE_MAX;  // the visit (0-based) that throws
  std::size_t stop_at = SIZE_MAX;   // the visit (0-based) that says stop
};

std::int32_t Record(WindowHandle window, std::intptr_t value) {
  auto* recorder = reinterpret_cast<Recorder*>(value);
  WindowSystem& windows = *recorder->windows;
  recorder->visits.push_back({window, TextOf(windows, window), windows.IsWindowVisible(window),
                              windows.HasChildWindow(window)});
  if (recorder->visits.size() - 1 == recorder->throw_at)
    throw std::logic_error("from the callback");
  return recorder->visits.size() - 1 == recorder->stop_at ? 0 : -1;
}

std::vector<Visit> Children(WindowSystem& windows, WindowHandle parent) {
  Recorder recorder(windows);
  windows.EnumChildWindows(parent, Record, reinterpret_cast<std::intptr_t>(&recorder));
  return recorder.visits;
}

TEST_F(X11WindowSystemTest, ReportsChildrenTextsAndViewabilityOfEachWindow) {
  WindowTree tree(display(),
                  "window net_wm_name=top\n"
                  "  window net_wm_name=a\n"
                  "    window unmapped wm_name=a1\n"
                  "      window wm_name=a1x\n"
                  "    window\n"
                  "  window unmapped net_wm_name=b\n"
                  "    window wm_name=b1\n"
                  "window unmapped net_wm_name=hidden\n"
                  "  window net_wm_name=h1\n"
                  // A NUL-separated list longer than the first read of a name.
                  "window unmapped net_wm_name=\"ab\\x00\"*300\n");
  X11WindowSystem windows(display());
  Recorder top_levels(windows);
  windows.EnumWindows(Record, reinterpret_cast<std::intptr_t>(&top_levels));
  EXPECT_EQ(top_levels.visits, (std::vector<Visit>{{HandleOf(tree, 0), "top", true, true},
                                                   {HandleOf(tree, 7), "hidden", false, true},
                                                   {HandleOf(tree, 9), "ab", false, false}}));
  // Every descendant once, parent first, with what the walk asks of it.
  EXPECT_EQ(Children(windows, HandleOf(tree, 0)),
            (std::vector<Visit>{{HandleOf(tree, 1), "a", true, true},
                                {HandleOf(tree, 2), "a1", false, true},
                                {HandleOf(tree, 3), "a1x", false, false},
                                {HandleOf(tree, 4), "", true, false},
                                {HandleOf(tree, 5), "b", false, true},
                                {HandleOf(tree, 6), "b1", false, false}}));
  EXPECT_EQ(Children(windows, HandleOf(tree, 7)),
            (std::vector<Visit>{{HandleOf(tree, 8), "h1", false, false}}));
  EXPECT_EQ(Children(windows, HandleOf(tree, 3)), std::vector<Visit>{});
}

// What a window manager makes of a desktop: frames holding the programs' windows
// (which carry WM_STATE) beside decorations of their own, and windows it leaves
// alone; the manager runs (owns WM_S0) meanwhile.
const char kManagedDesktop[] =
    "manager\n"
    "window\n"                                                          // 0 a frame
    "  window wm_name=title-bar\n"                                      // 1
    "    window wm_name=close-button\n"                                 // 2
    "  window wm_state=normal net_wm_name=first\n"                      // 3 a client
    "    window net_wm_name=inner\n"                                    // 4
    "      window wm_state=normal net_wm_name=nested\n"                 // 5 below a client
    "  window\n"                                                        // 6
    "    window unmapped wm_state=iconic net_wm_name=second\n"          // 7 minimized
    "      window net_wm_name=shown-in-minimized\n"                     // 8
    "      window unmapped net_wm_name=hidden-child\n"                  // 9
    "        window net_wm_name=under-hidden\n"                         // 10
    "window wm_name=menu\n"                                             // 11 no client
    "  window net_wm_name=menu-item\n"                                  // 12
    "window unmapped\n"                                                 // 13 a frame
    "  window wm_state=withdrawn net_wm_name=withdrawn\n"               // 14
    "    window net_wm_name=withdrawn-child\n"                          // 15
    "window wm_state=normal net_wm_name=unframed\n";                    // 16

TEST_F(X11WindowSystemTest, ClientWindowsStandForTheFramesThatHoldThem) {
  WindowTree tree(display(), kManagedDesktop);
  X11WindowSystem windows(display());
  Recorder top_levels(windows);
  windows.EnumWindows(Record, reinterpret_cast<std::intptr_t>(&top_levels));
  // Both clients of the first frame, top first, and none of its own windows; the
  // minimized client is visible, the withdrawn one not.
  EXPECT_EQ(top_levels.visits, (std::vector<Visit>{{HandleOf(tree, 3), "first", true, true},
                                                   {HandleOf(tree, 7), "second", true, true},
                                                   {HandleOf(tree, 11), "menu", true, true},
                                                   {HandleOf(tree, 14), "withdrawn", false, true},
                                                   {HandleOf(tree, 16), "unframed", true, false}}));
  // A client's descendants are its own subtree; visible when mapped up to a
  // visible client, whatever the client's own map state.
  EXPECT_EQ(Children(windows, HandleOf(tree, 3)),
            (std::vector<Visit>{{HandleOf(tree, 4), "inner", true, true},
                                {HandleOf(tree, 5), "nested", true, false}}));
  EXPECT_EQ(Children(windows, HandleOf(tree, 7)),
            (std::vector<Visit>{{HandleOf(tree, 8), "shown-in-minimized", true, false},
                                {HandleOf(tree, 9), "hidden-child", false, true},
                                {HandleOf(tree, 10), "under-hidden", false, false}}));
  EXPECT_EQ(Children(windows, HandleOf(tree, 14)),
            (std::vector<Visit>{{HandleOf(tree, 15), "withdrawn-child", false, false}}));
  EXPECT_EQ(Children(windows, HandleOf(tree, 11)),
            (std::vector<Visit>{{HandleOf(tree, 12), "menu-item", true, false}}));
  // Asked outside any enumeration, a client is visible by its state alone.
  for (const auto& [index, visible] :
       std::vector<std::pair<std::size_t, bool>>{{3, true}, {7, true}, {14, false}, {16, true}}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(windows.IsWindowVisible(HandleOf(tree, index)), visible);
  }
}

TEST_F(X11WindowSystemTest, WhatAManagerLeavesOutOrBehindIsNotShown) {
  const struct {
    const char* name;
    std::string description;
    // The top-level windows visited, by their index in the description, and
    // whether each is visible.
    std::vector<std::pair<std::size_t, bool>> top_levels;
  } cases[] = {
      {"any state but withdrawn is shown: ctwm's InactiveState on another workspace",
       "manager\n"
       "window unmapped\n"
       "  window unmapped wm_state=inactive net_wm_name=elsewhere\n"
       "window\n"
       "  window wm_state=withdrawn net_wm_name=withdrawn\n",
       {{1, true}, {3, false}}},
      {"an InputOnly window is never visible, mapped or a shown client",
       "manager\n"
       "window input_only wm_name=\"guard window\"\n"
       "window input_only\n"
       "  window input_only wm_state=normal net_wm_name=input-client\n"
       "window net_wm_name=drawn\n",
       {{0, false}, {2, false}, {3, true}}},
      {"the manager's check window is left out, its other windows stay",
       "manager\n"
       "window check wm_name=Manager\n"
       "window wm_name=panel\n"
       "window\n"
       "  window wm_state=normal net_wm_name=client\n",
       {{1, true}, {3, true}}},
      {"the check window counts without WM_S0 too, when it names itself",
       "window unmapped check wm_name=Manager\n"
       "window wm_name=other\n",
       {{1, true}}},
      {"no manager runs: WM_STATE left behind counts for nothing, viewable decides",
       "window unmapped wm_state=normal net_wm_name=ghost\n"
       "window wm_state=withdrawn net_wm_name=kept\n"
       "window wm_name=frame\n"
       "  window wm_state=normal net_wm_name=inside\n",
       {{0, false}, {1, true}, {2, true}}},
      {"a manager runs: the same windows are clients",
       "manager\n"
       "window unmapped wm_state=normal net_wm_name=ghost\n"
       "window wm_state=withdrawn net_wm_name=kept\n"
       "window wm_name=frame\n"
       "  window wm_state=normal net_wm_name=inside\n",
       {{0, true}, {1, false}, {3, true}}},
      {"a named frame's clients, whose names are asked for at once with their state",
       "manager\n"
       "window wm_name=frame\n"
       "  window input_only wm_state=normal net_wm_name=input-client\n"
       "window wm_name=frame\n"
       "  window unmapped wm_state=iconic net_wm_name=minimized\n",
       {{1, false}, {3, true}}},
      {"a manager that owns no WM_S0 but redirects the root, as twm: the same",
       "redirecting manager\n"
       "window unmapped wm_state=normal net_wm_name=ghost\n"
       "window wm_state=withdrawn net_wm_name=kept\n"
       "window wm_name=frame\n"
       "  window wm_state=normal net_wm_name=inside\n",
       {{0, true}, {1, false}, {3, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowTree tree(display(), c.description);
    // The top-level windows answer the same whether descendants will be asked
    // too or not: then a client's attributes come with its names.
    for (const bool of_descendants : {true, false}) {
      SCOPED_TRACE(of_descendants ? "descendants asked too" : "top-level windows asked alone");
      X11WindowSystem windows(display());
      windows.PlanVisibilityQuestions(of_descendants);
      Recorder top_levels(windows);
      windows.EnumWindows(Record, reinterpret_cast<std::intptr_t>(&top_levels));
      std::vector<std::pair<WindowHandle, bool>> visited, expected;
      for (const Visit& visit : top_levels.visits) {
        visited.emplace_back(visit.window, visit.visible);
      }
      for (const auto& [index, visible] : c.top_levels) {
        expected.emplace_back(HandleOf(tree, index), visible);
      }
      EXPECT_EQ(visited, expected);
      // Asked outside any enumeration, the same answers.
      X11WindowSystem fresh(display());
      fresh.PlanVisibilityQuestions(of_descendants);
      for (const auto& [window, visible] : expected) {
        EXPECT_EQ(fresh.IsWindowVisible(window), visible) << window;
      }
    }
  }
}

TEST(X11TwoScreenTest, WmStateCountsOnlyOnTheScreenWhereAManagerRuns) {
  // The same windows on both screens of one display, a manager running on one.
  const char kDesktop[] =
      "window unmapped wm_state=normal net_wm_name=left-behind\n"
      "window wm_name=frame\n"
      "  window wm_state=normal net_wm_name=inside\n";
  for (int managed_screen : {0, 1}) {
    SCOPED_TRACE("a manager on screen " + std::to_string(managed_screen));
    Xvfb xvfb(false, 2);
    std::vector<std::unique_ptr<WindowTree>> screens;
    for (int screen : {0, 1}) {
      screens.push_back(std::make_unique<WindowTree>(
          xvfb.display() + "." + std::to_string(screen),
          std::string(screen == managed_screen ? "manager\n" : "") + kDesktop));
    }
    X11WindowSystem windows(xvfb.display());
    Recorder top_levels(windows);
    windows.EnumWindows(Record, reinterpret_cast<std::intptr_t>(&top_levels));
    std::vector<Visit> expected;
    for (int screen : {0, 1}) {
      const WindowTree& tree = *screens[screen];
      if (screen == managed_screen) {
        // Clients, shown by their state, the frame standing for its client.
        expected.push_back({HandleOf(tree, 0), "left-behind", true, false});
        expected.push_back({HandleOf(tree, 2), "inside", true, false});
      } else {
        // By whether they are viewable, the frame standing for itself.
        expected.push_back({HandleOf(tree, 0), "left-behind", false, false});
        expected.push_back({HandleOf(tree, 1), "frame", true, true});
      }
    }
    EXPECT_EQ(top_levels.visits, expected);
  }
}

// Destroys one window when the first top-level window is visited, and records
// every top-level window visited.
struct DestroyingDesktop {
  X11WindowSystem* windows;
  OtherClient* other;
  WindowHandle doomed;
  std::vector<Visit> visits;
};

std::int32_t DestroyThenRecord(WindowHandle window, std::intptr_t value) {
  auto* desktop = reinterpret_cast<DestroyingDesktop*>(value);
  if (desktop->visits.empty()) desktop->other->Destroy(desktop->doomed);
  WindowSystem& windows = *desktop->windows;
  desktop->visits.push_back({window, TextOf(windows, window), windows.IsWindowVisible(window),
                             windows.HasChildWindow(window)});
  return -1;
}

TEST_F(X11WindowSystemTest, ClientDestroyedDuringTheRunIsNoError) {
  // Destroyed while the first top-level window is visited: a client of a frame
  // in the same group of 256 was read already and is listed as it was; one in a
  // group past those read ahead is gone, and its frame stands for the client left
  // in it, or for itself when none is. (One in a group read ahead may be either:
  // its requests are on their way, answered before or after the change.)
  struct Case {
    const char* name;
    int windows_before;  // untitled children of the root before the frame
    bool other_client;   // the frame holds a second client below the doomed one
    std::vector<Visit> (*expected)(const WindowTree&, std::size_t frame);
  };
  const Case cases[] = {
      {"in the same group", 1, true,
       [](const WindowTree& tree, std::size_t frame) {
         return std::vector<Visit>{{HandleOf(tree, frame + 1), "doomed", true, true},
                                   {HandleOf(tree, frame + 3), "kept", true, false}};
       }},
      {"past the groups read ahead, beside another client", kPastReadAhead, true,
       [](const WindowTree& tree, std::size_t frame) {
         return std::vector<Visit>{{HandleOf(tree, frame + 3), "kept", true, false}};
       }},
      {"past the groups read ahead, alone in its frame", kPastReadAhead, false,
       [](const WindowTree& tree, std::size_t frame) {
         return std::vector<Visit>{{HandleOf(tree, frame), "", true, false}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string description = "manager\nwindow net_wm_name=first\n";
    for (int i = 0; i < c.windows_before; ++i) description += "window\n";
    description +=
        "window\n"
        "  window wm_state=normal net_wm_name=doomed\n"
        "    window net_wm_name=doomed-child\n";
    if (c.other_client) description += "  window wm_state=normal net_wm_name=kept\n";
    WindowTree tree(display(), description);
    X11WindowSystem windows(display());
    OtherClient other(display());
    const std::size_t frame = static_cast<std::size_t>(c.windows_before) + 1;
    DestroyingDesktop desktop{&windows, &other, HandleOf(tree, frame + 1), {}};
    windows.EnumWindows(DestroyThenRecord, reinterpret_cast<std::intptr_t>(&desktop));
    ASSERT_EQ(desktop.visits.size(), frame + c.expected(tree, frame).size());
    EXPECT_EQ(std::vector<Visit>(desktop.visits.begin() + frame, desktop.visits.end()),
              c.expected(tree, frame));
  }
}

TEST_F(X11WindowSystemTest, TextCallCopiesAtMostCapacityLessOneCodeUnits) {
  // 600 euro signs are 1800 bytes of UTF-8, more than the first fetch of a name
  // brings; 1000 Latin-1 bytes likewise.
  WindowTree tree(display(),
                  "window net_wm_name=\"\\xe2\\x82\\xac\"*600\n"
                  "window wm_name=\"\\xe9\"*1000\n");
  X11WindowSystem windows(display());
  const struct {
    WindowHandle window;
    char16_t character;
    int length;
  } names[] = {{HandleOf(tree, 0), u'\u20AC', 600}, {HandleOf(tree, 1), u'\u00E9', 1000}};
  for (const auto& name : names) {
    for (int capacity : {1, 2, 100, 200, 256, 257, 258, 600, 601, 1001, 5000}) {
      SCOPED_TRACE("capacity " + std::to_string(capacity) + " of a name of " +
                   std::to_string(name.length));
      std::u16string buffer(capacity + 1, u'?');
      const int copied = windows.GetWindowTextW(name.window, buffer.data(), capacity);
      ASSERT_EQ(copied, std::min(capacity - 1, name.length));
      EXPECT_EQ(buffer.substr(0, copied), std::u16string(copied, name.character));
      EXPECT_EQ(buffer[copied], u'\0');
      EXPECT_EQ(buffer[capacity], u'?');  // nothing written past the capacity
    }
  }
  char16_t untouched = u'?';
  EXPECT_EQ(windows.GetWindowTextW(HandleOf(tree, 0), &untouched, 0), 0);
  EXPECT_EQ(untouched, u'?');
}

TEST_F(X11WindowSystemTest, WindowThatIsGoneHasNoTextNoVisibilityNoChildren) {
  WindowTree tree(display(), "window net_wm_name=doomed\n  window net_wm_name=child\n");
  const WindowHandle doomed = HandleOf(tree, 0);
  OtherClient(display()).Destroy(doomed);
  X11WindowSystem windows(display());
  for (WindowHandle window :
       {doomed, HandleOf(tree, 1), WindowHandle{0}, WindowHandle{0x1FFFFFF0}}) {
    SCOPED_TRACE(window);
    EXPECT_EQ(TextOf(windows, window), "");
    EXPECT_FALSE(windows.IsWindowVisible(window));
    EXPECT_FALSE(windows.HasChildWindow(window));
    EXPECT_EQ(Children(windows, window), std::vector<Visit>{});
  }
}

// Destroys and renames windows below the last top-level window while the first
// one is visited.
struct ChangingDesktop {
  X11WindowSystem* windows;
  OtherClient* other;
  const WindowTree* tree;
  std::size_t first_changed;  // index in the tree of the window to destroy
  std::vector<std::vector<Visit>> walks;
};

std::int32_t ChangeThenWalk(WindowHandle window, std::intptr_t value) {
  auto* desktop = reinterpret_cast<ChangingDesktop*>(value);
  if (desktop->walks.empty()) {
    desktop->other->Destroy(HandleOf(*desktop->tree, desktop->first_changed));
    desktop->other->Rename(HandleOf(*desktop->tree, desktop->first_changed + 2), "fresh");
  }
  desktop->walks.push_back(Children(*desktop->windows, window));
  return -1;
}

TEST_F(X11WindowSystemTest, WindowsChangedBeforeTheirGroupIsFetchedShowTheChange) {
  // Top-level windows are read with their subtrees 256 at a time, as far ahead
  // of the walk as the stream holds: a change made during the first walk below
  // a top-level window past those shows, one below the 2nd is read as it was
  // when its group was read.
  struct Case {
    const char* name;
    int top_levels_before;  // untitled top-level windows before the changed one
    std::vector<Visit> (*expected)(const WindowTree&, std::size_t);
  };
  const Case cases[] = {
      {"past the groups read ahead", kPastReadAhead,
       [](const WindowTree& tree, std::size_t at) {
         return std::vector<Visit>{{HandleOf(tree, at + 2), "fresh", true, false},
                                   {HandleOf(tree, at + 3), "kept", true, false}};
       }},
      {"in the same group", 1,
       [](const WindowTree& tree, std::size_t at) {
         return std::vector<Visit>{{HandleOf(tree, at), "doomed", true, true},
                                   {HandleOf(tree, at + 1), "doomed-child", true, false},
                                   {HandleOf(tree, at + 2), "renamed", true, false},
                                   {HandleOf(tree, at + 3), "kept", true, false}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string description;
    for (int i = 0; i < c.top_levels_before; ++i) description += "window\n";
    description +=
        "window net_wm_name=changed\n"
        "  window net_wm_name=doomed\n"
        "    window net_wm_name=doomed-child\n"
        "  window net_wm_name=renamed\n"
        "  window net_wm_name=kept\n";
    WindowTree tree(display(), description);
    X11WindowSystem windows(display());
    OtherClient other(display());
    const std::size_t doomed = static_cast<std::size_t>(c.top_levels_before) + 1;
    ChangingDesktop desktop{&windows, &other, &tree, doomed, {}};
    windows.EnumWindows(ChangeThenWalk, reinterpret_cast<std::intptr_t>(&desktop));
    ASSERT_EQ(desktop.walks.size(), static_cast<std::size_t>(c.top_levels_before) + 1);
    EXPECT_EQ(desktop.walks.back(), c.expected(tree, doomed));
  }
}

TEST_F(X11WindowSystemTest, CallbackCanStopOrThrowAndTheBackEndGoesOn) {
  WindowTree tree(display(),
                  "window net_wm_name=top\n"
                  "  window net_wm_name=c1\n"
                  "    window net_wm_name=c1a\n"
                  "  window net_wm_name=c2\n"
                  "  window net_wm_name=c3\n"
                  "window net_wm_name=second\n");
  X11WindowSystem windows(display());
  const WindowHandle top = HandleOf(tree, 0);
  const std::size_t kAll = 4;
  for (bool outside_enum_windows : {true, false}) {
    SCOPED_TRACE(outside_enum_windows ? "on its own" : "inside EnumWindows");
    Recorder stopping(windows);
    stopping.stop_at = 1;
    Recorder throwing(windows);
    throwing.throw_at = 2;
    auto enumerate = [&](Recorder& recorder) {
      windows.EnumChildWindows(top, Record, reinterpret_cast<std::intptr_t>(&recorder));
    };
    if (outside_enum_windows) {
      enumerate(stopping);
      EXPECT_THROW(enumerate(throwing), std::logic_error);
    } else {
      struct Both {
        std::function<void()> run;
      } both{[&] {
        enumerate(stopping);
        EXPECT_THROW(enumerate(throwing), std::logic_error);
      }};
      windows.EnumWindows(
          [](WindowHandle, std::intptr_t value) -> std::int32_t {
            reinterpret_cast<Both*>(value)->run();
            return 0;  // only the first top-level window
          },
          reinterpret_cast<std::intptr_t>(&both));
    }
    EXPECT_EQ(stopping.visits.size(), 2u);
    EXPECT_EQ(throwing.visits.size(), 3u);
    EXPECT_EQ(Children(windows, top).size(), kAll);
  }
  // An exception out of a top-level visit leaves EnumWindows, which works again.
  Recorder throwing(windows);
  throwing.throw_at = 0;
  EXPECT_THROW(windows.EnumWindows(Record, reinterpret_cast<std::intptr_t>(&throwing)),
               std::logic_error);
  Recorder all(windows);
  windows.EnumWindows(Record, reinterpret_cast<std::intptr_t>(&all));
  EXPECT_EQ(all.visits.size(), 2u);
}

// Stops the server during the walk of the only top-level window and discards
// the error of a request made there, as the walk discards the errors of its
// descendant walks. The request is for more of a long name than was fetched with
// the window, which only the server can answer.
struct FreezingDesktop {
  X11WindowSystem* windows;
  int server_pid;
  WindowHandle long_named;
  std::string discarded;
  // Each later call: what it threw ("" for nothing) and how long it took.
  struct LaterCall {
    LaterCall(const char* name, std::function<void()> call) : name(name), call(std::move(call)) {}
    const char* name;
    std::function<void()> call;
    std::string error;
    double seconds = 0;
  };
  std::vector<LaterCall> later_calls;
};

std::int32_t FreezeThenWalk(WindowHandle window, std::intptr_t value) {
  auto* desktop = reinterpret_cast<FreezingDesktop*>(value);
  WindowSystem& windows = *desktop->windows;
  kill(desktop->server_pid, SIGSTOP);
  try {
    TextOf(windows, desktop->long_named, 3000);
  } catch (const WindowSystemError& error) {
    desktop->discarded = error.what();
  }
  // Calls answered from what the back end holds, and calls only the server can
  // answer: a window it does not hold, more of a long name.
  const WindowHandle not_held = 0x1FFFFFF0;
  desktop->later_calls = {
      {"visibility of a window held", [&] { windows.IsWindowVisible(window); }},
      {"children of a window held", [&] { windows.HasChildWindow(window); }},
      {"text of a window held", [&] { TextOf(windows, window); }},
      {"visibility of a window not held", [&] { windows.IsWindowVisible(not_held); }},
      {"children of a window not held", [&] { windows.HasChildWindow(not_held); }},
      {"more of a long name", [&] { TextOf(windows, desktop->long_named, 3000); }},
      {"descendants of a window not held",
       [&] {
         windows.EnumChildWindows(
             not_held, [](WindowHandle, std::intptr_t) -> std::int32_t { return 1; }, 0);
       }},
  };
  for (auto& later : desktop->later_calls) {
    const auto start = std::chrono::steady_clock::now();
    try {
      later.call();
    } catch (const WindowSystemError& error) {
      later.error = error.what();
    }
    later.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return -1;
}

TEST(X11FrozenServerTest, RequestsTheStoppedServerDoesNotReadEndAtTheDeadline) {
  // More requests than the sockets between us and the server hold: once the
  // server stops reading, the flush can only end by the deadline.
  Xvfb xvfb;
  X11Connection connection(xvfb.display());
  kill(xvfb.pid(), SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  try {
    const X11Connection::AnswerDue answer_due(connection);
    // libxcb writes as its buffer fills: the first writes that find the sockets
    // full wait here already.
    for (int i = 0; i < 1'000'000; ++i) xcb_get_input_focus(connection.get());
    connection.Flush();
  } catch (const WindowSystemError& failure) {
    error = failure.what();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kill(xvfb.pid(), SIGCONT);
  EXPECT_EQ(error, Cat({"the X server of display \"", xvfb.display(),
                        "\" stopped answering (nothing for 5 seconds)"}));
  EXPECT_LT(seconds, 12);
}

TEST(X11FrozenServerTest, FailureInADiscardedWalkStillEndsTheEnumeration) {
  Xvfb xvfb;
  WindowTree tree(xvfb.display(), "window net_wm_name=top\n  window net_wm_name=\"n\"*2000\n");
  X11WindowSystem windows(xvfb.display());
  FreezingDesktop desktop{&windows, xvfb.pid(), HandleOf(tree, 1), "", {}};
  EXPECT_THROW(windows.EnumWindows(FreezeThenWalk, reinterpret_cast<std::intptr_t>(&desktop)),
               WindowSystemError);
  kill(xvfb.pid(), SIGCONT);
  const std::string stopped = Cat({"the X server of display \"", xvfb.display(),
                                   "\" stopped answering (nothing for 5 seconds)"});
  EXPECT_EQ(desktop.discarded, stopped);
  // Once failed, every call fails with the same error at once, without waiting
  // out the deadline again.
  ASSERT_EQ(desktop.later_calls.size(), 7u);
  for (const auto& later : desktop.later_calls) {
    SCOPED_TRACE(later.name);
    EXPECT_EQ(later.error, stopped);
    EXPECT_LT(later.seconds, 1.0);
  }
  EXPECT_THROW(windows.GetWindowTextW(HandleOf(tree, 0), nullptr, 0), WindowSystemError);
}

// The walk's own pattern of calls: every descendant read and tested for
// children, and a nested enumeration below each one that has any.
struct WalkLike {
  WindowSystem* windows;
  int visits = 0;
};

std::int32_t WalkDescendant(WindowHandle window, std::intptr_t value) {
  auto* walk = reinterpret_cast<WalkLike*>(value);
  char16_t buffer[200];
  walk->windows->IsWindowVisible(window);
  walk->windows->GetWindowTextW(window, buffer, 200);
  ++walk->visits;
  if (walk->windows->HasChildWindow(window)) {
    walk->windows->EnumChildWindows(window, WalkDescendant, value);
  }
  return -1;
}

std::int32_t WalkTopLevel(WindowHandle window, std::intptr_t value) {
  auto* walk = reinterpret_cast<WalkLike*>(value);
  char16_t buffer[100];
  walk->windows->GetWindowTextW(window, buffer, 100);
  walk->windows->IsWindowVisible(window);
  ++walk->visits;
  walk->windows->EnumChildWindows(window, WalkDescendant, value);
  return -1;
}

// A full binary tree of the given depth below one node, in x11_tree's format.
std::string BinaryTree(int depth, int indent = 2) {
  if (depth == 0) return "";
  const std::string line = std::string(indent, ' ') + "window net_wm_name=n\n";
  return line + BinaryTree(depth - 1, indent + 2) + line + BinaryTree(depth - 1, indent + 2);
}

std::string Chain(int depth, const std::string& name = "n") {
  std::string chain;
  for (int level = 1; level <= depth; ++level) {
    chain += std::string(2 * level, ' ') + "window net_wm_name=" + name + "\n";
  }
  return chain;
}

std::string Wide(int top_levels, int children) {
  std::string wide;
  for (int i = 0; i < top_levels; ++i) {
    wide += "window net_wm_name=top\n";
    for (int j = 0; j < children; ++j) wide += "  window net_wm_name=child\n";
  }
  return wide;
}

// Frames as a running window manager makes them, each holding a title bar and a
// client.
std::string Framed(int frames, int children) {
  std::string framed = "manager\n";
  for (int i = 0; i < frames; ++i) {
    framed += "window\n  window wm_name=title\n  window wm_state=normal net_wm_name=client\n";
    for (int j = 0; j < children; ++j) framed += "    window net_wm_name=child\n";
  }
  return framed;
}

TEST_F(X11WindowSystemTest, RoundTripsOfAWalkGrowWithDepthNotWithVisits) {
  const struct {
    const char* name;
    std::string description;
    int visits;        // what the walk's pattern makes of the tree
    int round_trips;   // the list of top-level windows: 1; then a round trip per
                       // level, however wide and however many groups of 256
                       // top-level windows, the top-level windows' own level
                       // included: the names come with the rest, asked for at
                       // once of a named window's children and, with no
                       // manager, of the root's
  } cases[] = {
      {"chain of 8 below one top-level window", "window net_wm_name=t\n" + Chain(8),
       1 + 255, 2 + 8},
      {"chain of 14", "window net_wm_name=t\n" + Chain(14), 1 + 16383, 2 + 14},
      // A NUL ends a name: one read past the first NUL is the whole name, however
      // long the property, and no later call reads it again.
      {"chain of 14 named by NUL-separated lists longer than the first read",
       "window net_wm_name=t\n" + Chain(14, "\"ok\\x00\"*300"), 1 + 16383, 2 + 14},
      {"binary tree of depth 6", "window net_wm_name=t\n" + BinaryTree(6),
       // 2^k windows at level k, each visited 2^(k-1) times.
       1 + 2 * 1 + 4 * 2 + 8 * 4 + 16 * 8 + 32 * 16 + 64 * 32, 2 + 6},
      {"200 children", Wide(1, 200), 1 + 200, 2 + 1},
      {"1,500 children, three pieces of requests", Wide(1, 1500), 1 + 1500, 2 + 1},
      {"20 top-level windows of 10 children", Wide(20, 10), 20 * 11, 2 + 1},
      // Groups after the first are read while those before them are walked.
      {"300 top-level windows of 2 children", Wide(300, 2), 300 * 3, 1 + 2},
      {"4,000 top-level windows of 2 children, more than are read ahead", Wide(4000, 2),
       4000 * 3, 1 + 2},
      {"100 top-level windows of 6 children", Wide(100, 6), 100 * 7, 1 + 1 + 1},
      // WM_STATE is read with a window's name, for a frame's children in the
      // step that goes out with the next level's requests: a client is found in
      // its frame at no cost of its own.
      {"200 frames, each with a title bar and a client of 2 children", Framed(200, 2),
       200 * 3, 1 + 3},
      {"300 frames, each with a title bar and a client of 2 children", Framed(300, 2),
       300 * 3, 1 + 3},
      {"3,000 frames, each with a title bar and a client of 2 children", Framed(3000, 2),
       3000 * 3, 1 + 3},
      // 1,000 bytes of designations (ESC $ ( B) that decode to nothing, then the
      // text: the first read (769 bytes) holds none of it, and the next read,
      // twice as long, all of it.
      {"a compound-text name that opens past the first read",
       "window wm_name:COMPOUND_TEXT=\"\\x1b$(B\"*250\"\\x1b(BTitle\"\n", 1, 2 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowTree tree(display(), c.description);
    X11WindowSystem windows(display());
    WalkLike walk{&windows, 0};
    const std::uint64_t before = windows.round_trips();
    windows.EnumWindows(WalkTopLevel, reinterpret_cast<std::intptr_t>(&walk));
    EXPECT_EQ(walk.visits, c.visits);
    EXPECT_EQ(windows.round_trips() - before, static_cast<std::uint64_t>(c.round_trips));
  }
}

TEST_F(X11WindowSystemTest, ConnectionCountsAWaitOutsideABatchAndABatchAsOneRoundTrip) {
  X11Connection connection(display());
  const std::uint64_t before = connection.round_trips();
  // Requests waited for one at a time, outside a batch.
  for (int i = 0; i < 3; ++i) {
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection.get());
    connection.Flush();
    EXPECT_NE(connection.Wait<xcb_get_input_focus_reply_t>(cookie), nullptr);
  }
  EXPECT_EQ(connection.round_trips() - before, 3u);
  // One batch of 32 KiB of requests, more than libxcb sends in one write.
  connection.BeginBatch();
  std::vector<unsigned int> sequences;
  for (int i = 0; i < 8000; ++i) {
    sequences.push_back(xcb_get_input_focus(connection.get()).sequence);
  }
  connection.Flush();
  for (unsigned int sequence : sequences) EXPECT_NE(connection.WaitForReply(sequence), nullptr);
  connection.EndBatch();
  EXPECT_EQ(connection.round_trips() - before, 4u);
}

}  // namespace
}  // namespace quorvane::testing
