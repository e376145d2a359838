// The report file's text and name are in the system's default ANSI code page.
#include "report/text_encoding.h"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "report/code_page_win32.h"

namespace quorvane {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The conversion calls take int lengths; longer text goes in pieces that never
// split a surrogate pair.
constexpr std::size_t kPieceLength = 1 << 20;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

void AppendPiece(unsigned codePage, std::u16string_view piece, std::string& out) {
  const auto* wide = reinterpret_cast<const wchar_t*>(piece.data());
  const int length = static_cast<int>(piece.size());
  // Flags 0 and no default character of our own: best fit allowed, the code
  // page's default character for the rest, and the only form every code page
  // (UTF-8 and the ISO-2022 ones included) accepts.
  int size = ::WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    // Only a code page that cannot be converted to at all gets here.
    out.append(piece.size(), '?');
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(size));
  ::WideCharToMultiByte(codePage, 0, wide, length, out.data() + start, size, nullptr, nullptr);
}

// The byte that stands for what codePage cannot hold, '?' where the code page
// names none that fits in one printable byte. Asked only when a control byte
// turns up, which ordinary text never makes.
char DefaultByte(unsigned codePage) {
  CPINFO info;
  if (::GetCPInfo(codePage, &info) && info.DefaultChar[1] == 0 && info.DefaultChar[0] >= 0x20 &&
      info.DefaultChar[0] < 0x7F)
    return static_cast<char>(info.DefaultChar[0]);
  return '?';
}

bool IsControlByte(char byte) {
  auto value = static_cast<unsigned char>(byte);
  return value < 0x20 || value == 0x7F;
}

}  // namespace

void AppendCodePageText(unsigned codePage, std::u16string_view text, std::string& out) {
  const std::size_t start = out.size();
  const std::size_t leadingTabs = std::min(text.find_first_not_of(u'\t'), text.size());
  while (!text.empty()) {
    std::size_t length = std::min(text.size(), kPieceLength);
    if (length < text.size() && IsHighSurrogate(text[length - 1])) --length;
    AppendPiece(codePage, text.substr(0, length), out);
    text.remove_prefix(length);
  }
  // Best fit in the OEM code pages (and in 874) maps ordinary symbols onto control
  // bytes: U+2190 onto ESC, U+266A onto CR, U+25D9 onto LF, U+25CB onto TAB. Text
  // of other programs must not reach a console as a control sequence nor break a
  // line, so every such byte but the line's own leading tabs becomes the default
  // character. Trail bytes of double-byte code pages are 0x40 or above, so a
  // byte-wise pass never cuts a character.
  std::size_t i = start;
  while (i < out.size() && i - start < leadingTabs && out[i] == '\t') ++i;
  for (; i < out.size(); ++i) {
    if (IsControlByte(out[i])) out[i] = DefaultByte(codePage);
  }
}

void AppendReportText(std::u16string_view text, std::string& out) {
  AppendCodePageText(CP_ACP, text, out);
}

std::u16string FromReportText(std::string_view text) {
  std::u16string out;
  if (text.empty()) return out;
  // Only file names come this way, far below the int range of the call.
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  int size = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return out;
  out.resize(static_cast<std::size_t>(size));
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, reinterpret_cast<wchar_t*>(out.data()),
                        size);
  return out;
}

}  // namespace quorvane
