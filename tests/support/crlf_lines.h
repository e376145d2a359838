// Both channels end every line with CR LF; tests build and take apart such text.
#ifndef QUORVANE_TESTS_SUPPORT_CRLF_LINES_H_
#define QUORVANE_TESTS_SUPPORT_CRLF_LINES_H_

#include <string>
#include <vector>

namespace quorvane::testing {

// The lines, each followed by CR LF.
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\r\n";
  return joined;
}

// The lines of text without their CR LF; a last line without one (torn) is kept.
inline std::vector<std::string> SplitCrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start != text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_SUPPORT_CRLF_LINES_H_
