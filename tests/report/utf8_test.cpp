#include "report/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

// A lead byte range and the range each byte after it must fall in: one row of the
// Unicode standard's table of well-formed UTF-8 byte sequences.
using ByteRanges = std::vector<std::pair<unsigned, unsigned>>;

const ByteRanges kWellFormedRows[] = {
    {{0x00, 0x7F}},
    {{0xC2, 0xDF}, {0x80, 0xBF}},
    {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}},
    {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}},
    {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}},
};

// Every sequence of a row, in byte order, each appended to all with its start.
void AppendRow(const ByteRanges& row, std::string& sequence, std::string& all,
               std::vector<std::size_t>& starts) {
  if (sequence.size() == row.size()) {
    starts.push_back(all.size());
    all += sequence;
    return;
  }
  const auto [first, last] = row[sequence.size()];
  for (unsigned byte = first; byte <= last; ++byte) {
    sequence.push_back(static_cast<char>(byte));
    AppendRow(row, sequence, all, starts);
    sequence.pop_back();
  }
}

// The UTF-16 form of scalar value c: one unit, or a high and a low surrogate.
std::u16string Utf16Of(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  const char32_t offset = c - 0x10000;
  return {static_cast<char16_t>(0xD800 + offset / 0x400),
          static_cast<char16_t>(0xDC00 + offset % 0x400)};
}

TEST(Utf8Test, EveryScalarValueEncodesAndDecodesAsTheStandardSays) {
  // Byte order of the well-formed sequences is the order of the scalar values they
  // stand for, so the n-th sequence is the n-th scalar value, surrogates left out.
  std::string bytes;
  std::vector<std::size_t> starts;
  for (const ByteRanges& row : kWellFormedRows) {
    std::string sequence;
    AppendRow(row, sequence, bytes, starts);
  }
  std::vector<char32_t> values;
  std::u16string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    values.push_back(c);
    text += Utf16Of(c);
  }
  ASSERT_EQ(starts.size(), values.size());
  starts.push_back(bytes.size());

  // The whole text each way; value by value only to name the ones that differ.
  std::string encoded;
  AppendUtf8(text, encoded);
  std::u16string decoded;
  AppendUtf16FromUtf8(bytes, decoded);
  if (encoded == bytes && decoded == text) return;
  int wrong = 0;
  for (std::size_t n = 0; n < values.size() && wrong < 10; ++n) {
    const std::string sequence = bytes.substr(starts[n], starts[n + 1] - starts[n]);
    std::string one_encoded;
    AppendUtf8(Utf16Of(values[n]), one_encoded);
    std::u16string one_decoded;
    AppendUtf16FromUtf8(sequence, one_decoded);
    if (one_encoded != sequence || one_decoded != Utf16Of(values[n])) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(values[n]);
      ++wrong;
    }
  }
  EXPECT_GT(wrong, 0) << "each value alone converts right, the whole text does not";
}

TEST(Utf8Test, EverySurrogateAloneEncodesAsReplacement) {
  for (char32_t c = 0xD800; c <= 0xDFFF; ++c) {
    std::string out;
    AppendUtf8(std::u16string(1, static_cast<char16_t>(c)) + u"x", out);
    ASSERT_EQ(out, "\xEF\xBF\xBDx") << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace quorvane
