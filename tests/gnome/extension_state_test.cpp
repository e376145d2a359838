// Where window-list@quorvane does not answer, what quorvane says follows the
// state the Shell reports for it: a Shell that names the extension out of date
// or in error is told to get a build for its own version, since enabling the
// extension again cannot help; an extension that is merely off, or unknown to
// the Shell, is told how to enable it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnome/private_bus.h"

namespace quorvane::testing {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

TEST(ExtensionStateTest, TheNoticeSaysWhatTheShellReportsAndWhatHelps) {
  const auto compositor = MutterLookalike();
  PrivateBus bus;
  const std::string head = "quorvane: window system error: the Wayland compositor \"" +
                           compositor->socket() + "\" is GNOME Shell, which shares its window "
                           "list only through the extension window-list@quorvane, and ";
  const std::string tail = ", and cannot open display: DISPLAY is not set\n";
  const std::string reinstall =
      "reinstall quorvane built for this GNOME Shell version, then log out and in";
  const std::string enable =
      "that is not active: run \"gnome-extensions enable window-list@quorvane\", then log out "
      "and in";
  struct StateCase {
    const char* name;
    std::vector<std::string> shell;  // fake_shell's arguments
    std::string err;
  };
  const StateCase cases[] = {
      {"out of date (state 4)", {"extension", "4", ""},
       head + "the Shell reports it out of date: it was built for other GNOME Shell versions; " +
           reinstall + tail},
      {"in error (state 3), its error cleaned",
       {"extension", "3", "TypeError: \x1B[2Jwindow is null\nsecond line"},
       head + "the Shell reports it in error (TypeError: " + kReplacement +
           "[2Jwindow is null" + kReplacement + "second line); " + reinstall + tail},
      {"in error with no error text", {"extension", "3", ""},
       head + "the Shell reports it in error; " + reinstall + tail},
      {"inactive (state 2)", {"extension", "2", ""}, head + enable + tail},
      {"unknown to the Shell", {"extension", "none", ""}, head + enable + tail},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shell = StartFakeShell(bus, c.shell);
    const QuorvaneRun run = RunQuorvaneWithBus(*compositor, bus.address());
    EXPECT_EQ(run.process.exit_code, 1);
    EXPECT_EQ(run.process.out, "");
    EXPECT_EQ(run.process.err, c.err);
  }
}

}  // namespace
}  // namespace quorvane::testing
