/*
 * Runs the walk over an in-memory window tree and checks the two listings, the calls made to the
 * window system and what outlives an error. A test first adds windows by handle, parent, text and
 * visibility (parent 0 makes a window top-level), hooks calls with OnCall where it must look at
 * the run or break it midway, and only then starts it. Console and report are expected to hold the
 * same lines, except that the console puts a space before a descendant's text. Some hooks and
 * checks read TheRun, the state that the walk itself updates.
 */
#include <map>
#include <new>

#include "run/fatal_error.h"
#include "run/run_driver.h"
#include "run/run_state.h"
#include "support/run_fixture.h"
#include "walk/window_walk.h"

namespace quorvane::testing {
namespace {

using Call = MemoryWindowSystem::Call;

class WindowWalkTest : public RunFixture {};

// A parameterised case's test name, from its own name.
template <class Info>
std::string CaseName(const Info& info) {
  // Test names may hold only letters, digits and underscores, so "top-level text cut to 99"
  // becomes "top_level_text_cut_to_99". Names in one table must still differ after this, because
  // GoogleTest rejects duplicates.
  std::string name = info.param.name;
  // isalnum is undefined for a negative char, hence the cast for bytes above 0x7F.
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// A walk covers all descendants of its window, not just the children, and each descendant that has
// children starts a walk of its own, one tab deeper. So C is listed four times: through A and then
// B (two tabs), through A alone, through B alone (one tab each), and straight from T.
TEST_F(WindowWalkTest, ChainOfFourListsEveryVisitInWalkOrder) {
  windows_.Add(0x2A, 0, u"T");
  windows_.Add(0x2B, 0x2A, u"A");
  windows_.Add(0x2C, 0x2B, u"B");
  windows_.Add(0x2D, 0x2C, u"C");

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(Console(), CrLfLines({"*T:0000002A", " A", "\t B", "\t\t C", "\t C", " B", "\t C", " C"}));
  EXPECT_EQ(Report(), CrLfLines({"*T:0000002A", "A", "\tB", "\t\tC", "\tC", "B", "\tC", "C"}));
}

TEST_F(WindowWalkTest, WindowKLevelsDownIsVisitedBinomiallyOftenAtEachDepth) {
  // A chain of 8 below a top-level window: level k is listed 2^(k-1) times,
  // binomial(k-1, d) of them at depth d.
  constexpr int kLevels = 8;
  windows_.Add(1, 0, u"top");
  // Window 1 + k hangs from window k, so level 1 is handle 2 below the top window 1. The label has
  // a single digit, which the parsing below relies on: kLevels cannot go past 9.
  for (int k = 1; k <= kLevels; ++k)
    windows_.Add(1 + k, k, u"L" + std::u16string(1, static_cast<char16_t>(u'0' + k)));

  ASSERT_EQ(Run(), 0);

  std::map<std::pair<int, int>, int> visits;  // (level, depth) -> lines
  std::string report = Report();
  for (std::size_t start = 0, end; (end = report.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    std::string line = report.substr(start, end - start);
    if (line[0] == '*') continue;
    // In the report the tabs stand directly before the text, so their number is the depth:
    // "\t\tL3" counts for level 3 at depth 2.
    std::size_t tabs = line.find_first_not_of('\t');
    ASSERT_EQ(line.substr(tabs, 1), "L");
    ++visits[{line[tabs + 1] - '0', static_cast<int>(tabs)}];
  }
  for (int k = 1; k <= kLevels; ++k) {
    int binomial = 1;  // binomial(k-1, d), built up along d
    for (int d = 0; d < k; ++d) {
      // The extra parentheses keep the macro from splitting its argument at the comma inside the
      // braces. A pair that was never listed reads as 0 and fails the comparison.
      EXPECT_EQ((visits[{k, d}]), binomial) << "level " << k << " depth " << d;
      // Multiplying before dividing keeps the division exact: for k = 4 the values run 1, 3, 3, 1.
      binomial = binomial * (k - 1 - d) / (d + 1);
    }
  }
}

// One top-level window with one child. Expected lines are written without CR LF and in the
// report's form; the console's lines are derived from them.
struct TextCase {
  const char* name;
  std::u16string top_text;
  std::u16string child_text;
  std::u16string child_message_text;
  std::vector<std::string> expected_report;
};

// Test names show the case's own name, not its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Strings with an embedded NUL carry an explicit length, since a bare literal would end at the
// first NUL. Each control character becomes its own U+FFFD, so CR LF gives two, while the
// printable rest of an escape sequence, such as [31m, stays.
const TextCase kTextCases[] = {
    {"handle of value 1 has seven zeros", u"Main", u"", u"", {"*Main:00000001"}},
    {"top-level text cut to 99", std::u16string(150, u'x'), u"", u"",
     {"*" + std::string(99, 'x') + ":00000001"}},
    {"descendant text cut to 199", u"T", std::u16string(250, u'y'), u"",
     {"*T:00000001", std::string(199, 'y')}},
    {"message answer stands in for missing text", u"T", u"", u"from message",
     {"*T:00000001", "from message"}},
    {"message answer cut to 199", u"T", u"", std::u16string(300, u'm'),
     {"*T:00000001", std::string(199, 'm')}},
    {"exactly Empty is never listed", u"Empty", u"Empty", u"", {}},
    {"lower-case empty is listed", u"empty", u"Emptyx", u"",
     {"*empty:00000001", "Emptyx"}},
    {"text up to the first NUL", std::u16string(u"ab\0cd", 5), std::u16string(u"\0zz", 3), u"",
     {"*ab:00000001"}},
    {"controls become U+FFFD", u"a\tb\r\nc", std::u16string(u"x\x1B[31m\x7F\x85y"), u"",
     {"*a\uFFFDb\uFFFD\uFFFDc:00000001", "x\uFFFD[31m\uFFFD\uFFFDy"}},
    {"non-ASCII is UTF-8", u"Grüße €", u"\U0001F600", u"",
     {"*Grüße €:00000001", "\U0001F600"}},
    {"lone surrogate becomes U+FFFD", u"a\xD800z", u"", u"", {"*a\uFFFDz:00000001"}},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class TextCaseTest : public RunFixture, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextCaseTest, ListsTextAsTheLineFormatsSay) {
  const TextCase& c = GetParam();
  windows_.Add(1, 0, c.top_text);
  windows_.Add(2, 1, c.child_text);
  windows_.At(2).message_text = c.child_message_text;

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(Report(), CrLfLines(c.expected_report));
  std::vector<std::string> console_lines;
  // The child is at depth 0, so its console line is the report line with a space in front. At a
  // greater depth the space would have to go after the tabs.
  for (const std::string& line : c.expected_report)
    console_lines.push_back(line[0] == '*' ? line : " " + line);
  EXPECT_EQ(Console(), CrLfLines(console_lines));
}

INSTANTIATE_TEST_SUITE_P(Texts, TextCaseTest, ::testing::ValuesIn(kTextCases),
                         CaseName<::testing::TestParamInfo<TextCase>>);

// Windows 2 and 3 hang directly from window 1 and are visited once each, so a count of 1 means one
// call per visit.
TEST_F(WindowWalkTest, MessageFallbackAskedOnlyWhenTextCallYieldsNothing) {
  windows_.Add(1, 0, u"T");
  windows_.Add(2, 1, u"text");
  windows_.Add(3, 1, u"");
  windows_.At(3).message_text = u"answer";

  ASSERT_EQ(Run(), 0);

  EXPECT_EQ(windows_.CallCount(Call::kGetTextLengthMessage, 2), 0);
  EXPECT_EQ(windows_.CallCount(Call::kGetTextMessage, 2), 0);
  EXPECT_EQ(windows_.CallCount(Call::kGetTextLengthMessage, 3), 1);
  EXPECT_EQ(windows_.CallCount(Call::kGetTextMessage, 3), 1);
  // Top-level windows are read with the text call alone.
  EXPECT_EQ(windows_.CallCount(Call::kGetTextLengthMessage, 1), 0);
  EXPECT_EQ(Report(), CrLfLines({"*T:00000001", "text", "answer"}));
}

// The grandchild appears at depth 1 in window 2's walk and again at depth 0 in window 1's: a
// parent that is not listed still adds to the depth.
TEST_F(WindowWalkTest, WindowWithoutTextIsWalkedButNotListed) {
  windows_.Add(1, 0, u"");     // titled nothing: not listed, children still walked
  windows_.Add(2, 1, u"");     // no text, no message answer
  windows_.Add(3, 2, u"grandchild");

  ASSERT_EQ(Run(), 0);

  EXPECT_EQ(Console(), CrLfLines({"\t grandchild", " grandchild"}));
}

// The flags apply to T and its child X. The grandchild Y has no flag of its own, so where it is
// missing, an ancestor hides it.
struct VisibilityCase {
  const char* name;
  std::vector<std::string> arguments;
  bool top_shown;
  bool child_shown;
  std::vector<std::string> expected_console;
};

// Test names show the case's own name, not its bytes.
void PrintTo(const VisibilityCase& c, std::ostream* os) { *os << c.name; }

// Without the argument an invisible top-level window is left out, yet invisible descendants are
// listed. With it, descendants must be visible too, and the upper-case spelling works as well.
const VisibilityCase kVisibilityCases[] = {
    {"invisible top-level, visible child listed alone", {}, false, true, {" X", "\t Y", " Y"}},
    {"visible only: hidden ancestor hides all", {"visible"}, false, true, {}},
    {"visible only: invisible child skipped, grandchild hidden too", {"visible"}, true, false,
     {"*T:00000001"}},
    {"no argument lists invisible descendants", {}, true, false,
     {"*T:00000001", " X", "\t Y", " Y"}},
    {"visible only, all shown", {"VISIBLE"}, true, true, {"*T:00000001", " X", "\t Y", " Y"}},
};

class VisibilityTest : public RunFixture, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(VisibilityTest, ListsWhatTheVisibilityRulesAllow) {
  const VisibilityCase& c = GetParam();
  windows_.Add(1, 0, u"T", c.top_shown);
  windows_.Add(2, 1, u"X", c.child_shown);
  windows_.Add(3, 2, u"Y");

  ASSERT_EQ(Run(c.arguments), 0);

  EXPECT_EQ(Console(), CrLfLines(c.expected_console));
  // Whatever is listed, every window's children are walked.
  EXPECT_EQ(windows_.CallCount(Call::kHasChildWindow, 2), 1);
}

INSTANTIATE_TEST_SUITE_P(Visibility, VisibilityTest, ::testing::ValuesIn(kVisibilityCases),
                         CaseName<::testing::TestParamInfo<VisibilityCase>>);

TEST_F(WindowWalkTest, VisibleOnlyGivesAnInvisibleDescendantNoRecord) {
  windows_.Add(1, 0, u"T");
  windows_.Add(2, 1, u"hidden", false);
  windows_.Add(3, 0, u"next");
  std::u16string recorded_before_next;
  // The hook runs while "next" is being read, before its own record replaces the previous one. Had
  // the hidden window been recorded, its text would be found here instead of T.
  windows_.OnCall(Call::kGetWindowText, 3,
                  [&] { recorded_before_next = TheRun.LastWindow->WindowText; });

  ASSERT_EQ(Run({"visible"}), 0);

  EXPECT_EQ(recorded_before_next, u"T");
  EXPECT_EQ(windows_.CallCount(Call::kGetWindowText, 2), 0);
}

TEST_F(WindowWalkTest, EveryTopLevelWindowIsRecordedListedOrNot) {
  windows_.Add(7, 0, u"", true);
  windows_.Add(8, 0, u"hidden\t title", false);
  windows_.Add(9, 0, u"last");
  std::vector<std::pair<std::uint32_t, std::u16string>> records;
  // Runs twice: when window 8's text is asked for, the last record is still window 7's; when its
  // visibility is asked for, the record is already its own. Window 7 has no text and is recorded
  // as "Empty", the same text that is never listed.
  auto look = [&] {
    records.emplace_back(TheRun.LastWindow->WindowHandle, TheRun.LastWindow->WindowText);
  };
  // 7 is recorded before 8 is read; 8 before its visibility is asked.
  windows_.OnCall(Call::kGetWindowText, 8, look);
  windows_.OnCall(Call::kIsWindowVisible, 8, look);

  ASSERT_EQ(Run(), 0);

  // The record keeps the text as read, controls and all.
  std::vector<std::pair<std::uint32_t, std::u16string>> expected = {{7, u"Empty"},
                                                                    {8, u"hidden\t title"}};
  EXPECT_EQ(records, expected);
  EXPECT_EQ(TheRun.LastWindow, nullptr) << "released at the end of the run";
  EXPECT_EQ(Console(), CrLfLines({"*last:00000009"}));
}

// A missing text and the literal title Empty both rule a window out before its visibility matters,
// so only window 9 costs that call.
TEST_F(WindowWalkTest, TopLevelWindowWithoutTextIsNotAskedWhetherItIsShown) {
  windows_.Add(7, 0, u"");
  windows_.Add(8, 0, u"Empty");
  windows_.Add(9, 0, u"T");

  ASSERT_EQ(Run(), 0);

  EXPECT_EQ(windows_.CallCount(Call::kIsWindowVisible, 7), 0);
  EXPECT_EQ(windows_.CallCount(Call::kIsWindowVisible, 8), 0);
  EXPECT_EQ(windows_.CallCount(Call::kIsWindowVisible, 9), 1);
  EXPECT_EQ(Console(), CrLfLines({"*T:00000009"}));
}

TEST_F(WindowWalkTest, ErrorInNestedWalkEndsThatWalkAndRestoresDepth) {
  // T: A (child B fails once when read), C. The failure ends A's nested walk
  // only; T's walk reaches B again (now readable) and C.
  windows_.Add(1, 0, u"T");
  windows_.Add(2, 1, u"A");
  windows_.Add(3, 2, u"B");
  windows_.Add(4, 3, u"D");
  windows_.Add(5, 1, u"C");
  windows_.Add(6, 0, u"U");
  // The hook runs at every read of B, so the flag limits the failure to the first. Otherwise T's
  // walk would fail on B as well, and D and C would not be listed.
  bool failed = false;
  windows_.OnCall(Call::kGetWindowText, 3, [&] {
    if (!failed) {
      failed = true;
      throw IoError(5, "injected");
    }
  });

  ::testing::internal::CaptureStderr();
  int status = Run();
  std::string error = ::testing::internal::GetCapturedStderr();

  // The walk went on; the run, which remembered the error, did not succeed.
  EXPECT_EQ(Report(), CrLfLines({"*T:00000001", "A", "B", "\tD", "D", "C", "*U:00000006"}));
  // A depth left at 1 by the failed walk would also have put a tab before the B that follows in
  // the report.
  EXPECT_EQ(TheRun.Depth, 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(error, "quorvane: I/O error: injected\n");
}

TEST_F(WindowWalkTest, ErrorInTopLevelDescendantWalkSkipsTheRestOfThatWalkOnly) {
  windows_.Add(1, 0, u"T");
  windows_.Add(2, 1, u"A");
  windows_.Add(3, 1, u"B");
  windows_.Add(4, 0, u"U");
  windows_.Add(5, 4, u"V");
  // A sits directly below T, so this breaks T's own descendant walk. No outer walk is left to
  // reach B again, and B stays unlisted, while U's walk starts afresh.
  windows_.OnCall(Call::kGetWindowText, 2, [] { throw std::bad_alloc(); });

  ::testing::internal::CaptureStderr();
  int status = Run();
  std::string error = ::testing::internal::GetCapturedStderr();

  // Memory that ran out is a failed run even where the walk went on past it.
  EXPECT_EQ(Report(), CrLfLines({"*T:00000001", "*U:00000004", "V"}));
  EXPECT_EQ(Console(), CrLfLines({"*T:00000001", "*U:00000004", " V"}));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(error, "quorvane: out of memory: std::bad_alloc\n");
}

TEST_F(WindowWalkTest, FirstFailureOfAnyKindIsTheOneReported) {
  // T's descendant walk fails first; a later failure, inside a descendant walk or
  // while a top-level window is read, does not take its place.
  using Raise = void (*)();
  // Captureless lambdas convert to the plain function pointer Raise. later_at_top_level chooses
  // where the second failure strikes: at U itself or at its child B.
  struct Case {
    const char* name;
    Raise first;
    Raise later;
    bool later_at_top_level;
    const char* report;
  };
  const Case cases[] = {
      {"console, then lost window system", [] { throw IoError(28, "console full"); },
       [] { throw WindowSystemError("connection lost"); }, true,
       "quorvane: I/O error: console full\n"},
      {"memory, then console", [] { throw std::bad_alloc(); },
       [] { throw IoError(32, "pipe gone"); }, true, "quorvane: out of memory: std::bad_alloc\n"},
      {"window system, then memory", [] { throw WindowSystemError("connection lost"); },
       [] { throw std::bad_alloc(); }, false,
       "quorvane: window system error: connection lost\n"},
      {"console, then console", [] { throw IoError(28, "first"); },
       [] { throw IoError(28, "second"); }, false, "quorvane: I/O error: first\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window system for each case keeps one case's windows and hooks out of the next.
    MemoryWindowSystem windows;
    windows.Add(1, 0, u"T");
    windows.Add(2, 1, u"A");
    windows.Add(3, 0, u"U");
    windows.Add(4, 3, u"B");
    windows.OnCall(Call::kGetWindowText, 2, c.first);
    // Asking whether window 3 is visible belongs to handling a top-level window; reading window
    // 4's text belongs to U's descendant walk.
    windows.OnCall(c.later_at_top_level ? Call::kIsWindowVisible : Call::kGetWindowText,
                   c.later_at_top_level ? 3 : 4, c.later);

    ::testing::internal::CaptureStderr();
    // Goes past the fixture's Run() to pass in this case's own window system. The console is
    // shared by all cases, so only the status and the error text are checked.
    int status = RunToExitStatus({}, windows, *console_);
    std::string error = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(error, c.report);
  }
}

TEST_F(WindowWalkTest, ErrorReadingTopLevelWindowEndsTheRunKeepingEarlierLines) {
  windows_.Add(1, 0, u"T");
  windows_.Add(2, 1, u"A");
  windows_.Add(3, 0, u"U");
  windows_.Add(4, 0, u"never");
  // By now T and its child have been listed, but U has not. Unlike an error inside a descendant
  // walk, this one ends the run, so window 4 is not even read.
  windows_.OnCall(Call::kIsWindowVisible, 3, [] { throw IoError(32, "injected failure"); });

  ::testing::internal::CaptureStderr();
  int status = Run();
  std::string error = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, 1);
  EXPECT_EQ(error, "quorvane: I/O error: injected failure\n");
  EXPECT_EQ(Console(), CrLfLines({"*T:00000001", " A"}));
  EXPECT_EQ(Report(), CrLfLines({"*T:00000001", "A"}));
  EXPECT_EQ(windows_.CallCount(Call::kGetWindowText, 4), 0);
}

}  // namespace
}  // namespace quorvane::testing
