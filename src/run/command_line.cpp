/*
 * Splits in a single pass, with quote marks switching the meaning of separators rather than
 * bounding a piece, and matches the keyword by folding ASCII letters only, independent of locale.
 */
#include "run/command_line.h"

namespace quorvane {

std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine) {
  // A NUL ends the line, as it ends the command line a process is handed.
  commandLine = commandLine.substr(0, commandLine.find(u'\0'));
  std::vector<std::u16string> pieces;
  std::size_t i = 0;
  const std::size_t end = commandLine.size();
  for (;;) {
    while (i < end && commandLine[i] <= u' ') ++i;
    if (i == end) break;
    std::u16string piece;
    bool quoted = false;
    for (; i < end; ++i) {
      char16_t c = commandLine[i];
      // A quote may stand in the middle of a piece: a"b c"d is the single piece ab cd.
      if (c == u'"') {
        quoted = !quoted;
      } else if (c <= u' ' && !quoted) {
        break;
      } else {
        piece.push_back(c);
      }
    }
    // Pushed even when empty, so a bare "" still counts as an argument and keeps its position.
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

bool IsVisibleWord(std::u16string_view argument) {
  constexpr std::u16string_view kWord = u"visible";
  if (argument.size() != kWord.size()) return false;
  for (std::size_t i = 0; i < kWord.size(); ++i) {
    char16_t c = argument[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kWord[i]) return false;
  }
  return true;
}

}  // namespace quorvane
