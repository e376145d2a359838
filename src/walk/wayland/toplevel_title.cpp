#include "walk/wayland/toplevel_title.h"

#include <cstddef>

namespace quorvane {
namespace {

enum class Utf8Shape { kValid, kCutAtTheEnd, kInvalid };

// Whether bytes is UTF-8 as the standard defines it: no overlong forms, no
// surrogates, nothing above U+10FFFF. An incomplete sequence at the very end
// counts as a cut only after a whole multi-byte sequence: ASCII and then a lone
// lead byte is far more often a Latin-1 name ("Caf\xE9") than UTF-8 cut short.
Utf8Shape ShapeOf(std::string_view bytes) {
  bool multi_byte_seen = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // The range the second byte must fall in, which rules out the overlong
    // forms, the surrogates and what lies past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return Utf8Shape::kInvalid;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k == bytes.size()) {
        return multi_byte_seen ? Utf8Shape::kCutAtTheEnd : Utf8Shape::kInvalid;
      }
      const auto byte = static_cast<unsigned char>(bytes[i + k]);
      if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
        return Utf8Shape::kInvalid;
      }
    }
    i += length;
    multi_byte_seen = true;
  }
  return Utf8Shape::kValid;
}

}  // namespace

std::string ToplevelTitleAsUtf8(std::string_view title) {
  if (ShapeOf(title) != Utf8Shape::kInvalid) return std::string(title);
  std::string utf8;
  utf8.reserve(title.size() * 2);
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

}  // namespace quorvane
