// Without ANSI code pages, the report file and its name are UTF-8.
#include "report/text_encoding.h"

#include "report/utf8.h"

namespace quorvane {

void AppendReportText(std::u16string_view text, std::string& out) { AppendUtf8(text, out); }

std::u16string FromReportText(std::string_view text) {
  std::u16string out;
  AppendUtf16FromUtf8(text, out);
  return out;
}

}  // namespace quorvane
