// End-to-end: the real quorvane binary lists trees built on a private Xvfb; whole
// console output and whole report file compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/xvfb.h"
#include "x11/desktop_view.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {
namespace {

// The tests share one X server, so a test holds its windows in a local WindowTree whose end clears
// the desktop for the next. The usual path is to describe a tree as text, run the program on the
// display and hand the run to ExpectListing with console lines written without their line ends.
// Handle(i) counts the window lines of the description from zero, nested ones included.
class X11ListingTest : public ::testing::Test {
 protected:
  // One server for the suite; each test takes its windows down again, so every
  // test starts on a bare desktop.
  static void SetUpTestSuite() { xvfb_ = std::make_unique<Xvfb>(); }
  static void TearDownTestSuite() { xvfb_.reset(); }
  // Usable only between SetUpTestSuite and TearDownTestSuite, since the pointer is null outside
  // that span.
  static const std::string& display() { return xvfb_->display(); }

  // Expects a normal run that wrote console to standard output and its file
  // lines to Quorvane1.txt (or no file at all when nothing was listed).
  static void ExpectListing(const QuorvaneRun& run, const std::vector<std::string>& console) {
    // These are EXPECT checks, so one failing run reports its exit state, console and file
    // differences together.
    EXPECT_TRUE(run.process.exited);
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_EQ(run.process.err, "");
    EXPECT_EQ(run.process.out, CrLfLines(console));
    // An empty listing must leave no file behind, which is a stricter demand than an empty file;
    // the report text is not compared in that case.
    if (console.empty()) {
      EXPECT_EQ(run.files, std::vector<std::string>{});
    } else {
      EXPECT_EQ(run.files, std::vector<std::string>{"Quorvane1.txt"});
      // The expected file is derived from the console lines by a helper. Tests that must not
      // depend on that helper also compare run.report with literal text.
      EXPECT_EQ(run.report, FileLinesOf(CrLfLines(console)));
    }
  }

