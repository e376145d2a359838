// Composing the console and file lines of a listed window.
#ifndef QUORVANE_REPORT_LINE_TEXT_H_
#define QUORVANE_REPORT_LINE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// Appends text with every control character (U+0000-U+001F, U+007F, U+0080-U+009F)
// replaced by U+FFFD: window text belongs to other programs, and must neither break
// the one-line-per-window format nor reach a terminal as a control sequence.
void AppendSanitizedText(std::u16string_view text, std::u16string& line);

// depth tabs, "*", text, ":" and the handle as 8 uppercase hexadecimal digits: the
// console line and the file line of a top-level window alike.
void ComposeTopLevelLine(std::int32_t depth, std::u16string_view text,
                         std::uint32_t handle, std::u16string& line);

// depth tabs, " " and text on the console; depth tabs and text in the file.
void ComposeDescendantLines(std::int32_t depth, std::u16string_view text,
                            std::u16string& consoleLine, std::u16string& fileLine);

}  // namespace quorvane

#endif  // QUORVANE_REPORT_LINE_TEXT_H_
