// An errno value as the back ends say it inside a one-line message: the C
// library's text, its first letter in lower case ("connection refused").
#ifndef QUORVANE_WALK_SYSTEM_ERROR_TEXT_H_
#define QUORVANE_WALK_SYSTEM_ERROR_TEXT_H_

#include <string>

namespace quorvane {

std::string SystemErrorText(int error_number);

}  // namespace quorvane

#endif  // QUORVANE_WALK_SYSTEM_ERROR_TEXT_H_
