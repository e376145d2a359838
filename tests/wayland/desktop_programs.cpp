/*
 * Starts real desktop programs on a compositor and turns quorvane's listings of their windows into
 * values that tests can compare. RealPrograms describes the commands and ProgramsOn::Start
 * launches them, but launching does not wait for a window, so a test calls WaitForLines or
 * WaitForTitle before it relies on a listing. Both waits poll through WaitUntilListed, and
 * ListTwice then checks a listing that has settled. They all split lines with ListedLines. The
 * programs share one log in the compositor's runtime directory, which a wait that times out
 * prints.
 */
#include "wayland/desktop_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "support/crlf_lines.h"

namespace quorvane::testing {

std::vector<RealProgram> RealPrograms(bool today, const std::string& directory) {
  const std::string qml = directory + "/window.qml";
  // The temporary stream is destroyed at the end of the statement, so the file is complete before
  // any program can open it. The Qt 5 branch below opens the same path again, which truncates this
  // text and replaces it.
  std::ofstream(qml) << "import QtQuick\nimport QtQuick.Window\n"
                        "Window { visible: true; width: 240; height: 120; title: \"Qt Quick Ωμέγα\" }\n";
  const std::vector<std::string> utf8 = {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"};
  std::vector<RealProgram> programs;
  if (today) {
    // foot's shell would be the user's login shell (nobody's ends at once).
    programs.push_back({{"foot", "-T", "foot — Grüße", "cat"}, utf8, "foot — Grüße", false});
  }
  programs.push_back({{"zenity", "--info", "--title", "Zenity ✓ \xF0\x9F\x8E\x89", "--text", "a"},
                      {"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"},
                      "Zenity ✓ \xF0\x9F\x8E\x89",
                      false});
  if (today) {
    programs.push_back({{"qml6", qml}, {"QT_QPA_PLATFORM=wayland", "QT_ACCESSIBILITY=0"},
                        "Qt Quick Ωμέγα", false});
  } else {
    // Qt 5's QtQuick wants the module's version in its import.
    std::ofstream(qml) << "import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                          "Window { visible: true; width: 240; height: 120; title: \"Qt Quick Ωμέγα\" }\n";
    programs.push_back({{"qmlscene", qml}, {"QT_QPA_PLATFORM=wayland", "QT_ACCESSIBILITY=0"},
                        "Qt Quick Ωμέγα", false});
  }
  std::vector<std::string> xterm_env = utf8;
  // With no Wayland display to connect to, xterm can only come in through Xwayland, which is why
  // its entry has x11 set.
  xterm_env.push_back("WAYLAND_DISPLAY=");
  // A wlroots compositor passes an Xwayland program's COMPOUND_TEXT title on
  // empty and a Latin-1 STRING one as its bytes (sway_programs_test reads the
  // latter): this one is plain.
  programs.push_back({{"xterm", "-T", "xterm on Xwayland", "-e", "cat"}, xterm_env,
                      "xterm on Xwayland", true});
  return programs;
}

// The shell takes the second "sh" as $0 and the log path as $1; after the shift, "$@" is exactly
// the program's own argument list, so titles with spaces or quotes need no escaping. exec replaces
// the shell with the program instead of leaving it as a parent. The log is opened for appending
// because every program started here writes to it.
void ProgramsOn::Start(const RealProgram& program) {
  RunOptions options;
  std::vector<std::string> argv = {"sh", "-c", "log=$1; shift; exec \"$@\" >>\"$log\" 2>&1",
                                   "sh", compositor_.runtime_directory() + "/programs.log"};
  argv.insert(argv.end(), program.argv.begin(), program.argv.end());
  options.argv = compositor_.AsClient(argv);
  options.env = compositor_.ClientEnvironment();
  options.env.push_back("HOME=" + compositor_.runtime_directory());
  options.env.insert(options.env.end(), program.env.begin(), program.env.end());
  processes_.push_back(std::make_unique<ChildProcess>(options));
}

std::string ProgramsOn::Log() const {
  return ReadFileBytes(compositor_.runtime_directory() + "/programs.log");
}

ListedTwice ListTwice(const Compositor& compositor) {
  const DesktopEnvironment desktop{&compositor, compositor.x_display(), ""};
  const QuorvaneRun first = RunQuorvaneOn(desktop);
  const QuorvaneRun second = RunQuorvaneOn(desktop);
  EXPECT_EQ(first.process.exit_code, 0);
  EXPECT_EQ(first.process.err, "");
  EXPECT_EQ(first.report, first.process.out);
  // Compares the whole output, so a title or an order that changes between the runs fails here
  // too. The windows must have settled before this is called.
  EXPECT_EQ(second.process.out, first.process.out) << "handles change between runs";
  ListedTwice listed;
  std::set<std::string> distinct;
  for (const ListedLine& line : ListedLines(first.process.out)) {
    listed.titles.push_back(line.title);
    listed.handles.push_back(line.handle);
    // A line that ListedLines could not split has an empty handle and fails this match.
    EXPECT_TRUE(std::regex_match(line.handle, std::regex("[0-9A-F]{8}"))) << line.handle;
    EXPECT_TRUE(distinct.insert(line.handle).second) << "handle " << line.handle << " twice";
  }
  return listed;
}

RunResult RunX11View(const Compositor& compositor) {
  RunOptions options;
  options.argv = compositor.AsClient({QuorvaneBinary()});
  // Both Wayland variables are emptied, as either one could lead quorvane to the compositor
  // directly.
  options.env = {"WAYLAND_DISPLAY=", "WAYLAND_SOCKET=", "DISPLAY=" + compositor.x_display()};
  options.cwd = compositor.runtime_directory();
  options.timeout_seconds = 60;
  return RunProcess(options);
}

namespace {

// Runs quorvane again and again until the predicate accepts its lines. The exit status is not
// looked at, only the lines.
void WaitUntilListed(const Compositor& compositor, const std::string& what,
                     const std::function<bool(const std::vector<ListedLine>&)>& listed,
                     const ProgramsOn& programs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    const QuorvaneRun run =
        RunQuorvaneOn(DesktopEnvironment{&compositor, compositor.x_display(), ""});
    if (listed(ListedLines(run.process.out))) return;
    // Checked after a listing, so there is at least one attempt, and the last one may end past the
    // 90 seconds. ADD_FAILURE does not stop the test: the caller carries on after the return.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "never listed: " << what << "\nlast listing:\n"
                    << run.process.out << run.process.err << "\nprograms:\n"
                    << programs.Log() << "\ncompositor (X display \"" << compositor.x_display()
                    << "\"):\n"
                    << ReadFileBytes(compositor.runtime_directory() + "/log");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

void WaitForLines(const Compositor& compositor, std::size_t count, const ProgramsOn& programs) {
  // The count must match exactly: with three lines listed, a wait for two goes on. Lines that do
  // not split into title and handle count as well.
  WaitUntilListed(compositor, std::to_string(count) + " lines",
                  [&](const std::vector<ListedLine>& lines) { return lines.size() == count; },
                  programs);
}

void WaitForTitle(const Compositor& compositor, const std::string& title,
                  const ProgramsOn& programs) {
  WaitUntilListed(compositor, title,
                  [&](const std::vector<ListedLine>& lines) {
                    return std::any_of(lines.begin(), lines.end(),
                                       [&](const ListedLine& line) { return line.title == title; });
                  },
                  programs);
}

std::vector<ListedLine> ListedLines(const std::string& listing) {
  std::vector<ListedLine> lines;
  for (const std::string& line : SplitCrLfLines(listing)) {
    // Searches from the end because a title may contain colons itself: "*a:b:0000000A" gives the
    // title "a:b" and the handle "0000000A". Lines without the star or a colon are kept whole with
    // an empty handle, so they are not lost from the count.
    const std::size_t colon = line.rfind(':');
    if (line.empty() || line[0] != '*' || colon == std::string::npos) {
      lines.push_back({line, ""});
      continue;
    }
    lines.push_back({line.substr(1, colon - 1), line.substr(colon + 1)});
  }
  return lines;
}

}  // namespace quorvane::testing
