/*
 * Labels an exception by its dynamic type, so a class derived from a listed one shares its label,
 * and other types become plain "error".
 */
#include "run/fatal_error.h"

#include <new>

namespace quorvane {

const char* ErrorKind(const std::exception& error) {
  if (dynamic_cast<const IoError*>(&error)) return "I/O error";
  if (dynamic_cast<const WindowSystemError*>(&error)) return "window system error";
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "out of memory";
  return "error";
}

std::string FatalErrorReport(const std::exception& error) {
  return std::string("quorvane: ") + ErrorKind(error) + ": " + error.what();
}

}  // namespace quorvane
