/*
 * Checks how a UTF-16 command line is split into pieces, program name included, and how a word is
 * matched against "visible". The splitting rules live in one table that drives a parameterized
 * test, one test per row. The word match has its own smaller table, looped over inside a single
 * test.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

struct SplitCase {
  const char* name;
  std::u16string command_line;
  std::vector<std::u16string> pieces;
};

// Test names show the case's own name, not its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// Quotes switch separators off and on and are dropped, even in mid-word. A backslash does not
// escape them: in a\"b c" the backslash stays, the quote opens a run, and the piece is a\b c. The
// NUL row passes its length explicitly, since the string would otherwise stop before the NUL.
const SplitCase kSplitCases[] = {
    {"program name alone", u"quorvane.exe", {u"quorvane.exe"}},
    {"empty line", u"", {}},
    {"only separators", u" \t\r\n ", {}},
    {"one argument", u"q visible", {u"q", u"visible"}},
    {"every control up to space separates", u"q\x01" u"a\x1F" u"b\x20" u"c", {u"q", u"a", u"b", u"c"}},
    {"runs of separators", u"  q \t  a   b  ", {u"q", u"a", u"b"}},
    {"quoted word", u"q \"visible\"", {u"q", u"visible"}},
    {"partly quoted word", u"q vis\"ib\"le", {u"q", u"visible"}},
    {"quoted run keeps separators", u"\"C:\\Program Files\\q.exe\" a b",
     {u"C:\\Program Files\\q.exe", u"a", u"b"}},
    {"quoted run joins neighbours", u"q a\" b \"c", {u"q", u"a b c"}},
    {"unclosed quote runs to the end", u"q \"a b", {u"q", u"a b"}},
    {"empty quotes make an empty argument", u"q \"\" visible", {u"q", u"", u"visible"}},
    {"backslash is ordinary", u"q a\\\"b c\"", {u"q", u"a\\b c"}},
    {"NUL ends the line", std::u16string(u"q a\0b", 5), {u"q", u"a"}},
    {"non-ASCII kept", u"q \u00E9t\u00E9 \U0001F600", {u"q", u"\u00E9t\u00E9", u"\U0001F600"}},
    {"DEL and U+00A0 are not separators", u"q a\x7F" u"b\u00A0c", {u"q", u"a\x7F" u"b\u00A0c"}},
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsIntoPieces) {
  EXPECT_EQ(SplitCommandLine(GetParam().command_line), GetParam().pieces);
}

// Tests are named by index because the case names hold spaces, which GoogleTest does not accept in
// test names.
INSTANTIATE_TEST_SUITE_P(Cases, SplitCommandLineTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(IsVisibleWordTest, AsciiLettersInAnyCaseOnly) {
  struct Case {
    std::u16string word;
    bool visible;
  };
  const Case cases[] = {
      {u"visible", true},   {u"VISIBLE", true},  {u"Visible", true},   {u"vIsIbLe", true},
      {u"visibles", false}, {u"visibl", false},  {u"", false},         {u"visible ", false},
      {u"v\u0130sible", false},  // dotted capital I is not an ASCII letter
      {u"\uFF56isible", false},  // fullwidth v
      {u"-visible", false},
  };
  for (const Case& c : cases) {
    // Narrowing each unit to char can garble non-ASCII words, but this affects only the failure
    // message.
    EXPECT_EQ(IsVisibleWord(c.word), c.visible) << std::string(c.word.begin(), c.word.end());
  }
}

}  // namespace
}  // namespace quorvane