  static std::unique_ptr<Xvfb> xvfb_;
};

std::unique_ptr<Xvfb> X11ListingTest::xvfb_;

// Each visited window is followed by a full visit of its descendants at every depth, not just its
// direct children. Under T the walk starts at A, B and C in turn: A gives A, B, C and C again, B
// gives B and C, and C gives itself. Three nested descendants therefore make seven lines after the
// top-level one, and a chain of n makes 2^n - 1.
TEST_F(X11ListingTest, ChainOfFourListsEveryVisitLineForLine) {
  WindowTree tree(display(),
                  "window net_wm_name=T\n"
                  "  window net_wm_name=A\n"
                  "    window net_wm_name=B\n"
                  "      window net_wm_name=C\n");
  QuorvaneRun run = RunQuorvane(display());
  ExpectListing(run, {"*T:" + tree.Handle(0), " A", "\t B", "\t\t C", "\t C", " B", "\t C", " C"});
  // Spells the file out in full: a descendant line loses the single space before its text but
  // keeps its tabs, so "\t B" on the console is "\tB" here.
  EXPECT_EQ(run.report, CrLfLines({"*T:" + tree.Handle(0), "A", "\tB", "\t\tC", "\tC", "B",
                                   "\tC", "C"}));
}

TEST_F(X11ListingTest, TopOfTheStackingOrderFirstAndParentsBeforeChildren) {
  WindowTree tree(display(),
                  "window net_wm_name=first\n"
                  "  window net_wm_name=a\n"
                  "    window net_wm_name=a1\n"
                  "    window net_wm_name=a2\n"
                  "  window net_wm_name=b\n"
                  "window net_wm_name=second\n"
                  "  window net_wm_name=c\n");
  // The second top-level window has index 5 because first, a, a1, a2 and b take 0 to 4. The lines
  // a1 and a2 appear twice, once below a and once as descendants of first.
  ExpectListing(RunQuorvane(display()),
                {"*first:" + tree.Handle(0), " a", "\t a1", "\t a2", " a1", " a2", " b",
                 "*second:" + tree.Handle(5), " c"});
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  bool visible_only;
};

// Being mapped is not enough to count as visible: under-hidden is mapped, but its unmapped parent
// keeps it from being viewable, so it disappears together with hidden.
TEST_F(X11ListingTest, VisibleWordLimitsDescendantsToViewableOnes) {
  WindowTree tree(display(),
                  "window net_wm_name=Top\n"
                  "  window net_wm_name=shown\n"
                  "  window unmapped net_wm_name=hidden\n"
                  "    window net_wm_name=under-hidden\n"
                  "  window net_wm_name=last\n");
  const std::vector<std::string> all = {"*Top:" + tree.Handle(0), " shown", " hidden",
                                        "\t under-hidden", " under-hidden", " last"};
  const std::vector<std::string> visible = {"*Top:" + tree.Handle(0), " shown", " last"};
  // Only the first argument decides, compared as a whole word without regard to case. "visibles"
  // and a "visible" in second place both leave the full listing.
  const ArgumentCase cases[] = {
      {"no argument", {}, false},
      {"lower case", {"visible"}, true},
      {"upper case", {"VISIBLE"}, true},
      {"mixed case", {"ViSiBlE"}, true},
      {"second argument ignored", {"x", "visible"}, false},
      {"longer word", {"visibles"}, false},
      {"extra arguments after the word", {"visible", "x"}, true},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectListing(RunQuorvane(display(), c.arguments), c.visible_only ? visible : all);
  }
}

// A window carrying WM_STATE takes the place of its frame as the top-level line, and title-bar,
// which lies outside such a window, is dropped. The tooltip holds no WM_STATE window and stays
// top-level itself. The "manager" line takes no index, which is why Editor is 2 and not 3.
TEST_F(X11ListingTest, ProgramWindowsInFramesAreTheTopLevelLines) {
  // Frames as a running window manager makes them: the programs' windows carry
  // WM_STATE; a tabbed frame holds two, one minimized; the frames' own windows
  // are the manager's and not listed, even when named.
  WindowTree tree(display(),
                  "manager\n"
                  "window wm_name=frame\n"
                  "  window wm_name=title-bar\n"
                  "  window wm_state=normal net_wm_name=Editor\n"
                  "    window net_wm_name=toolbar\n"
                  "    window unmapped net_wm_name=hidden-panel\n"
                  "  window unmapped wm_state=iconic net_wm_name=Terminal\n"
                  "    window net_wm_name=screen\n"
                  "window unmapped wm_name=frame\n"
                  "  window wm_state=withdrawn net_wm_name=Withdrawn\n"
                  "    window net_wm_name=withdrawn-child\n"
                  "window wm_name=tooltip\n");
  {
    SCOPED_TRACE("without visible");
    // Withdrawn gets no line of its own, yet its child is still listed as a descendant, just as
    // below an unmapped top-level window without a manager.
    ExpectListing(RunQuorvane(display()),
                  {"*Editor:" + tree.Handle(2), " toolbar", " hidden-panel",
                   "*Terminal:" + tree.Handle(5), " screen", " withdrawn-child",
                   "*tooltip:" + tree.Handle(10)});
  }
  {
    SCOPED_TRACE("with visible: what a shown program shows, minimized or not");
    // Terminal is unmapped because it is minimized, so its screen is not viewable on the server,
    // but both are still listed. hidden-panel is dropped because it is unmapped itself, and
    // withdrawn-child goes because its program is not shown.
    ExpectListing(RunQuorvane(display(), {"visible"}),
                  {"*Editor:" + tree.Handle(2), " toolbar", "*Terminal:" + tree.Handle(5),
                   " screen", "*tooltip:" + tree.Handle(10)});
  }
}

// Mapping is tested separately for the top-level line and for what lies below it: an unmapped
// top-level window loses its own line without ending the walk into its children.
TEST_F(X11ListingTest, InvisibleTopLevelWithMappedChild) {
  WindowTree tree(display(),
                  "window unmapped net_wm_name=Hidden\n"
                  "  window net_wm_name=X\n");
  {
    SCOPED_TRACE("without visible: the child alone, no top-level line");
    ExpectListing(RunQuorvane(display()), {" X"});
  }
  {
    SCOPED_TRACE("with visible: the child is not viewable, nothing is listed");
    ExpectListing(RunQuorvane(display(), {"visible"}), {});
  }
}

// The limits count UTF-16 code units, not bytes or characters: 99 for a top-level text and 199 for
// a descendant. The handle is added after the cut, so a long title cannot push it off the line.
TEST_F(X11ListingTest, LongTextsAreCutTo99And199CodeUnits) {
  WindowTree tree(display(),
                  "window net_wm_name=\"t\"*150\n"
                  "  window wm_name=\"d\"*250\n"
                  "window wm_name:STRING=\"\\xe9\"*150\n"
                  "  window net_wm_name=\"\\xe2\\x82\\xac\"*250\n"
                  "  window net_wm_name=\"\\xf0\\x9f\\x98\\x80\"*120\n"
                  "window net_wm_name=\"x\"*3000\n");
  std::string euros, smileys, e_acute;
  // A euro sign is one code unit but three UTF-8 bytes, so 199 of them make 597 bytes of output. A
  // limit applied to bytes would fail here.
  for (int i = 0; i < 199; ++i) euros += "\xE2\x82\xAC";
  // 199 code units: 99 whole surrogate pairs and half of the next, which
  // becomes U+FFFD on the way out.
  for (int i = 0; i < 99; ++i) smileys += "\xF0\x9F\x98\x80";
  smileys += "\xEF\xBF\xBD";
  // The Latin-1 byte E9 is one code unit and two UTF-8 bytes, so this top-level text is 99
  // characters and 198 bytes long.
  for (int i = 0; i < 99; ++i) e_acute += "\xC3\xA9";
  ExpectListing(RunQuorvane(display()),
                {Cat({"*", std::string(99, 't'), ":", tree.Handle(0)}),
                 Cat({" ", std::string(199, 'd')}), Cat({"*", e_acute, ":", tree.Handle(2)}),
                 Cat({" ", euros}), Cat({" ", smileys}),
                 Cat({"*", std::string(99, 'x'), ":", tree.Handle(5)})});
}

// The match is exact and case-sensitive: "empty", "Empty1" and " Empty" are listed. A skipped
// window still counts as a level, so inner keeps its tab below the unlisted child and then appears
// again without one as a descendant of the top-level window. Untitled windows are skipped in the
// same way.
TEST_F(X11ListingTest, TextEmptyIsNeverListedButItsChildrenAre) {
  WindowTree tree(display(),
                  "window net_wm_name=Empty\n"
                  "  window net_wm_name=Empty\n"
                  "    window net_wm_name=inner\n"
                  "  window net_wm_name=empty\n"
                  "  window net_wm_name=Empty1\n"
                  "  window\n"
                  "    window net_wm_name=under-untitled\n"
                  "window wm_name=Empty\n"
                  "window net_wm_name=\" Empty\"\n");
  ExpectListing(RunQuorvane(display()),
                {"\t inner", " inner", " empty", " Empty1", "\t under-untitled",
                 " under-untitled", "* Empty:" + tree.Handle(8)});
}

struct NameCase {
  const char* name;
  const char* window;  // the properties of an x11_tree window line
  const char* listed;  // the text as listed, UTF-8; nullptr: not listed
};

TEST_F(X11ListingTest, WindowTextComesFromTheNameProperties) {
  // In the window column a doubled backslash leaves the escape as text for the description, while
  // the listed column holds the real bytes. Some listed strings are split before a letter such as
  // b because a C++ hex escape would otherwise swallow it as another digit. In the
  // invalid-sequence case, FF, the lone C3 and the cut-off E2 82 give one U+FFFD each, three in
  // all.
  const NameCase cases[] = {
      {"_NET_WM_NAME as UTF-8", "net_wm_name=\"gr\\xc3\\xbc\\xc3\\x9f\"", "gr\xC3\xBC\xC3\x9F"},
      {"_NET_WM_NAME before WM_NAME", "net_wm_name=new wm_name=old", "new"},
      {"empty _NET_WM_NAME falls back to WM_NAME", "net_wm_name=\"\" wm_name=old", "old"},
      {"WM_NAME STRING is Latin-1", "wm_name=\"caf\\xe9\"", "caf\xC3\xA9"},
      {"WM_NAME UTF8_STRING is UTF-8", "wm_name:UTF8_STRING=\"caf\\xc3\\xa9\"", "caf\xC3\xA9"},
      {"WM_NAME of another type is Latin-1", "wm_name:COMPOUND_TEXT=\"ab\\xe9\"", "ab\xC3\xA9"},
      {"_NET_WM_NAME of type STRING is Latin-1", "net_wm_name:STRING=\"\\xe9t\\xe9\"",
       "\xC3\xA9t\xC3\xA9"},
      {"one U+FFFD per invalid sequence", "net_wm_name=\"a\\xff\\xc3b\\xe2\\x82\"",
       "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"encoded surrogate", "net_wm_name=\"s\\xed\\xa0\\x80\"",
       "s\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"character outside the BMP", "net_wm_name=\"\\xf0\\x9f\\x98\\x80\"", "\xF0\x9F\x98\x80"},
      {"control characters", "net_wm_name=\"a\\tb\\x01c\\r\\nd\"",
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d"},
      {"C1 control in Latin-1", "wm_name=\"x\\x85y\"", "x\xEF\xBF\xBDy"},
      {"DEL", "wm_name=\"x\\x7fy\"", "x\xEF\xBF\xBDy"},
      {"name ends at a NUL", "wm_name=\"first\\x00second\"", "first"},
      {"name that is only a NUL", "wm_name=\"\\x00tail\"", nullptr},
      {"no name", "", nullptr},
  };
  // Each case is a top-level window, the first case on top.
  std::string description;
  for (const NameCase& c : cases) description += std::string("window ") + c.window + "\n";
  WindowTree tree(display(), description);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The handle index follows the case index even past unlisted cases, because their windows
    // exist and take a number too.
    if (cases[i].listed) expected.push_back(Cat({"*", cases[i].listed, ":", tree.Handle(i)}));
  }
  QuorvaneRun run = RunQuorvane(display());
  ExpectListing(run, expected);
  // The same texts as descendants, where the line has no handle to hide a fault.
  std::string nested = "window unmapped\n";
  for (const NameCase& c : cases) nested += std::string("  window ") + c.window + "\n";
  // Both trees are now on the desktop at once. The parent of the nested windows is unmapped, so
  // nothing below it is viewable.
  WindowTree nested_tree(display(), nested);
  // With "visible" the nested tree adds nothing, so the result must equal the first run.
  run = RunQuorvane(display(), {"visible"});
  ExpectListing(run, expected);
  std::vector<std::string> descendants;
  for (const NameCase& c : cases) {
    if (c.listed) descendants.push_back(std::string(" ") + c.listed);
  }
  // x11_tree puts its windows at the bottom of the stack: the second tree's
  // top-level window comes last.
  std::vector<std::string> all = expected;
  all.insert(all.end(), descendants.begin(), descendants.end());
  // Without the argument the nested texts appear as well, each as a descendant line with no
  // top-level line before them.
  ExpectListing(RunQuorvane(display()), all);
}

// 250 designations of JIS X 0208 (ESC $ ( B, 4 bytes each) fill the first read of
// a name and more, and decode to nothing; ESC ( B then designates ASCII again.
constexpr char kDesignationsOnly[] = "\"\\x1b$(B\"*250";
constexpr char kBackToAscii[] = "\"\\x1b(B\"";

// The text starts only after 250 * 4 + 3 = 1003 bytes that decode to nothing, so a reader that
// stops after its first piece would take the name for empty.
TEST_F(X11ListingTest, CompoundTextNameIsReadOnPastDesignationsUntilItHasText) {
  // In this table a null listed text does not mean "not listed": it marks the long run of x, whose
  // expected text depends on the limit. The @ marks where the designations are put in.
  const NameCase cases[] = {
      {"WM_NAME", "wm_name:COMPOUND_TEXT=@\"Title\"", "Title"},
      {"_NET_WM_NAME before WM_NAME", "net_wm_name:COMPOUND_TEXT=@\"Title\" wm_name=old",
       "Title"},
      {"text longer than either buffer", "wm_name:COMPOUND_TEXT=@\"x\"*300", nullptr},
      {"designations to the end fall back to WM_NAME",
       "net_wm_name:COMPOUND_TEXT=@ wm_name=old", "old"},
  };
  // Each case is a top-level window with a child of the same names, so that both
  // buffers (100 and 200 code units) are tried.
  std::string description;
  for (const NameCase& c : cases) {
    std::string window = c.window;
    // Each case needs exactly one @. Without one, find returns npos and replace throws; a second
    // one would stay in the description.
    window.replace(window.find('@'), 1, Cat({kDesignationsOnly, kBackToAscii}));
    description += Cat({"window ", window, "\n  window ", window, "\n"});
  }
  WindowTree tree(display(), description);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string top = cases[i].listed ? cases[i].listed : std::string(99, 'x');
    const std::string child = cases[i].listed ? cases[i].listed : std::string(199, 'x');
    // Each case makes two windows, so case 2 has its top-level window at index 4 and its child at
    // 5.
    expected.push_back(Cat({"*", top, ":", tree.Handle(2 * i)}));
    expected.push_back(Cat({" ", child}));
  }
  ExpectListing(RunQuorvane(display()), expected);

