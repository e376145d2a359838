// Texts of other programs made fit for one line on standard error.
#include "report/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(TerminalTextTest, ControlsBecomeReplacementsAndLongTextsAreCut) {
  struct TextCase {
    const char* name;
    std::string text;
    // Counts the ellipsis too: with a limit of 5, "abcdef" becomes four letters and the ellipsis,
    // five characters in all.
    std::size_t max_characters;
    std::string cleaned;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x07"
  // followed directly by b would be read as one longer escape. CR and LF each get their own
  // replacement, but the two bytes of a C1 control get just one.
  const TextCase cases[] = {
      {"plain text stays", "GNOME Shell: grüße", 100, "GNOME Shell: grüße"},
      {"C0 controls, DEL and line breaks", "a\x1B]0;t\x07" "b\r\nc\x7F", 100,
       "a\uFFFD]0;t\uFFFDb\uFFFD\uFFFDc\uFFFD"},
      {"a C1 control", "x\xC2\x9B" "31m", 100, "x\uFFFD31m"},
      {"bytes that are not UTF-8", "caf\xE9 \xFF", 100, "caf\uFFFD \uFFFD"},
      {"exactly the limit is not cut", "abcde", 5, "abcde"},
      {"one past the limit keeps limit - 1 and an ellipsis", "abcdef", 5, "abcd\u2026"},
      {"characters are counted, not bytes", "ääääää", 5, "ääää\u2026"},
      {"a character beyond the BMP is never split", "🦊🦊🦊🦊🦊🦊", 4, "🦊🦊🦊\u2026"},
      {"a limit of one leaves the ellipsis alone", "abc", 1, "\u2026"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CleanedText(c.text, c.max_characters), c.cleaned);
  }
}

}  // namespace
}  // namespace quorvane
