// UTF-8 <-> UTF-16 without failure modes: every invalid input becomes U+FFFD.
#ifndef QUORVANE_REPORT_UTF8_H_
#define QUORVANE_REPORT_UTF8_H_

#include <string>
#include <string_view>

namespace quorvane {

// Appends the UTF-8 form of text to out; a lone surrogate becomes U+FFFD.
void AppendUtf8(std::u16string_view text, std::string& out);

// Appends the UTF-16 form of bytes to out; each maximal invalid subsequence (as the
// Unicode standard defines it for substitution) becomes one U+FFFD.
void AppendUtf16FromUtf8(std::string_view bytes, std::u16string& out);

}  // namespace quorvane

#endif  // QUORVANE_REPORT_UTF8_H_
