// The errors that can end a run, and how the fatal-error path names them.
#ifndef QUORVANE_RUN_FATAL_ERROR_H_
#define QUORVANE_RUN_FATAL_ERROR_H_

#include <exception>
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

// The window system cannot be reached or stopped answering.
class WindowSystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "I/O error", "out of memory", ...: the kind of error as the fatal report names it.
const char* ErrorKind(const std::exception& error);

// The one line the fatal-error path writes on standard error, without line break.
std::string FatalErrorReport(const std::exception& error);

}  // namespace quorvane

#endif  // QUORVANE_RUN_FATAL_ERROR_H_
