// The command-line splitter on arbitrary UTF-16 command lines.
#include <cstdlib>

#include "fuzz_input.h"
#include "run/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string line = quorvane::Utf16FromFuzzBytes(data, size);
  std::vector<std::u16string> pieces = quorvane::SplitCommandLine(line);

  std::size_t kept = 0;
  for (const std::u16string& piece : pieces) {
    kept += piece.size();
    for (char16_t c : piece) {
      // Quote marks are always dropped; a NUL ends the line.
      if (c == u'"' || c == u'\0') std::abort();
    }
    if (quorvane::IsVisibleWord(piece) && piece.size() != 7) std::abort();
  }
  // Splitting only ever drops characters.
  if (kept > line.size()) std::abort();
  // A line without quotes splits exactly at separators: joining the pieces with
  // one space and splitting again gives the same pieces.
  if (line.find(u'"') == std::u16string::npos) {
    std::u16string joined;
    for (const std::u16string& piece : pieces) joined += piece + u" ";
    if (quorvane::SplitCommandLine(joined) != pieces) std::abort();
  }
  return 0;
}
