// quorvane.exe under Wine over window trees made by win32_tree.exe: what it lists,
// how the lines look, and that the report file carries the same lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/wine_desktop.h"

namespace quorvane::testing {
namespace {

using Lines = std::vector<std::string>;

class WineListingTest : public WineTest {};

// Each window starts a walk over everything below it, one tab deeper, and the outer walk then goes
// on to those same windows itself. Under T the outer walk meets A, B and C with no tab, the walk
// from A meets B and C with one, and the walk from B meets C with two. So A is listed once, B
// twice and C four times: seven lines after the top one.
TEST_F(WineListingTest, NestedWalksRepeatDeeperWindowsAtEveryDepth) {
  TestTree tree(
      "window \"T\"\n"
      "  window \"A\"\n"
      "    window \"B\"\n"
      "      window \"C\"\n");
  RunResult run = RunQuorvane();
  ExpectSuccess(run);
  const std::string top = "*T:" + tree.Handle(0);
  EXPECT_EQ(LinesFrom(CrLfLines(run.out), top, 8),
            (Lines{top, " A", "\t B", "\t\t C", "\t C", " B", "\t C", " C"}));
  // The report has the same order and tabs but no space before a descendant's text.
  EXPECT_EQ(LinesFrom(CrLfLines(Report(1)), top, 8),
            (Lines{top, "A", "\tB", "\t\tC", "\tC", "B", "\tC", "C"}));
  ExpectReportMatchesConsole(run.out, Report(1));
}

struct VisibleWordCase {
  const char* name;
  std::vector<std::string> arguments;
  bool visible_only;
};

// The word counts only as the first argument, in any letter case, and only as a whole: "visibles"
// guards against a prefix match, and {"x", "visible"} against a search through all arguments.
const VisibleWordCase kVisibleWordCases[] = {
    {"no argument", {}, false},
    {"mixed case", {"ViSiBlE"}, true},
    {"upper case", {"VISIBLE"}, true},
    {"second argument ignored", {"x", "visible"}, false},
    {"longer word", {"visibles"}, false},
};

TEST_F(WineListingTest, VisibleWordLimitsDescendantsToVisibleOnes) {
  TestTree tree(
      "window \"Shown top\"\n"
      "  window \"Shown child\"\n"
      "  window hidden \"Hidden child\"\n"
      "    window \"Under hidden\"\n"
      "window hidden \"Hidden top\"\n"
      "  window \"Child of hidden top\"\n");
  const std::string top = "*Shown top:" + tree.Handle(0);
  int run_number = 0;
  for (const VisibleWordCase& c : kVisibleWordCases) {
    SCOPED_TRACE(c.name);
    RunResult run = RunQuorvane(c.arguments);
    ExpectSuccess(run);
    Lines console = CrLfLines(run.out);
    // All the runs share the test's directory, so the first case writes Quorvane1.txt, the second
    // Quorvane2.txt and so on. The counter has to go up once per run, in step with those names.
    ExpectReportMatchesConsole(run.out, Report(++run_number));
    if (c.visible_only) {
      // "Under hidden" and "Child of hidden top" are not marked hidden themselves, but a window
      // inside a hidden one is not visible either, so both must go.
      EXPECT_EQ(LinesFrom(console, top, 2), (Lines{top, " Shown child"}));
      EXPECT_FALSE(HasLine(console, " Hidden child"));
      EXPECT_FALSE(HasLine(console, " Under hidden"));
      EXPECT_FALSE(HasLine(console, "\t Under hidden"));
      EXPECT_FALSE(HasLine(console, " Child of hidden top"));
    } else {
      EXPECT_EQ(LinesFrom(console, top, 5),
                (Lines{top, " Shown child", " Hidden child", "\t Under hidden", " Under hidden"}));
      // The hidden top-level window prints no line, yet its descendants are still walked. This
      // title spells "hidden" in lower case, so the search for "Hidden top" below cannot match it.
      EXPECT_TRUE(HasLine(console, " Child of hidden top"));
    }
    // An invisible top-level window is never listed, whatever the word.
    for (const std::string& line : console) EXPECT_EQ(line.find("Hidden top"), std::string::npos);
  }
}

TEST_F(WineListingTest, LongTextsKeepTheirFirst99Or199Characters) {
  // The first letter tells the windows apart once their texts are cut. The length must be at least
  // 1, because t[0] is overwritten.
  auto text = [](char first, std::size_t length) {
    std::string t(length, 'x');
    t[0] = first;
    return t;
  };
  // Each limit is tried from both sides: for top-level titles 150 is cut to 99 and 99 stays whole,
  // for descendants 250 is cut to 199 and 199 stays whole. E has no caption and answers with its
  // text, so the same limit is checked on that route.
  TestTree tree("window \"" + text('A', 150) + "\"\n" +
                "window \"" + text('B', 99) + "\"\n" +
                "  window \"" + text('C', 250) + "\"\n" +
                "  window \"" + text('D', 199) + "\"\n" +
                "  window answers \"" + text('E', 250) + "\"\n");
  RunResult run = RunQuorvane();
  ExpectSuccess(run);
  Lines console = CrLfLines(run.out);
  EXPECT_TRUE(HasLine(console, "*" + text('A', 99) + ":" + tree.Handle(0)));
  const std::string second = "*" + text('B', 99) + ":" + tree.Handle(1);
  EXPECT_EQ(LinesFrom(console, second, 4),
            (Lines{second, " " + text('C', 199), " " + text('D', 199), " " + text('E', 199)}));
  ExpectReportMatchesConsole(run.out, Report(1));
}

TEST_F(WineListingTest, WindowsWithoutTextOrTitledEmptyAreWalkedButNotListed) {
  TestTree tree(
      "window \"Empty\"\n"
      "  window \"Child of Empty\"\n"
      "window \"Holder\"\n"
      "  window \"Empty\"\n"
      "    window \"Below Empty\"\n"
      "  window \"empty\"\n"
      "  window \"Empty1\"\n"
      "  window\n"
      "    window \"Below untitled\"\n");
  RunResult run = RunQuorvane();
  ExpectSuccess(run);
  Lines console = CrLfLines(run.out);
  // Handles count every window of the description in order, children included: Empty is 0, its
  // child 1 and Holder 2.
  const std::string holder = "*Holder:" + tree.Handle(2);
  // An unlisted window still adds a level: "Below Empty" comes first with one tab, from the walk
  // of its unlisted parent, then without a tab from Holder's own walk. "empty" and "Empty1" are
  // listed, so only the exact title, letter case included, is left out.
  EXPECT_EQ(LinesFrom(console, holder, 7),
            (Lines{holder, "\t Below Empty", " Below Empty", " empty", " Empty1",
                   "\t Below untitled", " Below untitled"}));
  EXPECT_FALSE(HasLine(console, "*Empty:" + tree.Handle(0)));
  EXPECT_TRUE(HasLine(console, " Child of Empty"));
  EXPECT_FALSE(HasLine(console, " Empty"));
  ExpectReportMatchesConsole(run.out, Report(1));
}

TEST_F(WineListingTest, DescendantsWithoutCaptionAreAskedForTheirText) {
  // A top-level window is read by its caption alone, so one whose caption is
  // empty is not listed even when it would answer the message.
  TestTree tree(
      "window answers \"Top asked\"\n"
      "  window \"Child of asking top\"\n"
      "window \"Asking parent\"\n"
      "  window answers \"Asked child\"\n"
      "  window \"Titled\" answers \"Not asked\"\n");
  RunResult run = RunQuorvane();
  ExpectSuccess(run);
  Lines console = CrLfLines(run.out);
  const std::string parent = "*Asking parent:" + tree.Handle(2);
  // A caption wins over an answer: "Titled" is listed by its caption, and the text it would have
  // answered with appears nowhere.
  EXPECT_EQ(LinesFrom(console, parent, 3), (Lines{parent, " Asked child", " Titled"}));
  EXPECT_TRUE(HasLine(console, " Child of asking top"));
  // Searching the whole output, not whole lines, finds the text at any depth and with any prefix.
  EXPECT_EQ(run.out.find("Top asked"), std::string::npos);
  EXPECT_EQ(run.out.find("Not asked"), std::string::npos);
  ExpectReportMatchesConsole(run.out, Report(1));
}

TEST_F(WineListingTest, MultiLineEditControlStaysOneLine) {
  TestTree tree(
      "window \"Editor\"\n"
      "  edit \"first line\\r\\nsecond line\\r\\n\"\n"
      "  window \"After editor\"\n");
  RunResult run = RunQuorvane();
  ExpectSuccess(run);
  const std::string top = "*Editor:" + tree.Handle(0);
  // Control characters become U+FFFD, which code page 1252 writes as '?'.
  EXPECT_EQ(LinesFrom(CrLfLines(run.out), top, 3),
            (Lines{top, " first line??second line??", " After editor"}));
  ExpectReportMatchesConsole(run.out, Report(1));
}

TEST_F(WineListingTest, TextOutsideTheAnsiCodePageBecomesItsDefaultCharacter) {
  // Code page 1252 holds e-acute (E9) and the euro sign (80); Zhe and the CJK
  // character have no mapping and become '?'; A-macron best-fits to A.
  TestTree tree(
      "window \"Encoding\"\n"
      "  window \"caf\\u00e9 \\u20ac \\u0416 \\u4e2d \\u0100\"\n");
  RunResult run = RunQuorvane();
  ExpectSuccess(run);
  const std::string top = "*Encoding:" + tree.Handle(0);
  // The space after each hex escape matters: without it, a following hex digit would be read as
  // part of the escape.
  EXPECT_EQ(LinesFrom(CrLfLines(run.out), top, 2), (Lines{top, " caf\xE9 \x80 ? ? A"}));
  // The report is compared with literal bytes too, so both outputs are pinned to the code page and
  // not just to each other.
  EXPECT_EQ(LinesFrom(CrLfLines(Report(1)), top, 2), (Lines{top, "caf\xE9 \x80 ? ? A"}));
}

}  // namespace
}  // namespace quorvane::testing
