// The error a failed console write raises.
#ifndef QUORVANE_REPORT_IO_ERROR_H_
#define QUORVANE_REPORT_IO_ERROR_H_

#include <stdexcept>
#include <string>

namespace quorvane {

// A failed write on a console channel. code is errno on POSIX, GetLastError() on
// Windows; the message already carries the platform's text for it.
class IoError : public std::runtime_error {
 public:
  IoError(int code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace quorvane

#endif  // QUORVANE_REPORT_IO_ERROR_H_
