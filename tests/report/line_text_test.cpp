/*
 * Pins the exact text of listing lines, with composers that must replace what their output strings
 * held and a sanitizer checked one UTF-16 unit at a time.
 */
#include "report/line_text.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(LineTextTest, TopLevelLineCarriesHandleAsEightUppercaseHexDigits) {
  struct Case {
    std::uint32_t handle;
    std::u16string line;
  };
  const Case cases[] = {
      {0x1, u"*Main:00000001"},
      {0xABCDEF, u"*Main:00ABCDEF"},
      {0xFFFFFFFF, u"*Main:FFFFFFFF"},
      {0x0, u"*Main:00000000"},
  };
  // Starts non-empty and is reused across cases, so a composer that appended instead of replacing
  // would fail at once.
  std::u16string line = u"leftover";
  for (const Case& c : cases) {
    ComposeTopLevelLine(0, u"Main", c.handle, line);
    EXPECT_EQ(line, c.line);
  }
}

TEST(LineTextTest, DescendantConsoleLineHasASpaceAfterTheTabsAndFileLineNone) {
  std::u16string console = u"old", file = u"old";
  ComposeDescendantLines(0, u"Child", console, file);
  EXPECT_EQ(console, u" Child");
  EXPECT_EQ(file, u"Child");
  ComposeDescendantLines(3, u"Child", console, file);
  EXPECT_EQ(console, u"\t\t\t Child");
  EXPECT_EQ(file, u"\t\t\tChild");
}

TEST(LineTextTest, EveryControlCharacterAndOnlyThoseBecomeReplacement) {
  // The counter is wider than char16_t so the loop can end: a 16-bit one would wrap from 0xFFFF to
  // 0.
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    std::u16string line;
    AppendSanitizedText(std::u16string(1, static_cast<char16_t>(c)), line);
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    ASSERT_EQ(line[0], control ? u'\uFFFD' : static_cast<char16_t>(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace quorvane
