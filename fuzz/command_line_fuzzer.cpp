// The command-line splitter and the "visible" word on arbitrary UTF-16 command
// lines, each against a small model written straight from the rule it follows.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "run/command_line.h"

namespace {

// One character at a time: U+0001 to U+0020 outside quotes end a piece; any other
// character, a quote mark included, starts one if none is open; quote marks switch
// quoting and are dropped; a NUL ends the line.
std::vector<std::u16string> ModelSplit(std::u16string_view line) {
  std::vector<std::u16string> pieces;
  bool in_piece = false;
  bool in_quotes = false;
  for (char16_t c : line) {
    if (c == u'\0') break;
    if (c <= u' ' && !in_quotes) {
      in_piece = false;
      continue;
    }
    if (!in_piece) {
      pieces.emplace_back();
      in_piece = true;
    }
    if (c == u'"') {
      in_quotes = !in_quotes;
    } else {
      pieces.back().push_back(c);
    }
  }
  return pieces;
}

// Seven characters, each the lower- or upper-case letter of "visible" at its place.
bool ModelIsVisibleWord(std::u16string_view word) {
  constexpr std::u16string_view kLower = u"visible";
  constexpr std::u16string_view kUpper = u"VISIBLE";
  if (word.size() != kLower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != kLower[i] && word[i] != kUpper[i]) return false;
  }
  return true;
}

void CheckWord(std::u16string_view word) {
  if (quorvane::IsVisibleWord(word) != ModelIsVisibleWord(word)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string line = quorvane::Utf16FromFuzzBytes(data, size);
  const std::vector<std::u16string> pieces = quorvane::SplitCommandLine(line);
  if (pieces != ModelSplit(line)) std::abort();

  for (const std::u16string& piece : pieces) CheckWord(piece);
  // The whole line as one word too: the fuzzer finds near-misses of the word
  // faster when the pieces' boundaries do not stand in its way.
  CheckWord(line);
  return 0;
}
