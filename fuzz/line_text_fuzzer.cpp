// Window text, as any program on the desktop may set it, through line composition
// and the 8-bit conversion of both channels: every line must stay one line with no
// control byte, and the conversion must keep every character it can.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "report/line_text.h"
#include "report/text_encoding.h"
#include "report/utf8.h"

namespace {

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void CheckLine(const std::u16string& line, std::size_t tabs) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (IsControl(line[i]) && !(i < tabs && line[i] == u'\t')) std::abort();
  }
  std::string bytes;
  quorvane::AppendReportText(line, bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if ((b < 0x20 || b == 0x7F) && !(i < tabs && b == '\t')) std::abort();
  }
  // The bytes are valid UTF-8 and decode to the line with lone surrogates replaced.
  std::u16string back;
  quorvane::AppendUtf16FromUtf8(bytes, back);
  if (back.size() != line.size()) std::abort();
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (back[i] != line[i] && back[i] != 0xFFFD) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::int32_t depth = data[0] % 8;
  std::u16string text = quorvane::Utf16FromFuzzBytes(data + 1, size - 1);

  std::u16string top;
  quorvane::ComposeTopLevelLine(0, text, 0xDEADBEEF, top);
  if (top.size() != text.size() + 10) std::abort();
  CheckLine(top, 0);

  std::u16string console, file;
  quorvane::ComposeDescendantLines(depth, text, console, file);
  if (file.size() != depth + text.size() || console.size() != file.size() + 1) std::abort();
  CheckLine(console, depth);
  CheckLine(file, depth);
  return 0;
}
