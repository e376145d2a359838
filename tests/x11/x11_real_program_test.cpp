// End-to-end with real X programs on a private Xvfb: xterms whose titles were set in
// six locales, and a desktop of openbox with xterm, xclock, xcalc, xmessage and
// zenity. What quorvane prints is compared with what libX11 makes of the same
// server (its own tree walk, map states, WM_STATE and name decoding, through
// x11_desktop_view).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/xvfb.h"
#include "x11/desktop_view.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {
namespace {

constexpr double kWindowsAppearSeconds = 60;
constexpr char kViewLocale[] = "en_US.UTF-8";

class X11RealProgramTest : public ::testing::Test {
 protected:
  const std::string& display() const { return xvfb_.display(); }

  // Starts a program on the display in locale; it is killed when the test ends.
  void Start(const std::string& locale, std::vector<std::string> argv) {
    RunOptions options;
    options.argv = std::move(argv);
    options.env = {"DISPLAY=" + display(), "LC_ALL=" + locale, "LANG=" + locale,
                   // GTK would otherwise look for an accessibility bus first.
                   "NO_AT_BRIDGE=1", "GDK_BACKEND=x11"};
    programs_.push_back(std::make_unique<ChildProcess>(options));
  }

  static void ExpectListing(const QuorvaneRun& run, const std::vector<std::string>& console) {
    EXPECT_TRUE(run.process.exited);
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_EQ(run.process.err, "");
    EXPECT_EQ(run.process.out, CrLfLines(console));
    EXPECT_EQ(run.report, FileLinesOf(CrLfLines(console)));
  }

 private:
  Xvfb xvfb_;
  // Destroyed before the server.
  std::vector<std::unique_ptr<ChildProcess>> programs_;
};

struct LocaleTitle {
  const char* locale;
  std::string argument;  // the title in the locale's encoding, as xterm -T gets it
  std::string title;     // UTF-8
};

const LocaleTitle kTitles[] = {
    {"en_US.UTF-8", "xterm — ünïcode title", "xterm — ünïcode title"},
    {"ja_JP.UTF-8", "日本語のタイトル ünï", "日本語のタイトル ünï"},
    {"el_GR.UTF-8", "Ελληνικά and € sign", "Ελληνικά and € sign"},
    {"ru_RU.KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2", "Привет мир"},
    {"zh_CN.UTF-8", "中文标题", "中文标题"},
    {"ko_KR.UTF-8", "한국어 제목", "한국어 제목"},
};

TEST_F(X11RealProgramTest, XtermTitlesSetInSixLocalesPrintAsGiven) {
  for (const LocaleTitle& t : kTitles) Start(t.locale, {"xterm", "-T", t.argument, "-e", "cat"});
  for (const LocaleTitle& t : kTitles) {
    WaitForViewableNames(display(), t.locale, {t.title}, kWindowsAppearSeconds);
  }

  // Xlib, in the locale each title was written in, reads it back as given from a
  // COMPOUND_TEXT WM_NAME; the structure of the desktop is the same in any locale.
  std::vector<ViewedWindow> view = ViewDesktop(display(), kViewLocale);
  std::vector<std::string> title_lines;
  for (const LocaleTitle& t : kTitles) {
    SCOPED_TRACE(t.locale);
    const std::vector<ViewedWindow> in_locale = ViewDesktop(display(), t.locale);
    const auto xterm = std::find_if(in_locale.begin(), in_locale.end(), [&](const ViewedWindow& w) {
      return w.depth == 0 && w.name == t.title;
    });
    ASSERT_NE(xterm, in_locale.end());
    EXPECT_EQ(xterm->type, "COMPOUND_TEXT");
    for (ViewedWindow& w : view) {
      if (w.xid == xterm->xid) w.name = t.title;
    }
    title_lines.push_back("*" + t.title + ":" + xterm->xid);
  }
  const std::vector<std::string> expected = ListingOf(view);
  for (const std::string& line : title_lines) {
    EXPECT_NE(std::find(expected.begin(), expected.end(), line), expected.end()) << line;
  }

  ExpectListing(RunQuorvane(display()), expected);
}

TEST_F(X11RealProgramTest, DesktopOfRealProgramsListsAsTheServerShowsIt) {
  Start(kViewLocale, {"openbox"});
  WaitForWindowManager(display(), kWindowsAppearSeconds);
  // Outside Latin-1, so xterm stores it as compound text.
  Start(kViewLocale, {"xterm", "-T", "xterm on openbox — ünï", "-e", "cat"});
  Start(kViewLocale, {"xclock"});
  Start(kViewLocale, {"xcalc"});
  Start(kViewLocale, {"xmessage", "a message from xmessage"});
  Start(kViewLocale, {"zenity", "--info", "--title", "zenity dialog", "--text", "Ready"});
  const std::vector<std::string> titles = {"xterm on openbox — ünï", "xclock", "Calculator",
                                           "xmessage", "zenity dialog"};
  WaitForViewableNames(display(), kViewLocale, titles, kWindowsAppearSeconds);

  // A desktop may still be settling (a window manager decorating, a toolkit
  // mapping a late window): the run counts when the server showed the same
  // picture before and after it.
  std::vector<ViewedWindow> before;
  std::vector<ViewedWindow> after;
  QuorvaneRun run;
  for (int attempt = 0; attempt < 5; ++attempt) {
    before = ViewDesktop(display(), kViewLocale);
    run = RunQuorvane(display());
    after = ViewDesktop(display(), kViewLocale);
    if (before == after) break;
  }
  ASSERT_TRUE(before == after) << "the desktop did not hold still for a run";

  // Under a window manager each program's own window is a top-level line.
  const std::vector<std::string> expected = ListingOf(before);
  for (const std::string& title : titles) {
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const std::string& line) {
      return line.starts_with("*" + title + ":");
    })) << title << " is not a top-level line of the listing the server's view gives";
  }
  RecordProperty("windows", static_cast<int>(before.size()));
  ExpectListing(run, expected);
}

}  // namespace
}  // namespace quorvane::testing