  // libX11 reads the same names from these properties.
  std::vector<std::string> viewed;
  for (const ViewedWindow& w : ViewDesktop(display(), "en_US.UTF-8")) {
    // The view gives whole names, so they are cut to the same limits here. substr counts bytes,
    // which matches code units only because these texts are ASCII.
    viewed.push_back(w.name.substr(0, w.depth == 0 ? 99 : 199));
  }
  std::vector<std::string> listed;
  for (const std::string& line : expected) {
    // Turns a line back into its bare text. A top-level line loses its star and everything from
    // the last colon on, so a colon inside a title would survive; a descendant line loses its
    // leading space.
    listed.push_back(line[0] == '*' ? line.substr(1, line.rfind(':') - 1) : line.substr(1));
  }
  EXPECT_EQ(viewed, listed);
}

// Both outputs are written as literal bytes, without the line helpers the other tests lean on, so
// a mistake in those helpers cannot hide here. The space inside "b c" shows that only the
// separating space is left out of the file.
TEST_F(X11ListingTest, ReportFileHoldsExactlyTheLinesAsUtf8WithCrLf) {
  WindowTree tree(display(),
                  "window net_wm_name=\"T\\xc3\\xa9\"\n"
                  "  window wm_name=A\n"
                  "    window wm_name=\"b c\"\n");
  QuorvaneRun run = RunQuorvane(display());
  EXPECT_EQ(run.report, "*T\xC3\xA9:" + tree.Handle(0) + "\r\nA\r\n\tb c\r\nb c\r\n");
  EXPECT_EQ(run.process.out, "*T\xC3\xA9:" + tree.Handle(0) + "\r\n A\r\n\t b c\r\n b c\r\n");
}

