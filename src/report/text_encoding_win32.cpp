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

}  // namespace

void AppendCodePageText(unsigned codePage, std::u16string_view text, std::string& out) {
  while (!text.empty()) {
    std::size_t length = std::min(text.size(), kPieceLength);
    if (length < text.size() && IsHighSurrogate(text[length - 1])) --length;
    AppendPiece(codePage, text.substr(0, length), out);
    text.remove_prefix(length);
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
