// Name properties as any X client may set them, through the decoding the X11 back
// end applies: the first byte chooses the encoding (UTF8_STRING, COMPOUND_TEXT or a
// type read as Latin-1), the rest are the property's bytes. Decoding never fails,
// yields well-formed UTF-16 without NULs (and for UTF-8 and Latin-1 no more units
// than bytes), and the count of certain units of a cut property is true; for UTF-8
// and Latin-1 it is also large enough for the fetcher's single refetch.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "walk/x11/x11_text.h"

namespace {

using quorvane::DecodeX11Text;
using quorvane::ExactPrefixUnits;
using quorvane::X11TextEncoding;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void CheckDecoded(X11TextEncoding encoding, std::string_view bytes, const std::u16string& text) {
  // The name is the first element of a NUL-separated list.
  const std::size_t name_bytes = std::min(bytes.find('\0'), bytes.size());
  if (encoding != X11TextEncoding::kCompoundText && text.size() > name_bytes) std::abort();
  if (encoding == X11TextEncoding::kLatin1) {
    if (text.size() != name_bytes) std::abort();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != static_cast<unsigned char>(bytes[i])) std::abort();
    }
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\0' || IsLowSurrogate(text[i])) std::abort();
    if (IsHighSurrogate(text[i])) {
      if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) std::abort();
      ++i;
    }
  }
}

// What the back end does with a property it fetched only the first cut bytes of.
void CheckPrefix(X11TextEncoding encoding, std::string_view bytes, const std::u16string& whole,
                 std::size_t cut) {
  const std::string_view prefix = bytes.substr(0, cut);
  const std::u16string from_prefix = DecodeX11Text(encoding, prefix);
  const std::size_t exact = ExactPrefixUnits(encoding, prefix);
  if (exact > from_prefix.size()) std::abort();
  if (from_prefix.compare(0, exact, whole, 0, exact) != 0) std::abort();
  // Compound text may hold any number of bytes per unit; the fetcher grows its
  // request until enough units are certain.
  if (encoding == X11TextEncoding::kCompoundText) return;
  // Only a sequence cut at the end is uncertain: at most four bytes of it.
  if (from_prefix.size() - exact > 4) std::abort();
  // The fetcher asks for 3u + 4 bytes to be sure of u units.
  if (prefix.find('\0') == std::string_view::npos && cut >= 4 && exact < (cut - 4) / 3) {
    std::abort();
  }
  if (encoding == X11TextEncoding::kLatin1 && exact != from_prefix.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  constexpr X11TextEncoding kEncodings[] = {X11TextEncoding::kLatin1, X11TextEncoding::kUtf8,
                                            X11TextEncoding::kCompoundText};
  const X11TextEncoding encoding = kEncodings[data[0] % 3];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::u16string whole = DecodeX11Text(encoding, bytes);
  CheckDecoded(encoding, bytes, whole);

  // Every cut near the end, where sequences are cut, and a spread of others.
  const std::size_t step = bytes.size() / 64 + 1;
  for (std::size_t cut = 0; cut <= bytes.size(); cut += step) {
    CheckPrefix(encoding, bytes, whole, cut);
  }
  for (std::size_t back = 0; back <= 8 && back <= bytes.size(); ++back) {
    CheckPrefix(encoding, bytes, whole, bytes.size() - back);
  }
  return 0;
}
