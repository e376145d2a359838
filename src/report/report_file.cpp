/*
 * Probes names upward from 1 and returns the first that IsExistingFile rejects, so gaps are
 * filled: with 1 and 3 taken, 2 is chosen.
 */
#include "report/report_file.h"

#include <cstdint>

namespace quorvane {

std::u16string NextFreeFileName(std::u16string_view prefix, std::u16string_view extension) {
  for (std::uint64_t n = 1;; ++n) {
    std::u16string candidate(prefix);
    for (char c : std::to_string(n)) candidate.push_back(static_cast<char16_t>(c));
    candidate.push_back(u'.');
    candidate.append(extension);
    if (!IsExistingFile(candidate)) return candidate;
  }
}

}  // namespace quorvane