TEST_F(X11ListingTest, ReportFilesAreNumberedAcrossRuns) {
  WindowTree tree(display(), "window net_wm_name=Main\n");
  // A top-level line has no leading space, so one string serves for both the console and the file.
  const std::string line = CrLfLines({"*Main:" + tree.Handle(0)});
  const std::string directory = MakeTempDir();
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // The runs share one directory on purpose: each must find the earlier reports and take the
    // next number.
    const RunResult result = RunQuorvaneIn(directory, display());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, line);
    EXPECT_EQ(ReadFileBytes(directory + "/Quorvane" + std::to_string(run) + ".txt"), line);
  }
  // A gap is filled first.
  ASSERT_EQ(unlink((directory + "/Quorvane2.txt").c_str()), 0);
  // With 1 and 3 present the next report is number 2, not 4, and the listing of the directory
  // shows that no fourth file was made.
  EXPECT_EQ(RunQuorvaneIn(directory, display()).exit_code, 0);
  EXPECT_EQ(ListDirectory(directory),
            (std::vector<std::string>{"Quorvane1.txt", "Quorvane2.txt", "Quorvane3.txt"}));
  EXPECT_EQ(ReadFileBytes(directory + "/Quorvane2.txt"), line);
  RemoveTree(directory);
}

TEST_F(X11ListingTest, DesktopWithNothingToListLeavesNoFile) {
  const struct {
    const char* name;
    const char* description;
  } cases[] = {
      {"bare desktop", ""},
      {"untitled windows", "window\n  window\n    window\n"},
      {"titled top-level window that is not mapped", "window unmapped net_wm_name=T\n"},
      {"windows titled Empty", "window net_wm_name=Empty\n  window wm_name=Empty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tree lives for one pass of the loop, so each case starts from a bare desktop again.
    WindowTree tree(display(), c.description);
    ExpectListing(RunQuorvane(display()), {});
  }
}

TEST_F(X11ListingTest, UnreachableDisplayEndsWithOneLineOnStandardError) {
  // A display number nobody serves: no socket of that name.
  int free_number = 60000;
  struct stat info;
  // Counts up from 60000 until no socket file has that number, so the connection attempt in the
  // table finds nobody listening.
  while (stat(("/tmp/.X11-unix/X" + std::to_string(free_number)).c_str(), &info) == 0)
    ++free_number;
  const std::string free_display = Cat({":", std::to_string(free_number)});
  const struct {
    const char* name;
    std::string display;  // empty: DISPLAY unset
    std::string message;
  } cases[] = {
      {"DISPLAY unset", "", "cannot open display: DISPLAY is not set"},
      {"nobody listening", free_display,
       "cannot open display \"" + free_display + "\": connection refused"},
      {"not a display name", "no-colon",
       "cannot open display \"no-colon\": not a valid display name"},
      {"screen the server lacks", display() + ".7",
       "cannot open display \"" + display() + ".7\": the server has no such screen"},
  };
  // Copied into a string because the pointer from getenv may not survive the unsetenv below.
  const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string directory = MakeTempDir();
    RunResult result;
    if (c.display.empty()) {
      // DISPLAY has to be absent altogether, not merely empty, so the program is started directly
      // instead of through the helper that takes a display name.
      unsetenv("DISPLAY");
      RunOptions options;
      options.argv = {QuorvaneBinary()};
      options.cwd = directory;
      result = RunProcess(options);
      // Restored before the checks, so the following cases and tests see the environment as it
      // was.
      if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    } else {
      result = RunQuorvaneIn(directory, c.display);
    }
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    // Compares all of standard error, so a second line or a missing prefix fails as well.
    EXPECT_EQ(result.err, "quorvane: window system error: " + c.message + "\n");
    // A failed start must not leave an empty report behind, as that would use up a number in the
    // directory.
    EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{});
    RemoveTree(directory);
  }
}

}  // namespace
}  // namespace quorvane::testing
