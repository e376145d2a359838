// The errors that can end a run, and how the fatal-error path names them.
#ifndef QUORVANE_RUN_FATAL_ERROR_H_
#define QUORVANE_RUN_FATAL_ERROR_H_

#include <exception>
#include <string>

#include "report/io_error.h"
#include "walk/window_system_error.h"

namespace quorvane {

// "I/O error", "out of memory", ...: the kind of error as the fatal report names it.
const char* ErrorKind(const std::exception& error);

// The one line the fatal-error path writes on standard error, without line break.
std::string FatalErrorReport(const std::exception& error);

}  // namespace quorvane

#endif  // QUORVANE_RUN_FATAL_ERROR_H_
