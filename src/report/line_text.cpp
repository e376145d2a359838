/*
 * Builds each line in a string the caller supplies. The two Compose functions discard what that
 * string held, while AppendSanitizedText adds to it and cleans only the part it added. Indentation
 * goes in separately from the text, because a tab inside the text counts as a control character
 * and becomes U+FFFD.
 */
#include "report/line_text.h"

namespace quorvane {
namespace {

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void AppendTabs(std::int32_t depth, std::u16string& line) {
  if (depth > 0) line.append(static_cast<std::size_t>(depth), u'\t');
}

}  // namespace

void AppendSanitizedText(std::u16string_view text, std::u16string& line) {
  std::size_t start = line.size();
  line.append(text);
  for (std::size_t i = start; i < line.size(); ++i) {
    if (IsControl(line[i])) line[i] = 0xFFFD;
  }
}

void ComposeTopLevelLine(std::int32_t depth, std::u16string_view text,
                         std::uint32_t handle, std::u16string& line) {
  static constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
  line.clear();
  AppendTabs(depth, line);
  line.push_back(u'*');
  AppendSanitizedText(text, line);
  line.push_back(u':');
  for (int shift = 28; shift >= 0; shift -= 4) line.push_back(kHexDigits[(handle >> shift) & 0xF]);
}

void ComposeDescendantLines(std::int32_t depth, std::u16string_view text,
                            std::u16string& consoleLine, std::u16string& fileLine) {
  fileLine.clear();
  AppendTabs(depth, fileLine);
  AppendSanitizedText(text, fileLine);
  // The file line is cut where its indentation ends, so the text is sanitized once for both lines;
  // a negative depth counts as 0.
  std::size_t tabs = depth > 0 ? static_cast<std::size_t>(depth) : 0;
  consoleLine.assign(fileLine, 0, tabs);
  consoleLine.push_back(u' ');
  consoleLine.append(fileLine, tabs);
}

}  // namespace quorvane
