// Text that other programs wrote (a bus peer's error, a compositor's reason),
// made fit for a line on standard error.
#ifndef QUORVANE_REPORT_TERMINAL_TEXT_H_
#define QUORVANE_REPORT_TERMINAL_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// How much of one text from another program a message quotes.
inline constexpr std::size_t kQuotedTextCharacters = 300;
// How long one line on standard error may grow.
inline constexpr std::size_t kErrorLineCharacters = 1000;

// text (UTF-8; what is not becomes U+FFFD) with every control character as
// U+FFFD, as window titles are, so that it stays one line and no escape
// sequence reaches a terminal; longer than max_characters, its first
// max_characters - 1 characters and U+2026.
std::string CleanedText(std::string_view text, std::size_t max_characters);

}  // namespace quorvane

#endif  // QUORVANE_REPORT_TERMINAL_TEXT_H_
