// Real programs on labwc (headless, with Xwayland), which shares both toplevel
// lists; quorvane reads the ext one. Every program's window, Wayland and X11
// alike, is listed in the order labwc's list announces them (newest first on
// labwc 0.8, oldest first on 0.20), each a window labwc's own wlr list holds
// (asked through wlrctl), with handles that last from run to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/crlf_lines.h"
#include "wayland/desktop_programs.h"
#include "wayland/wayland_desktop.h"

namespace quorvane::testing {
namespace {

// Whether labwc's wlr toplevel list holds a window titled title.
bool LabwcHasTitle(const Compositor& labwc, const std::string& title) {
  RunOptions options;
  options.argv = {"wlrctl", "toplevel", "find", "title:" + title};
  options.env = labwc.ClientEnvironment();
  return RunProcess(options).exit_code == 0;
}

TEST(LabwcProgramsTest, EveryProgramsWindowInLabwcsOwnOrder) {
  auto labwc = Compositor::Labwc();
  ProgramsOn programs(*labwc);
  const std::vector<RealProgram> opened = RealPrograms(/*today=*/true, labwc->runtime_directory());
  // One at a time, each listed before the next opens.
  for (const RealProgram& program : opened) {
    programs.Start(program);
    WaitForTitle(*labwc, program.title, programs);
  }

  // labwc's own order: its list's; every program's window, once.
  const std::vector<std::string> titles = ListTwice(*labwc).titles;
  EXPECT_EQ(titles, TitlesAsAnnounced(*labwc));
  std::vector<std::string> sorted = titles;
  std::vector<std::string> opened_titles;
  for (const RealProgram& program : opened) opened_titles.push_back(program.title);
  std::sort(sorted.begin(), sorted.end());
  std::sort(opened_titles.begin(), opened_titles.end());
  EXPECT_EQ(sorted, opened_titles);
  // labwc's own list: each of them, and no title it does not hold.
  for (const std::string& title : titles) {
    EXPECT_TRUE(LabwcHasTitle(*labwc, title)) << title;
  }
  EXPECT_FALSE(LabwcHasTitle(*labwc, "no such window"));

  // The X11 view (WAYLAND_DISPLAY empty) lists the xterm too, with the XID the
  // X server gives it.
  const auto xterm = std::find_if(opened.begin(), opened.end(),
                                  [](const RealProgram& program) { return program.x11; });
  ASSERT_NE(xterm, opened.end());
  RunOptions search;
  search.argv = {"xdotool", "search", "--name", "^" + xterm->title + "$"};
  search.env = {"DISPLAY=" + labwc->x_display()};
  const RunResult found = RunProcess(search);
  ASSERT_EQ(found.exit_code, 0) << found.err;
  const RunResult x11 = RunX11View(*labwc);
  EXPECT_EQ(x11.exit_code, 0) << x11.err;
  const std::vector<std::string> x11_lines = SplitCrLfLines(x11.out);
  EXPECT_NE(std::find(x11_lines.begin(), x11_lines.end(),
                      "*" + xterm->title + ":" + HandleText(std::stoul(found.out))),
            x11_lines.end())
      << x11.out;
}

}  // namespace
}  // namespace quorvane::testing
