/*
 * Feeds byte strings in X11 compound text to DecodeCompoundText and checks the UTF-16 text and the
 * certain_units count it returns. One table pairs whole inputs with their exact text, a second
 * gives the exact count for short inputs, complete or broken off. The last test cuts each input of
 * the first table at every byte and checks that the units reported as certain stay the same once
 * the rest arrives. A new row in the first table is therefore a case for that prefix test too.
 */
#include "walk/x11/compound_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace quorvane {
namespace {

struct CompoundTextCase {
  const char* name;
  // A literal converted to std::string stops at its first NUL, so a row with a NUL inside has to
  // pass the length as well.
  std::string bytes;
  std::u16string text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. With it a failure shows the row's name instead of a dump of the struct's bytes.
void PrintTo(const CompoundTextCase& c, std::ostream* os) { *os << c.name; }

// The two bytes after \x1B%/1 give the length of what follows, seven bits each with the high bit
// set: in the KOI8-R row \x80\x8D is 0 * 128 + 13, which covers the 6 letters of koi8-r, the \x02
// and 6 bytes of text. Change a name or its text and the length must change with it. Literals are
// split where the next character is a hexadecimal digit, as in "\x9B" "2]b", because a \x escape
// takes in every such digit that follows.
const CompoundTextCase kCases[] = {
    // What xterm stores for titles given in six locales.
    {"utf8 segment among latin1 (en_US.UTF-8)",
     "xterm \x1B%G\xE2\x80\x94\x1B%@ \xFCn\xEF" "code title", u"xterm — ünïcode title"},
    {"jis x 0208 in gl (ja_JP.UTF-8)", "\x1B$(BF|K\\8l$N%?%$%H%k\x1B(B \xFCn\xEF",
     u"日本語のタイトル ünï"},
    {"iso 8859-7 and 8859-15 right halves (el_GR.UTF-8)",
     "\x1B-F\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC and \x1B-b\xA4 sign", u"Ελληνικά and € sign"},
    {"koi8-r extended segments (ru_RU.KOI8-R)",
     "\x1B%/1\x80\x8Dkoi8-r\x02\xF0\xD2\xC9\xD7\xC5\xD4 \x1B%/1\x80\x8Akoi8-r\x02\xCD\xC9\xD2",
     u"Привет мир"},
    {"gb 2312 in gl (zh_CN.UTF-8)", "\x1B$(AVPND1jLb", u"中文标题"},
    {"ks c 5601 in gl (ko_KR.UTF-8)", "\x1B$(CGQ19>n\x1B(B \x1B$(CA&8q", u"한국어 제목"},

    // The character sets.
    {"without escape sequences it is latin1", "caf\xE9 \xA0\xFF", u"café \u00A0ÿ"},
    {"94^2 set in gr", "\x1B$)A\xD6\xD0\xCE\xC4", u"中文"},
    {"jis x 0212 through its single shift", "\x1B$(D\"/", u"\u02D8"},
    {"cns 11643 planes 1 and 2", "\x1B$(GDc\x1B$(H!!", u"中\u4E42"},
    {"older form of a 94^2 designation", "\x1B$B$N\x1B(Ba", u"のa"},
    {"jis x 0201 roman and katakana", "\x1B(J\\~\x1B)I\xB1", u"¥‾ｱ"},
    {"gl back to ascii, gr untouched", "\x1B$(B$N\x1B(Bab\xE9", u"のabé"},
    {"space stays space between two-byte characters", "\x1B$(B$N $N", u"の の"},
    {"latin1 right half designated again", "\x1B-F\xE1\x1B-A\xE1", u"αá"},
    {"every iso 8859 right half", "\x1B-B\xA1\x1B-C\xA1\x1B-D\xA1\x1B-L\xA1\x1B-G\xC7"
     "\x1B-H\xE0\x1B-M\xD0\x1B-V\xA1\x1B-T\xA1\x1B-Y\xA1\x1B-_\xA1\x1B-f\xA1",
     u"ĄĦĄЁاאĞĄก”ḂĄ"},
    {"designations outlast a utf8 segment", "\x1B-F\xE1\x1B%G\xC3\xA9\x1B%@\xE1", u"αéα"},
    {"end of utf8 segment outside one is dropped", "a\x1B%@b", u"ab"},
    {"extended segment name in font registry form", "\x1B%/2\x80\x89" "big5-0\x02\xA4\xA4",
     u"中"},

    // Direction and controls.
    {"direction sequences dropped", "a\x9B" "2]b\x9B]c\x9B" "1]d", u"abcd"},
    {"other control sequence replaced", "a\x9B" "5mb", u"a\uFFFDb"},
    {"controls kept for the line to replace", "a\tb\n\x01\x7F\x85", u"a\tb\n\x01\x7F\x85"},
    {"text ends at the first nul", std::string("a\0b", 3), u"a"},

    // What cannot be read.
    {"unknown final byte makes each character of the set u+fffd", "\x1B(Zab\x1B(Bc",
     u"\uFFFD\uFFFDc"},
    {"unknown 94^2 set counts two bytes a character", "\x1B$(Zabcd\x1B(Be", u"\uFFFD\uFFFDe"},
    {"unknown 96 set", "\x1B-Z\xA0\xFF\x1B-Aa\xE9", u"\uFFFD\uFFFDaé"},
    {"escape sequence of no known kind", "a\x1B#4b", u"a\uFFFDb"},
    {"unknown percent sequence", "a\x1B%Hb", u"a\uFFFDb"},
    {"escape sequence broken off by a control", "a\x1B(\x01" "b", u"a\uFFFD\x01" "b"},
    {"gr byte that a 94-character set lacks", "\x1B)I\xA0\xB1\xFF", u"\uFFFDｱ\uFFFD"},
    {"lone byte of a two-byte character", "\x1B$(B$\x1B(Bx", u"\uFFFDx"},
    {"two-byte character split across the halves", "\x1B$(A\x56\xD0", u"\uFFFD\u00D0"},
    {"unassigned two-byte character", "\x1B$(B/!$N", u"\uFFFDの"},
    {"unassigned position of a right half", "\x1B-F\xAE\xE1", u"\uFFFDα"},
    {"extended segment length without its high bits", "\x1B%/1\x05\x05koi", u"\uFFFD\x05\x05koi"},
    {"extended segment length shorter than its name",
     "\x1B%/1\x80\x83koi8-r\x02\xF0", u"\uFFFD8-r\x02ð"},
    {"extended segment in an encoding the system does not know",
     "\x1B%/1\x80\x86nope\x02xy", u"\uFFFDy"},
    {"extended segment name that is no encoding name", "\x1B%/1\x80\x86../x\x02\xF0z",
     u"\uFFFDz"},
    {"extended segment character of a fixed width cut short", "\x1B%/2\x80\x88" "big5-0\x02\xA4z",
     u"\uFFFDz"},
    {"extended segment with an invalid character", "\x1B%/1\x80\x88" "utf-8\x02\xFF" "a\x1B%@",
     u"\uFFFDa"},

    // Cut by the end of the text.
    {"utf8 segment without its end", "a\x1B%G\xC3\xA9", u"aé"},
    {"utf8 segment cut inside a sequence", "\x1B%G\xE2\x80", u"\uFFFD"},
    {"extended segment cut", "\x1B%/1\x80\x8Dkoi8-r\x02\xF0\xD2", u"Пр"},
    {"extended segment cut inside its length", "a\x1B%/1\x80", u"a\uFFFD"},
    {"escape sequence cut", "ab\x1B$(", u"ab\uFFFD"},
    {"two-byte character cut", "\x1B$(B$N$", u"の\uFFFD"},
    {"control sequence cut", "a\x9B" "1", u"a\uFFFD"},
};

class CompoundTextTest : public ::testing::TestWithParam<CompoundTextCase> {};

TEST_P(CompoundTextTest, Decodes) {
  // Only the text is compared here; certain_units has its own tests below.
  EXPECT_EQ(DecodeCompoundText(GetParam().bytes).text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompoundTextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           // Parameterized test names may hold only letters, digits and
                           // underscores and must be unique, so "94^2 set in gr" becomes
                           // 94_2_set_in_gr. Two rows whose names differ only in punctuation would
                           // collide.
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

struct CertainCase {
  const char* name;
  std::string prefix;
  // Counted in UTF-16 code units of the decoded text, not in bytes of prefix: the first row has 6
  // bytes and 3 units.
  std::size_t certain_units;
};

// A replacement character put in for a cut sequence is not certain, as more bytes could turn it
// into something else: "\x1B$(B$N$" decodes to two units, of which 1 counts. In the last row the
// length 6 keeps the NUL and drops the x; since the NUL ends the text, the lone $ before it can no
// longer be completed and its unit counts.
const CertainCase kCertainCases[] = {
    {"complete text", "ab\x1B-F\xE1", 3},
    {"utf8 sequence cut", "xterm \x1B%G\xE2\x80", 6},
    {"utf8 segment up to a cut sequence", "\x1B%Gab\xC3", 2},
    // As in a UTF-8 property, the text is trusted up to the last sequence's start.
    {"utf8 segment end cut after esc", "\x1B%Gab\x1B", 1},
    {"utf8 segment end cut after esc percent", "\x1B%Gab\x1B%", 1},
    {"escape sequence cut", "ab\x1B$(", 2},
    {"two-byte character cut", "\x1B$(B$N$", 1},
    {"extended segment cut", "a\x1B%/1\x80\x8Dkoi8-r\x02\xF0\xD2", 1},
    {"control sequence cut", "a\x9B" "1", 1},
    {"a nul ends the text: all is certain", std::string("\x1B$(B$\0x", 6), 1},
};

TEST(CompoundTextCertainUnitsTest, StopsBeforeWhatTheEndCut) {
  for (const CertainCase& c : kCertainCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeCompoundText(c.prefix).certain_units, c.certain_units);
  }
}

TEST(CompoundTextCertainUnitsTest, CertainUnitsOfEveryPrefixMatchTheWholeText) {
  for (const CompoundTextCase& c : kCases) {
    const std::u16string whole = DecodeCompoundText(c.bytes).text;
    // Both ends are included: cut 0 decodes the empty string, and the last cut is the whole input.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
      const CompoundTextDecoding prefix = DecodeCompoundText(c.bytes.substr(0, cut));
      // substr clamps a count that is too large, so the comparison below could pass with one; this
      // check rules that out.
      ASSERT_LE(prefix.certain_units, prefix.text.size());
      // "\x1B$(B$N $N" cut after 5 bytes leaves a lone $, whose U+FFFD does not stand in the whole
      // text, so the count there has to be 0. A count that is merely too small passes here; the
      // table above pins exact values.
      EXPECT_EQ(prefix.text.substr(0, prefix.certain_units),
                whole.substr(0, prefix.certain_units));
    }
  }
}

}  // namespace
}  // namespace quorvane
