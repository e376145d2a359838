// Arbitrary bytes through the UTF-8 decoder (window names read from X arrive as
// bytes): decoding never fails, and what it yields encodes back to bytes that
// decode to the same text.
#include <cstdlib>
#include <string>

#include "report/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text;
  quorvane::AppendUtf16FromUtf8(bytes, text);
  if (text.size() > bytes.size()) std::abort();

  std::string again;
  quorvane::AppendUtf8(text, again);
  std::u16string round_trip;
  quorvane::AppendUtf16FromUtf8(again, round_trip);
  if (round_trip != text) std::abort();
  // Valid input is taken unchanged.
  if (text.find(u'\uFFFD') == std::u16string::npos && again != bytes) std::abort();
  return 0;
}
