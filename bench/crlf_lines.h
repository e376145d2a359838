// Counts the lines of a report file: each one ends with CR LF.
#ifndef QUORVANE_BENCH_CRLF_LINES_H_
#define QUORVANE_BENCH_CRLF_LINES_H_

#include <string>

namespace quorvane::bench {

inline long CountCrLfLines(const std::string& bytes) {
  long lines = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

}  // namespace quorvane::bench

#endif  // QUORVANE_BENCH_CRLF_LINES_H_
