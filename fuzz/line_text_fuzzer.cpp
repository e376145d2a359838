// Window text, as any program on the desktop may set it, through line composition
// and the 8-bit conversion of both channels, each line compared with the one built
// here from the line formats: control characters become U+FFFD and nothing else
// changes; in the 8-bit form U+FFFD stands only for those and for lone surrogates.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "report/line_text.h"
#include "report/text_encoding.h"

namespace {

bool IsControl(char16_t c) { return c <= 0x1F || c == 0x7F || (c >= 0x80 && c <= 0x9F); }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::u16string Mapped(std::u16string_view text) {
  std::u16string mapped;
  for (char16_t c : text) mapped.push_back(IsControl(c) ? u'\uFFFD' : c);
  return mapped;
}

std::u16string Hex8(std::uint32_t handle) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(handle));
  return std::u16string(digits, digits + 8);
}

// UTF-8 of one scalar value, from the bit layout of its 1 to 4 byte form.
void AppendScalar(char32_t c, std::string& out) {
  auto byte = [&out](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
  if (c <= 0x7F) {
    byte(c);
  } else if (c <= 0x7FF) {
    byte(0xC0 + c / 64);
    byte(0x80 + c % 64);
  } else if (c <= 0xFFFF) {
    byte(0xE0 + c / 4096);
    byte(0x80 + c / 64 % 64);
    byte(0x80 + c % 64);
  } else {
    byte(0xF0 + c / 262144);
    byte(0x80 + c / 4096 % 64);
    byte(0x80 + c / 64 % 64);
    byte(0x80 + c % 64);
  }
}

// The report's 8-bit form of line: UTF-8, a surrogate without its partner as U+FFFD.
std::string Expected8Bit(std::u16string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (IsHighSurrogate(c) && i + 1 < line.size() && IsLowSurrogate(line[i + 1])) {
      AppendScalar(0x10000 + (c - 0xD800) * 0x400 + (line[i + 1] - 0xDC00), out);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendScalar(0xFFFD, out);
    } else {
      AppendScalar(c, out);
    }
  }
  return out;
}

void CheckLine(const std::u16string& line, const std::u16string& expected) {
  if (line != expected) std::abort();
  std::string bytes = "kept";  // the conversion appends
  quorvane::AppendReportText(line, bytes);
  if (bytes != "kept" + Expected8Bit(expected)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int32_t depth = data[0] % 8;
  const std::u16string text = quorvane::Utf16FromFuzzBytes(data + 1, size - 1);
  // A handle that changes with every byte, so that every digit takes every value.
  std::uint32_t handle = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) handle = (handle ^ data[i]) * 16777619u;

  const std::u16string tabs(static_cast<std::size_t>(depth), u'\t');
  const std::u16string mapped = Mapped(text);

  std::u16string top = u"leftover";
  quorvane::ComposeTopLevelLine(depth, text, handle, top);
  CheckLine(top, tabs + u"*" + mapped + u":" + Hex8(handle));

  std::u16string console = u"leftover", file = u"leftover";
  quorvane::ComposeDescendantLines(depth, text, console, file);
  CheckLine(file, tabs + mapped);
  CheckLine(console, tabs + u" " + mapped);
  return 0;
}
