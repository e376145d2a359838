// End to end on a real headless KWin 5.27 with real programs: quorvane, installed
// with its desktop entry, lists every window KWin manages (Wayland and X11
// alike) top of KWin's stacking order first, as KWin's own scripting answers;
// the build-tree binary, which no entry names, falls back to the X11 view with
// a notice whose advice works; a frozen KWin ends the run within the deadline.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kde/kwin_desktop.h"
#include "kde/kwin_scripting.h"
#include "support/listing_checks.h"
#include "walk/wayland/toplevel_handles.h"

namespace quorvane::testing {
namespace {

std::string InstalledQuorvane() { return InstalledPrefix() + "/bin/quorvane"; }

std::string Line(const std::string& title, const std::string& uuid) {
  char handle[9];
  std::snprintf(handle, sizeof handle, "%08X", IdentifierHash(uuid));
  return "*" + title + ":" + handle + "\r\n";
}

void ExpectListing(const QuorvaneRun& run, const std::string& lines) {
  ExpectCleanListing(run.process, run.report, lines);
}

std::string Captions(const std::vector<KWinWindow>& windows) {
  std::string captions;
  for (const KWinWindow& window : windows) captions += " \"" + window.caption + "\"";
  return captions;
}

// A QML window titled title, for qmlscene, in directory.
std::string QmlWindow(const std::string& directory, const std::string& title) {
  const std::string path = directory + "/window.qml";
  std::ofstream(path) << "import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                         "Window { visible: true; width: 240; height: 120; title: \""
                      << title << "\" }\n";
  return path;
}

TEST(KWinListingTest, EveryProgramsWindowTopOfKWinsStackingFirst) {
  KWinDesktop kwin(InstalledPrefix() + "/share");
  const bool plasma6 = kwin.major_version() >= 6;
  // What each program is titled, and the line's text: 150 UTF-16 units are cut
  // to 99, here in the middle of an emoji's surrogate pair.
  const std::string long_title = std::string(98, 'L') + "\xF0\x9F\x98\x80" + std::string(50, 'x');
  struct Program {
    std::string title;
    std::string listed;
  };
  std::vector<Program> programs = {
      {"Grüße aus Köln — wayland", "Grüße aus Köln — wayland"},
      {long_title, std::string(98, 'L') + "\xEF\xBF\xBD"},
      {"Zenity ✓ \xF0\x9F\x8E\x89 dialog", "Zenity ✓ \xF0\x9F\x8E\x89 dialog"},
      {"Qt Quick Ωμέγα", "Qt Quick Ωμέγα"},
      {"xterm Ærøskøbing", "xterm Ærøskøbing"},
      {"xclock", "xclock"},
  };
  WaylandWindowsOnKWin wayland(kwin, {programs[0].title, programs[1].title});
  DesktopProgram zenity(kwin, {"zenity", "--info", "--title", programs[2].title, "--text", "a"},
                        {"GDK_BACKEND=wayland"});
  // Qt 5's viewer beside KWin 5, Qt 6's beside Plasma 6.
  DesktopProgram qml(kwin, {plasma6 ? "qml6" : "qmlscene",
                            QmlWindow(kwin.directory(), programs[3].title)},
                     {"QT_QPA_PLATFORM=wayland"});
  DesktopProgram xterm(kwin, {"xterm", "-u8", "-T", programs[4].title},
                       {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  DesktopProgram xclock(kwin, {"xclock", "-title", programs[5].title});
  // Plasma 6's own editor, which titles its window after the file it shows.
  std::unique_ptr<DesktopProgram> kwrite;
  if (plasma6) {
    const std::string file = kwin.directory() + "/Grüße.txt";
    std::ofstream(file) << "Grüße\n";
    programs.push_back({"Grüße.txt — KWrite", "Grüße.txt — KWrite"});
    kwrite = std::make_unique<DesktopProgram>(kwin, std::vector<std::string>{"kwrite", file},
                                              std::vector<std::string>{"QT_QPA_PLATFORM=wayland"});
  }
  std::vector<std::string> titles;
  for (const Program& program : programs) titles.push_back(program.title);
  kwin.WaitForCaptions(titles);
  ASSERT_EQ(MinimizeKWinWindow(kwin.bus_address(), programs[4].title), 1);

  // KWin's own answer: exactly these windows, the xterm minimized.
  const std::vector<KWinWindow> before = kwin.SettledStackingOrder();
  ASSERT_EQ(before.size(), programs.size()) << Captions(before);

  // Traced first, for its round trips and the version it bound: a window's
  // handle comes from its uuid from version 17 on, from KWin's window number
  // below, which KWin's scripting does not show.
  const QuorvaneRun traced =
      RunQuorvaneOnKWin(kwin, InstalledQuorvane(), {"WAYLAND_DEBUG=client"});
  EXPECT_EQ(traced.process.exit_code, 0);
  EXPECT_EQ(RoundTripsInTrace(traced.process.err), 3) << traced.process.err;
  const std::vector<int> bound =
      BoundVersionsInTrace(traced.process.err, "org_kde_plasma_window_management");
  ASSERT_FALSE(bound.empty()) << traced.process.err;
  const bool by_uuid = bound.front() >= 17;
  const std::vector<std::string> numbered = SplitCrLfLines(traced.process.out);
  ASSERT_EQ(numbered.size(), before.size()) << traced.process.out;

  std::string expected;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const KWinWindow& window = before[i];
    const auto program = std::find_if(programs.begin(), programs.end(),
                                      [&](const Program& p) { return p.title == window.caption; });
    ASSERT_NE(program, programs.end()) << "KWin shows an unexpected caption:" << Captions(before);
    EXPECT_EQ(window.minimized, program->title == programs[4].title) << window.caption;
    if (by_uuid) {
      expected += Line(program->listed, window.uuid);
    } else {
      const std::string text = "*" + program->listed + ":";
      EXPECT_EQ(numbered[i].substr(0, text.size()), text);
      EXPECT_TRUE(std::regex_match(numbered[i].substr(text.size()), std::regex("[0-9A-F]{8}")))
          << numbered[i];
      expected += numbered[i] + "\r\n";
    }
  }
  EXPECT_EQ(traced.process.out, expected);

  // Twice more, with the same handles.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ExpectListing(RunQuorvaneOnKWin(kwin, InstalledQuorvane()), expected);
  }

  // Nothing moved meanwhile, so the runs met the order compared with.
  const std::vector<KWinWindow> after = KWinStackingOrder(kwin.bus_address());
  EXPECT_EQ(Captions(after), Captions(before));
}

TEST(KWinListingTest, RoundTripsDoNotGrowWithTheWindows) {
  KWinDesktop kwin(InstalledPrefix() + "/share");
  // No window: KWin names none, so none is asked for.
  const QuorvaneRun empty =
      RunQuorvaneOnKWin(kwin, InstalledQuorvane(), {"WAYLAND_DEBUG=client"});
  EXPECT_EQ(empty.process.exit_code, 0);
  EXPECT_EQ(empty.process.out, "");
  EXPECT_EQ(RoundTripsInTrace(empty.process.err), 2);

  std::vector<std::string> titles;
  for (int i = 1; i <= 60; ++i) titles.push_back("window " + std::to_string(i));
  WaylandWindowsOnKWin windows(kwin, titles);
  kwin.WaitForCaptions(titles);
  const QuorvaneRun full =
      RunQuorvaneOnKWin(kwin, InstalledQuorvane(), {"WAYLAND_DEBUG=client"});
  EXPECT_EQ(full.process.exit_code, 0);
  EXPECT_EQ(SplitCrLfLines(full.process.out).size(), titles.size()) << full.process.out;
  EXPECT_EQ(RoundTripsInTrace(full.process.err), 3);
}

TEST(KWinListingTest, WindowsComingAndGoingDuringTheRunsAreNoError) {
  // The churning windows take no focus, so the stable window gets no events
  // from them: on a busy machine its client may not read for a while, and KWin
  // drops a client that falls behind.
  KWinDesktop kwin(InstalledPrefix() + "/share",
                   "[General]\ncount=1\nrules=1\n\n"
                   "[1]\nDescription=churn takes no focus\ntitle=churn\ntitlematch=1\n"
                   "acceptfocus=false\nacceptfocusrule=2\n");
  WaylandWindowsOnKWin stable(kwin, {"stable"});
  WaylandWindowsOnKWin churn(kwin, {}, /*churn=*/true);
  kwin.WaitForCaptions({"stable", "churn"});
  const std::regex line("\\*(stable|churn):[0-9A-F]{8}");
  int churn_lines = 0;
  for (int run = 1; run <= 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const QuorvaneRun result = RunQuorvaneOnKWin(kwin, InstalledQuorvane());
    churn_lines += ExpectStableAmidChurn(result.process, result.report, line);
  }
  // The runs did meet the churning windows.
  EXPECT_GT(churn_lines, 0);
}

TEST(KWinFallbackTest, AProgramNoEntryNamesListsTheX11ViewAndSaysWhatToDo) {
  // KWin knows the installed quorvane's entry, which does not name the build
  // tree's binary.
  KWinDesktop kwin(InstalledPrefix() + "/share");
  WaylandWindowsOnKWin wayland(kwin, {"wayland window"});
  DesktopProgram xterm(kwin, {"xterm", "-T", "x11 window"});
  kwin.WaitForCaptions({"wayland window", "x11 window"});

  char* resolved = ::realpath(QUORVANE_BINARY, nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string binary = resolved;
  std::free(resolved);
  const QuorvaneRun fallback = RunQuorvaneOnKWin(kwin, QUORVANE_BINARY);
  EXPECT_TRUE(fallback.process.exited);
  EXPECT_EQ(fallback.process.exit_code, 0);
  EXPECT_EQ(fallback.process.err,
            "quorvane: the Wayland compositor \"wayland-kwin\" is KWin, which shares its window "
            "list only with a program that a desktop entry declares (install quorvane, or add "
            "an entry to ~/.local/share/applications with Exec=" + binary +
            " and X-KDE-Wayland-Interfaces=org_kde_plasma_window_management); only the X11 "
            "windows of display \"" + kwin.x_display() + "\" are listed\n");
  // The X11 view: the xterm as a top-level window (KWin frames it; its own
  // window is the client), not the Wayland window.
  EXPECT_TRUE(std::regex_search(fallback.process.out,
                                std::regex("(^|\n)\\*x11 window:[0-9A-F]{8}\r\n")))
      << fallback.process.out;
  EXPECT_EQ(fallback.process.out.find("wayland window"), std::string::npos)
      << fallback.process.out;

  // Doing what the notice says is enough: the same binary then lists KWin's
  // windows.
  const std::string applications = kwin.directory() + "/home/.local/share/applications";
  std::filesystem::create_directories(applications);
  std::ofstream(applications + "/built.desktop")
      << "[Desktop Entry]\nType=Application\nName=built\nExec=" << binary
      << "\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management\n";
  // KWin rereads the desktop entries a second or two after they change.
  QuorvaneRun listed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    listed = RunQuorvaneOnKWin(kwin, QUORVANE_BINARY);
  } while (!listed.process.err.empty() && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(listed.process.exit_code, 0);
  EXPECT_EQ(listed.process.err, "");
  std::vector<std::string> lines = SplitCrLfLines(listed.process.out);
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 2u) << listed.process.out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("\\*wayland window:[0-9A-F]{8}"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("\\*x11 window:[0-9A-F]{8}"))) << lines[1];
}

TEST(KWinFailureTest, AFrozenKWinEndsTheRunWithinTheDeadline) {
  KWinDesktop kwin(InstalledPrefix() + "/share");
  kwin.Freeze();
  const QuorvaneRun run = RunQuorvaneOnKWin(kwin, InstalledQuorvane());
  kwin.Thaw();
  EXPECT_TRUE(run.process.exited);
  EXPECT_EQ(run.process.exit_code, 1);
  EXPECT_EQ(run.process.err,
            "quorvane: window system error: the Wayland compositor \"wayland-kwin\" stopped "
            "answering (no answer within 5 seconds)\n");
  EXPECT_EQ(run.process.out, "");
  EXPECT_EQ(run.files, std::vector<std::string>{});
  // The deadline, not a hang: 5 seconds and a margin for a loaded machine.
  EXPECT_GE(run.process.seconds, 4.9);
  EXPECT_LT(run.process.seconds, 15);
}

}  // namespace
}  // namespace quorvane::testing
