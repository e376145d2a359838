// The report's text: the 8-bit encoding of the report file, of its name and of a
// pipe or file on standard output. That is the system's default ANSI code page on
// Windows and UTF-8 elsewhere. Conversion never fails: what the encoding cannot hold
// becomes its default character (U+FFFD in UTF-8, a lone surrogate included).
#ifndef QUORVANE_REPORT_TEXT_ENCODING_H_
#define QUORVANE_REPORT_TEXT_ENCODING_H_

#include <string>
#include <string_view>

namespace quorvane {

// Appends text in the report's encoding to out; reuses out's capacity.
void AppendReportText(std::u16string_view text, std::string& out);

inline std::string ToReportText(std::u16string_view text) {
  std::string out;
  AppendReportText(text, out);
  return out;
}

// UTF-16 from bytes in the report's encoding (file names, POSIX arguments).
std::u16string FromReportText(std::string_view text);

}  // namespace quorvane

#endif  // QUORVANE_REPORT_TEXT_ENCODING_H_
