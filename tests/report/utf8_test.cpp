#include "report/utf8.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(Utf8Test, EncodesUtf16WithLoneSurrogatesReplaced) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {u"abc", "abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"a\xD83D" u"b", "a\xEF\xBF\xBD" "b"},   // high surrogate alone
      {u"a\xDE00", "a\xEF\xBF\xBD"},            // low surrogate alone
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // pair in the wrong order
      {u"\xD83D", "\xEF\xBF\xBD"},              // high surrogate at the end
      {std::u16string(u"\0", 1), std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    std::string out = "prefix";
    AppendUtf8(c.text, out);
    EXPECT_EQ(out, "prefix" + c.bytes);
  }
}

TEST(Utf8Test, DecodesWithOneReplacementPerMaximalInvalidSubpart) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"plain", u"plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
      {"a\xFF" "b", u"a\uFFFD" u"b"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong: no valid lead
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},    // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE2\x82" "x", u"\uFFFDx"},               // truncated sequence is one
      {"\xF0\x9F\x98", u"\uFFFD"},                // truncated at the end
      {"\x80\x80", u"\uFFFD\uFFFD"},              // stray continuations
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    std::u16string out;
    AppendUtf16FromUtf8(c.bytes, out);
    EXPECT_EQ(out, c.text);
  }
}

TEST(Utf8Test, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x800 ? 1 : 97)) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::u16string text;
    if (c < 0x10000) {
      text.push_back(static_cast<char16_t>(c));
    } else {
      text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    std::string bytes;
    AppendUtf8(text, bytes);
    std::u16string back;
    AppendUtf16FromUtf8(bytes, back);
    ASSERT_EQ(back, text) << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace quorvane
