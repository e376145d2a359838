// The command line: splitting a process's UTF-16 command line into pieces and
// recognising the one word the tool understands.
#ifndef QUORVANE_RUN_COMMAND_LINE_H_
#define QUORVANE_RUN_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Splits a command line into pieces, the program name first. Every character from
// U+0001 to U+0020 separates pieces; a double quote opens a run, ended by the next
// double quote or the end of the line, inside which separators belong to the
// piece; quote marks are dropped; a backslash is an ordinary character.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// True when argument is "visible" with its ASCII letters in any case.
bool IsVisibleWord(std::u16string_view argument);

}  // namespace quorvane

#endif  // QUORVANE_RUN_COMMAND_LINE_H_
