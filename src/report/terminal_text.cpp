#include "report/terminal_text.h"

#include "report/line_text.h"
#include "report/utf8.h"

namespace quorvane {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

std::string CleanedText(std::string_view text, std::size_t max_characters) {
  std::u16string decoded;
  AppendUtf16FromUtf8(text, decoded);
  std::u16string cleaned;
  AppendSanitizedText(decoded, cleaned);
  // Counted in characters, so that a pair of surrogates is never split.
  std::size_t characters = 0;
  std::size_t kept = 0;  // code units of the first max_characters - 1 characters
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    if (IsHighSurrogate(cleaned[i]) && i + 1 < cleaned.size()) ++i;
    ++characters;
    if (characters + 1 == max_characters) kept = i + 1;
  }
  if (characters > max_characters && max_characters > 0) {
    cleaned.resize(kept);
    cleaned.push_back(u'\u2026');
  }
  std::string out;
  AppendUtf8(cleaned, out);
  return out;
}

}  // namespace quorvane
