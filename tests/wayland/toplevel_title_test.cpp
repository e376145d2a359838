// A compositor's title bytes as UTF-8: UTF-8 as it is, a UTF-8 title cut short
// as it is, anything else as Latin-1.
#include "walk/wayland/toplevel_title.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(ToplevelTitleTest, ValidUtf8AsItIsAnythingElseAsLatin1) {
  struct TitleCase {
    const char* name;
    std::string title;
    std::string utf8;
  };
  const TitleCase cases[] = {
      {"empty", "", ""},
      {"ASCII", "plain title", "plain title"},
      {"UTF-8 of every length", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Latin-1 (an Xwayland program's STRING title)", "xterm Gr\xFC\xDF" "e",
       "xterm Gr\xC3\xBC\xC3\x9F" "e"},
      {"a cut two-byte sequence at the end stays", "Gr\xC3\xBC\xC3", "Gr\xC3\xBC\xC3"},
      {"a cut four-byte sequence after a valid one stays", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98",
       "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98"},
      // Nothing before the cut shows the title is UTF-8: the Latin-1 titles of
      // Xwayland programs whose only non-ASCII letter is the last one.
      {"a lone lead byte at the end after ASCII is Latin-1", "Caf\xE9", "Caf\xC3\xA9"},
      {"another such name", "Jos\xE9", "Jos\xC3\xA9"},
      {"a lone lead byte that is the whole title is Latin-1", "\xC3", "\xC3\x83"},
      {"a cut four-byte sequence after ASCII is Latin-1", "smile \xF0\x9F\x98",
       "smile \xC3\xB0\xC2\x9F\xC2\x98"},
      {"Latin-1 with a non-ASCII letter before the last", "R\xE9sum\xE9",
       "R\xC3\xA9sum\xC3\xA9"},
      {"a cut sequence before the end is Latin-1", "\xC3 b", "\xC3\x83 b"},
      {"valid UTF-8 before an invalid byte is read as Latin-1 too", "\xC3\xBC\xFF",
       "\xC3\x83\xC2\xBC\xC3\xBF"},
      {"an invalid byte and a cut end: Latin-1", "\xFF" "a\xC3", "\xC3\xBF" "a\xC3\x83"},
      {"a lone continuation byte (a C1 control in Latin-1)", "a\x85" "b", "a\xC2\x85" "b"},
      {"an overlong form is not UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"an overlong three-byte form is not UTF-8", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},
      {"a surrogate is not UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"past U+10FFFF is not UTF-8", "\xF4\x90\x80\x80",
       "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"U+10FFFF itself is", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"control characters are left to the line", "a\x01\x7F" "b", "a\x01\x7F" "b"},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToplevelTitleAsUtf8(c.title), c.utf8);
  }
}

}  // namespace
}  // namespace quorvane
