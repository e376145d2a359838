/*
 * Takes the C library's text and lowers only an ASCII capital at its start.
 */
#include "walk/system_error_text.h"

#include <cstring>

namespace quorvane {

std::string SystemErrorText(int error_number) {
  std::string text = std::strerror(error_number);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return text;
}

}  // namespace quorvane
