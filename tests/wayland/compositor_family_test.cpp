// What the run says when the compositor shares no window list with it, by what
// its globals tell: KWin says what it takes, or that its list is too old to
// read, or that it reads no desktop entry for want of an applications menu; a
// compositor that merely offers one of KDE's older protocols (wlroots
// ones offer KDE's server-side decoration) is no KWin.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wayland/wayland_desktop.h"

namespace quorvane::testing {
namespace {

std::string OwnPathOfQuorvane() {
  char* resolved = ::realpath(QUORVANE_BINARY, nullptr);
  if (resolved == nullptr) return "";
  const std::string path = resolved;
  std::free(resolved);
  return path;
}

TEST(CompositorFamilyTest, TheShortfallSaysWhatTheGlobalsTell) {
  const std::string kwin_says =
      "the Wayland compositor \"wayland-scripted\" is KWin, which shares its window list only "
      "with a program that a desktop entry declares (install quorvane, or add an entry to "
      "~/.local/share/applications with Exec=" + OwnPathOfQuorvane() +
      " and X-KDE-Wayland-Interfaces=org_kde_plasma_window_management)";
  struct FamilyCase {
    const char* name;
    std::vector<std::string> offers;
    std::string shortfall;
    bool applications_menu = true;  // KWin would find its applications menu
  };
  // The run's XDG configuration: an applications menu in its home, none in its
  // system directory.
  const std::string config = MakeTempDir();
  const std::string config_home = config + "/home";
  std::filesystem::create_directories(config_home + "/menus");
  std::filesystem::create_directories(config + "/system");
  std::ofstream(config_home + "/menus/applications.menu")
      << "<Menu><Name>Applications</Name><DefaultAppDirs/><Include><All/></Include></Menu>\n";
  const FamilyCase cases[] = {
      {"nothing of KDE's", {}, "the Wayland compositor \"wayland-scripted\" shares no window list"},
      {"KDE's decoration and idle protocols, as wlroots compositors offer them",
       {"--offer=org_kde_kwin_server_decoration_manager:1", "--offer=org_kde_kwin_idle:1"},
       "the Wayland compositor \"wayland-scripted\" shares no window list"},
      {"Plasma's shell: KWin, keeping its list from this program",
       {"--offer=org_kde_kwin_server_decoration_manager:1", "--offer=org_kde_plasma_shell:8"},
       kwin_says},
      {"KWin's list at a version without a stacking order",
       {"--offer=org_kde_plasma_shell:8", "--offer=org_kde_plasma_window_management:10"},
       "the Wayland compositor \"wayland-scripted\" is KWin, whose window list "
       "(org_kde_plasma_window_management version 10) is older than the version 11 that "
       "quorvane reads"},
      {"KWin without an applications menu: what it lacks",
       {"--offer=org_kde_plasma_shell:8"},
       "the Wayland compositor \"wayland-scripted\" is KWin, which shares its window list only "
       "with a program that a desktop entry declares, but reads no desktop entry here: there is "
       "no applications.menu in " + config + "/empty-home/menus, " + config + "/system/menus (a "
       "Plasma session installs one; or write <Menu><Name>Applications</Name><DefaultAppDirs/>"
       "<Include><All/></Include></Menu> to " + config + "/empty-home/menus/applications.menu)",
       false},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--globals=none"};
    arguments.insert(arguments.end(), c.offers.begin(), c.offers.end());
    auto compositor = Compositor::Scripted(arguments);
    // No X display to fall back to: the one line names both.
    const std::string directory = MakeTempDir();
    RunOptions options =
        WaylandQuorvaneOptions(DesktopEnvironment{compositor.get(), "", ""}, directory);
    options.env.push_back("XDG_CONFIG_HOME=" +
                          (c.applications_menu ? config_home : config + "/empty-home"));
    options.env.push_back("XDG_CONFIG_DIRS=" + config + "/system");
    options.env.push_back("XDG_MENU_PREFIX=");
    QuorvaneRun run;
    run.process = RunProcess(options);
    RemoveTree(directory);
    EXPECT_EQ(run.process.exit_code, 1);
    EXPECT_EQ(run.process.err, "quorvane: window system error: " + c.shortfall +
                                   ", and cannot open display: DISPLAY is not set\n");
    EXPECT_EQ(run.process.out, "");
  }
  RemoveTree(config);
}

}  // namespace
}  // namespace quorvane::testing
