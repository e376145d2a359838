// The 8-bit text of the report file and of its name: the system's default ANSI code
// page on Windows, UTF-8 elsewhere. Conversion never fails: what the encoding cannot
// hold becomes its default character (U+FFFD in UTF-8, a lone surrogate included).
#ifndef QUORVANE_REPORT_TEXT_ENCODING_H_
#define QUORVANE_REPORT_TEXT_ENCODING_H_

#include <string>
#include <string_view>

namespace quorvane {

// Appends the 8-bit form of text to out; reuses out's capacity.
void AppendAnsiText(std::u16string_view text, std::string& out);

inline std::string ToAnsi(std::u16string_view text) {
  std::string out;
  AppendAnsiText(text, out);
  return out;
}

std::u16string FromAnsi(std::string_view text);

}  // namespace quorvane

#endif  // QUORVANE_REPORT_TEXT_ENCODING_H_
