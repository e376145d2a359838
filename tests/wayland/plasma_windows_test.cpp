// KWin's window list without KWin: the stacking order put top first, and the
// notice's reason when KWin keeps the list from this program.
#include "walk/wayland/plasma_windows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <string>
#include <vector>

#include "walk/wayland/kwin_shortfall.h"

namespace quorvane {
namespace {

// Windows announced in the order given, each titled by its uuid.
std::vector<AnnouncedToplevel> Announced(const std::vector<std::string>& uuids) {
  // Built for the uuid form of TopOfStackingFirst. An empty uuids gives an empty list, which the
  // case "no windows" relies on.
  std::vector<AnnouncedToplevel> windows;
  for (std::size_t i = 0; i < uuids.size(); ++i) {
    // The first field counts from 1 in announced order. The uuid goes in twice, as title and as
    // uuid, so Titles shows which window landed where; the window number stays empty, so only the
    // uuid can match.
    windows.push_back({static_cast<std::uint32_t>(i + 1), uuids[i], uuids[i], std::nullopt});
  }
  return windows;
}

// Windows announced in the order given by KWin's window numbers, each titled
// by its number.
std::vector<AnnouncedToplevel> AnnouncedByNumber(const std::vector<std::uint32_t>& numbers) {
  std::vector<AnnouncedToplevel> windows;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The reverse of Announced: no uuid, only a number. Place and number differ on purpose in
    // cases such as 3, 7, 129: taking the place for the number would make "reversed" give 129, 3,
    // 7 instead of 129, 7, 3.
    windows.push_back({static_cast<std::uint32_t>(i + 1), std::to_string(numbers[i]),
                       std::nullopt, numbers[i]});
  }
  return windows;
}

// Keeps the order of windows and turns one without a title into "-" instead of dropping it, so a
// comparison also notices a window lost or listed twice.
std::vector<std::string> Titles(const std::vector<AnnouncedToplevel>& windows) {
  std::vector<std::string> titles;
  for (const AnnouncedToplevel& window : windows) titles.push_back(window.title.value_or("-"));
  return titles;
}

TEST(PlasmaWindowsTest, TopOfTheStackingOrderFirst) {
  struct OrderCase {
    const char* name;
    std::vector<std::string> announced;
    std::vector<std::string> stacking;  // bottom first, as KWin sends it
    std::vector<std::string> listed;
  };
  // Each order is read from its end. For {c}, {a} that gives {a}, {c}, and then {b} and {d}, which
  // it does not name, as announced. For {a}, {b}, {a} the last {a} places the window on top, and
  // the first one must not list it again.
  const OrderCase cases[] = {
      {"reversed", {"{a}", "{b}", "{c}"}, {"{a}", "{b}", "{c}"}, {"{c}", "{b}", "{a}"}},
      {"raised out of announced order", {"{a}", "{b}", "{c}"}, {"{b}", "{c}", "{a}"},
       {"{a}", "{c}", "{b}"}},
      {"no stacking order: announced order", {"{a}", "{b}"}, {}, {"{a}", "{b}"}},
      {"windows the order leaves out follow in announced order", {"{a}", "{b}", "{c}", "{d}"},
       {"{c}", "{a}"}, {"{a}", "{c}", "{b}", "{d}"}},
      {"uuids of windows gone meanwhile are passed over", {"{a}", "{b}"},
       {"{gone}", "{a}", "{went}", "{b}"}, {"{b}", "{a}"}},
      {"a uuid named twice counts where it is topmost", {"{a}", "{b}"}, {"{a}", "{b}", "{a}"},
       {"{a}", "{b}"}},
      {"an empty uuid names no window", {"{a}", "{b}"}, {"", "{a}", "", "{b}"},
       {"{b}", "{a}"}},
      {"a uuid is matched whole, not by a prefix", {"{a}", "{ab}"}, {"{ab}", "{a}"},
       {"{a}", "{ab}"}},
      {"no windows", {}, {"{a}", "{b}"}, {}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Titles(TopOfStackingFirst(Announced(c.announced), c.stacking)), c.listed);
  }
}

// The same rules with window numbers as the key, which is how windows without a uuid are matched.
// The type of the stacking vector goes with the field that AnnouncedByNumber fills.
TEST(PlasmaWindowsTest, TopOfTheNumberedStackingOrderFirst) {
  struct OrderCase {
    const char* name;
    std::vector<std::uint32_t> announced;
    std::vector<std::uint32_t> stacking;  // bottom first, as KWin sends it
    std::vector<std::string> listed;
  };
  const OrderCase cases[] = {
      {"reversed", {3, 7, 129}, {3, 7, 129}, {"129", "7", "3"}},
      {"raised out of announced order", {3, 7, 129}, {7, 129, 3}, {"3", "129", "7"}},
      {"no stacking order (too many windows for it): announced order", {3, 7}, {}, {"3", "7"}},
      {"windows the order leaves out follow in announced order", {1, 2, 3, 4}, {3, 1},
       {"1", "3", "2", "4"}},
      {"numbers of windows gone meanwhile are passed over", {1, 2}, {9, 1, 8, 2}, {"2", "1"}},
      {"a number named twice counts where it is topmost", {1, 2}, {1, 2, 1}, {"1", "2"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Titles(TopOfStackingFirst(AnnouncedByNumber(c.announced), c.stacking)), c.listed);
  }
}

TEST(PlasmaWindowsTest, TwoWindowsOfOneUuidAreBothListed) {
  // A compositor that names a window twice: the stacking order places the
  // first, the second follows; neither is lost.
  std::vector<AnnouncedToplevel> windows = {{1, "first", "{a}", std::nullopt},
                                            {2, "second", "{a}", std::nullopt},
                                            {3, "other", "{b}", std::nullopt}};
  // The vector type is spelled out because a bare braced list has no type of its own to tell uuids
  // from numbers. From the top, {b} gives "other" and {a} gives "first"; "second" is left over and
  // goes last.
  EXPECT_EQ(Titles(TopOfStackingFirst(windows, std::vector<std::string>{"{a}", "{b}"})),
            (std::vector<std::string>{"other", "first", "second"}));
}

TEST(KWinShortfallTest, SaysWhyAndWhatToDo) {
  const ApplicationsMenu found{"applications.menu", {"/home/u/.config/menus", "/etc/xdg/menus"},
                               true};
  // Differs from found only in the flag, so a change in the text comes from that alone. The
  // directories appear in the text joined by commas, and the first one again as the place to write
  // a menu file.
  const ApplicationsMenu missing{"applications.menu",
                                 {"/home/u/.config/menus", "/etc/xdg/menus"}, false};
  struct ShortfallCase {
    const char* name;
    // 0 stands for a window list that is not offered at all; any other value is the version
    // offered.
    std::uint32_t offered_version;
    std::string executable;
    ApplicationsMenu menu;
    std::string shortfall;
  };
  // The version is weighed before the menu: the last case has no menu either, yet its text speaks
  // only of version 10. With version 0 a missing menu comes next, and replaces the advice to add a
  // desktop entry. The executable matters only when the menu is there, and an empty one becomes a
  // placeholder after Exec=.
  const ShortfallCase cases[] = {
      {"not offered: the desktop entry it takes", 0, "/opt/q/bin/quorvane", found,
       "the Wayland compositor \"wayland-0\" is KWin, which shares its window list only with a "
       "program that a desktop entry declares (install quorvane, or add an entry to "
       "~/.local/share/applications with Exec=/opt/q/bin/quorvane and "
       "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management)"},
      {"own path unknown", 0, "", found,
       "the Wayland compositor \"wayland-0\" is KWin, which shares its window list only with a "
       "program that a desktop entry declares (install quorvane, or add an entry to "
       "~/.local/share/applications with Exec=<the full path of quorvane> and "
       "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management)"},
      {"not offered and no applications menu: the menu it lacks", 0, "/usr/bin/quorvane",
       missing,
       "the Wayland compositor \"wayland-0\" is KWin, which shares its window list only with a "
       "program that a desktop entry declares, but reads no desktop entry here: there is no "
       "applications.menu in /home/u/.config/menus, /etc/xdg/menus (a Plasma session installs "
       "one; or write <Menu><Name>Applications</Name><DefaultAppDirs/><Include><All/>"
       "</Include></Menu> to /home/u/.config/menus/applications.menu)"},
      {"offered too old to read", 10, "/usr/bin/quorvane", missing,
       "the Wayland compositor \"wayland-0\" is KWin, whose window list "
       "(org_kde_plasma_window_management version 10) is older than the version 11 that "
       "quorvane reads"},
  };
  for (const ShortfallCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KWinShortfall("the Wayland compositor \"wayland-0\"", c.offered_version,
                            c.executable, c.menu),
              c.shortfall);
  }
}

// Sets an environment variable for a scope (unset for nullptr), then puts back
// what was there.
class ScopedVariable {
 public:
  // The old value is copied into old_ before the variable changes, because the pointer from getenv
  // need not survive setenv or unsetenv.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    // An empty old_ means the variable was unset, which is not the same as set to an empty string;
    // each state is put back as it was.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, at the end of its own scope.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Not copied, so the name must outlive the object; the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

// FindApplicationsMenu takes no arguments, so each case is set up through environment variables
// and at most one menu made under root.
TEST(KWinShortfallTest, FindsTheApplicationsMenuWhereKWinLooks) {
  // The process id keeps test processes that run at the same time out of each other's directories.
  const std::string root = ::testing::TempDir() + "/menus-" + std::to_string(::getpid());
  const std::string home = root + "/home";
  const std::string config_home = root + "/config-home";
  const std::string system = root + "/system";
  // Never created, so the case that lists it before system shows that the search goes on past a
  // directory that does not exist.
  const std::string other = root + "/other";
  struct MenuCase {
    const char* name;
    const char* config_home;      // XDG_CONFIG_HOME; nullptr: unset
    const char* config_dirs;      // XDG_CONFIG_DIRS; nullptr: unset
    const char* prefix;           // XDG_MENU_PREFIX; nullptr: unset
    // A trailing slash asks for a directory of that name instead of a file.
    std::string file;             // the one menu file made, relative to root; empty: none
    std::string menu_name;
    // The full search list in order, the user's directory first, whether or not the directories
    // exist or hold a menu.
    std::vector<std::string> directories;
    bool found;
  };
  const std::string defaults_home = home + "/.config/menus";
  const std::string two_systems = other + ":" + system;
  // The name expected is the one looked for, not that of the file found: kf5-applications.menu
  // counts as found while the name stays applications.menu. In the last case "relative" is the
  // only entry, so once it is ignored the list falls back to /etc/xdg. The pointers in the table
  // point into the strings above, which must outlive it.
  const MenuCase cases[] = {
      {"none anywhere", config_home.c_str(), system.c_str(), nullptr, "",
       "applications.menu", {config_home + "/menus", system + "/menus"}, false},
      {"in the user's configuration (KWin 6's name)", config_home.c_str(), system.c_str(), nullptr,
       "config-home/menus/applications.menu", "applications.menu",
       {config_home + "/menus", system + "/menus"}, true},
      {"in a system directory, later in the list", config_home.c_str(),
       two_systems.c_str(), nullptr, "system/menus/applications.menu",
       "applications.menu", {config_home + "/menus", other + "/menus", system + "/menus"}, true},
      {"KWin 5's name", config_home.c_str(), system.c_str(), nullptr,
       "system/menus/kf5-applications.menu", "applications.menu",
       {config_home + "/menus", system + "/menus"}, true},
      {"Plasma's prefix", config_home.c_str(), system.c_str(), "plasma-",
       "system/menus/plasma-applications.menu", "plasma-applications.menu",
       {config_home + "/menus", system + "/menus"}, true},
      {"a prefix makes the plain name not count", config_home.c_str(), system.c_str(), "plasma-",
       "system/menus/applications.menu", "plasma-applications.menu",
       {config_home + "/menus", system + "/menus"}, false},
      {"a directory of that name is no menu", config_home.c_str(), system.c_str(), nullptr,
       "system/menus/applications.menu/", "applications.menu",
       {config_home + "/menus", system + "/menus"}, false},
      {"unset: ~/.config and /etc/xdg; relative entries ignored", nullptr, "relative", nullptr,
       "home/.config/menus/applications.menu", "applications.menu",
       {defaults_home, "/etc/xdg/menus"}, true},
  };
  // Set once for all cases; it decides the result where XDG_CONFIG_HOME is unset, and keeps the
  // real home directory out of the search.
  ScopedVariable set_home("HOME", home.c_str());
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a menu left by one case would be there for the next. The plain-name case leaves
    // a file at system/menus/applications.menu, just where the following case needs a directory.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    if (!c.file.empty()) {
      const std::filesystem::path path = root + "/" + c.file;
      if (c.file.back() == '/') {
        std::filesystem::create_directories(path);
      } else {
        // ofstream creates no directories, so the parent has to exist first.
        std::filesystem::create_directories(path.parent_path());
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the search below.
        std::ofstream(path) << "<Menu><Name>Applications</Name></Menu>\n";
      }
    }
    // These three last for one pass of the loop, so no case inherits another's values. A nullptr
    // actively unsets the variable: an XDG_MENU_PREFIX from the session running the tests would
    // otherwise change the name looked for.
    ScopedVariable set_config_home("XDG_CONFIG_HOME", c.config_home);
    ScopedVariable set_config_dirs("XDG_CONFIG_DIRS", c.config_dirs);
    ScopedVariable set_prefix("XDG_MENU_PREFIX", c.prefix);
    const ApplicationsMenu menu = FindApplicationsMenu();
    EXPECT_EQ(menu.name, c.menu_name);
    EXPECT_EQ(menu.directories, c.directories);
    EXPECT_EQ(menu.found, c.found);
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quorvane
