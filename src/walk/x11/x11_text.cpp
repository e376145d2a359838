#include "walk/x11/x11_text.h"

#include "report/utf8.h"
#include "walk/x11/compound_text.h"

namespace quorvane {
namespace {

std::string_view UpToFirstNul(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\0'));
}

bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::u16string DecodeX11Text(X11TextEncoding encoding, std::string_view bytes) {
  bytes = UpToFirstNul(bytes);
  std::u16string text;
  if (encoding == X11TextEncoding::kUtf8) {
    AppendUtf16FromUtf8(bytes, text);
  } else if (encoding == X11TextEncoding::kCompoundText) {
    text = DecodeCompoundText(bytes).text;
  } else {
    text.reserve(bytes.size());
    for (unsigned char byte : bytes) text.push_back(byte);
  }
  return text;
}

std::size_t ExactPrefixUnits(X11TextEncoding encoding, std::string_view prefix) {
  if (encoding == X11TextEncoding::kLatin1 || prefix.empty() ||
      prefix.find('\0') != prefix.npos) {
    return DecodeX11Text(encoding, prefix).size();
  }
  if (encoding == X11TextEncoding::kCompoundText) return DecodeCompoundText(prefix).certain_units;
  // Whatever follows, a new sequence starts at a byte that is not a continuation
  // byte, and at a continuation byte after three others (no sequence is longer
  // than four bytes). What comes before the last such start decodes the same in
  // the prefix as in the whole property.
  std::size_t boundary = prefix.size() - 1;
  while (boundary > 0 && IsUtf8Continuation(prefix[boundary]) &&
         !(boundary >= 3 && IsUtf8Continuation(prefix[boundary - 1]) &&
           IsUtf8Continuation(prefix[boundary - 2]) &&
           IsUtf8Continuation(prefix[boundary - 3]))) {
    --boundary;
  }
  return DecodeX11Text(encoding, prefix.substr(0, boundary)).size();
}

}  // namespace quorvane
