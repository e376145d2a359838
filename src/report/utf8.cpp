/*
 * Converts between UTF-8 and UTF-16 by way of single code points, appending to the output and
 * leaving what it already held. Each direction reads one character at a time, checks it, and hands
 * a valid code point to AppendCodePoint or AppendUtf16, which check nothing themselves. Invalid
 * input yields U+FFFD and reading goes on behind it, so both loops always advance and reach the
 * end.
 */
#include "report/utf8.h"

namespace quorvane {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendCodePoint(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // The 20 bits left after the subtraction are split in halves: U+1F600 leaves 0xF600, giving
    // 0xD83D and 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  }
}

}  // namespace

void AppendUtf8(std::u16string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // The reverse of the split in AppendUtf16: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
      // U+1F600, written as F0 9F 98 80.
      AppendCodePoint(0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendCodePoint(kReplacement, out);
    } else {
      AppendCodePoint(c, out);
    }
  }
}

void AppendUtf16FromUtf8(std::string_view bytes, std::u16string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must fall in, so
    // that overlong forms, surrogates and values past U+10FFFF are rejected at
    // the first byte that makes them so.
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      // Below A0 the value would fit in two bytes; after ED, a second byte above 9F would make a
      // surrogate.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // j counts the bytes accepted so far, the lead included, and stops short of length at the end
    // of the input or at the first byte out of range.
    std::size_t j = 1;
    for (; j < static_cast<std::size_t>(length); ++j) {
      if (i + j >= bytes.size()) break;
      unsigned char next = static_cast<unsigned char>(bytes[i + j]);
      unsigned char min = j == 1 ? low : 0x80, max = j == 1 ? high : 0xBF;
      if (next < min || next > max) break;
      c = (c << 6) | (next & 0x3F);
    }
    if (j == static_cast<std::size_t>(length)) {
      AppendUtf16(c, out);
    } else {
      out.push_back(kReplacement);  // one for the whole maximal invalid subpart
    }
    // The byte that broke the sequence is not skipped but read again as a lead: E2 82 41 gives one
    // U+FFFD and then "A", while ED A0 80 gives three U+FFFD.
    i += j;
  }
}

}  // namespace quorvane
