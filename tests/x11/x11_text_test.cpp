/*
 * Tests decoding of text bytes to UTF-16 by DecodeX11Text, and ExactPrefixUnits, which counts the
 * leading units of a cut-off text that further bytes cannot change. A table pairs bytes with their
 * expected text, and each row becomes its own test. The prefix count is checked against the
 * decoder itself, by cutting UTF-8 names at every length and comparing with the whole name
 * decoded.
 */
#include "walk/x11/x11_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

struct DecodeCase {
  const char* name;
  X11TextEncoding encoding;
  std::string bytes;
  std::u16string text;
};

// Must stay in DecodeCase's namespace, where GoogleTest finds it by argument-dependent lookup.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// A cut-off but so far valid sequence such as E2 82 becomes one U+FFFD, while ED A0 80 gives
// three, since A0 may not follow ED. Literals are split, as in "a\xFF" "b", because a hex escape
// would swallow the b as another digit.
const DecodeCase kDecodeCases[] = {
    {"ascii as utf8", X11TextEncoding::kUtf8, "Main", u"Main"},
    {"two and three byte sequences", X11TextEncoding::kUtf8, "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC",
     u"gr\u00FC\u00DF \u20AC"},
    {"four byte sequence is a surrogate pair", X11TextEncoding::kUtf8, "\xF0\x9F\x98\x80",
     u"\U0001F600"},
    {"lone bad byte", X11TextEncoding::kUtf8, "a\xFF" "b", u"a\uFFFDb"},
    {"truncated sequence before ascii", X11TextEncoding::kUtf8, "\xE2\x82" "b", u"\uFFFDb"},
    {"truncated sequence at end", X11TextEncoding::kUtf8, "a\xE2\x82", u"a\uFFFD"},
    {"encoded surrogate is three bad bytes", X11TextEncoding::kUtf8, "\xED\xA0\x80",
     u"\uFFFD\uFFFD\uFFFD"},
    {"overlong encoding", X11TextEncoding::kUtf8, "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"control characters are kept for the line to replace", X11TextEncoding::kUtf8, "a\tb\x01",
     u"a\tb\x01"},
    {"latin1 maps bytes to code points", X11TextEncoding::kLatin1, "caf\xE9 \x85\xFF",
     u"caf\u00E9 \u0085\u00FF"},
    {"latin1 does not read utf8", X11TextEncoding::kLatin1, "\xC3\xA9", u"\u00C3\u00A9"},
    {"text ends at the first nul", X11TextEncoding::kLatin1, std::string("first\0second", 12),
     u"first"},
    {"utf8 ends at the first nul", X11TextEncoding::kUtf8, std::string("\xC3\xA9\0x", 4),
     u"\u00E9"},
    {"leading nul leaves no text", X11TextEncoding::kUtf8, std::string("\0x", 2), u""},
    {"empty", X11TextEncoding::kUtf8, "", u""},
    {"compound text by its escape sequences", X11TextEncoding::kCompoundText,
     "\x1B-F\xE1\x1B%G\xE2\x82\xAC\x1B%@", u"\u03B1\u20AC"},
    {"compound text ends at the first nul", X11TextEncoding::kCompoundText,
     std::string("\x1B-F\xE1\0\xE1", 5), u"\u03B1"},
};

class DecodeX11TextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeX11TextTest, DecodesByEncoding) {
  EXPECT_EQ(DecodeX11Text(GetParam().encoding, GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeX11TextTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) {
                           // GoogleTest rejects spaces in test names and also duplicates, so two
                           // case names must not differ only in punctuation.
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Names whose ends, cut anywhere, end in every kind of partial sequence.
const std::string kLongUtf8Names[] = {
    std::string(40, 'a'),
    "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
    "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80x\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
    "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b\xFF\xE2\x82" "c\xF0\x9F\x98" "d\xED\xA0\x80",
    std::string(30, '\x80'),
    "\xF0\x9F\x80\x80\x80\x80\x80\x80\x80\xC3\xA9\xC3",
};

TEST(ExactPrefixUnitsTest, CountedUnitsOfAnyPrefixMatchTheWholeName) {
  for (const std::string& name : kLongUtf8Names) {
    const std::u16string whole = DecodeX11Text(X11TextEncoding::kUtf8, name);
    for (std::size_t cut = 0; cut <= name.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + " of a " + std::to_string(name.size()) +
                   "-byte name");
      const std::string prefix = name.substr(0, cut);
      const std::size_t exact = ExactPrefixUnits(X11TextEncoding::kUtf8, prefix);
      const std::u16string from_prefix = DecodeX11Text(X11TextEncoding::kUtf8, prefix);
      // substr clips a count that is too large without complaint, so the bound is checked first.
      ASSERT_LE(exact, from_prefix.size());
      // Six euro signs cut at 5 bytes decode to a euro sign and U+FFFD, but the whole has a second
      // euro sign there, so exact may be at most 1.
      EXPECT_EQ(from_prefix.substr(0, exact), whole.substr(0, exact));
      // What the fetcher relies on: 3u + 4 bytes give at least u certain units.
      if (cut >= 4) {
        // At cut 10 this demands 2 units; below 4 the unsigned subtraction would wrap.
        EXPECT_GE(exact, (cut - 4) / 3);
      }
    }
  }
}

TEST(ExactPrefixUnitsTest, EveryUnitIsCertainInLatin1AndAfterANul) {
  EXPECT_EQ(ExactPrefixUnits(X11TextEncoding::kLatin1, "caf\xC3"), 4u);
  // The NUL ends the text, so the unfinished E2 82 behind it leaves both units certain.
  EXPECT_EQ(ExactPrefixUnits(X11TextEncoding::kUtf8, std::string("ab\0\xE2\x82", 5)), 2u);
  EXPECT_EQ(ExactPrefixUnits(X11TextEncoding::kCompoundText, std::string("a\x1B$(B$\0", 7)), 2u);
}

}  // namespace
}  // namespace quorvane
