// UTF-16 to a Windows code page, shared by the report file's ANSI text and the
// console's output code page.
#ifndef QUORVANE_REPORT_CODE_PAGE_WIN32_H_
#define QUORVANE_REPORT_CODE_PAGE_WIN32_H_

#include <string>
#include <string_view>

namespace quorvane {

// Appends text in codePage to out, best-fit mappings allowed; what the code page
// cannot hold becomes its default character, and so does every byte below 0x20 or
// 0x7F that the conversion makes, except the tabs of text's leading U+0009 units.
// Never fails.
void AppendCodePageText(unsigned codePage, std::u16string_view text, std::string& out);

}  // namespace quorvane

#endif  // QUORVANE_REPORT_CODE_PAGE_WIN32_H_
