/*
 * Splits a display name into protocol, host, display and screen, or yields nothing when it is
 * malformed. Names that begin with a slash or unix:/ are taken as socket paths and checked against
 * the file system; the rest are parsed from their text alone.
 */
#include "walk/x11/x11_display_name.h"

#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace quorvane {
namespace {

// Digits to their end, as a number no larger than INT_MAX; nothing when the text
// is empty, holds anything else, or is too large.
std::optional<int> DecimalNumber(const std::string& text) {
  // INT_MAX has ten digits, so ten are enough and cannot overflow the long long below.
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  if (value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

bool Exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// path[.screen], where path names something that exists.
std::optional<X11DisplayName> SocketPath(const std::string& name) {
  // The path must fit sun_path with its terminating NUL.
  if (name.size() >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
  X11DisplayName parsed;
  parsed.protocol = "unix";
  parsed.socket_path = true;
  // The whole name is tried first, so a socket whose own name ends in .1 is not cut short.
  if (Exists(name)) {
    parsed.host = name;
    return parsed;
  }
  const std::size_t dot = name.rfind('.');
  // A screen starting with 0 is refused here: /tmp/s.0 is accepted only if that very path exists.
  if (dot == std::string::npos || dot + 1 >= name.size() || name[dot + 1] == '0') {
    return std::nullopt;
  }
  const std::optional<int> screen = DecimalNumber(name.substr(dot + 1));
  if (!screen || !Exists(name.substr(0, dot))) return std::nullopt;
  parsed.host = name.substr(0, dot);
  parsed.screen = *screen;
  return parsed;
}

}  // namespace

std::optional<X11DisplayName> ParseX11DisplayName(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name[0] == '/') return SocketPath(name);
  // Dropping five characters keeps the slash.
  if (name.rfind("unix:/", 0) == 0) return SocketPath(name.substr(5));

  X11DisplayName parsed;
  std::string rest = name;
  if (const std::size_t slash = rest.rfind('/'); slash != std::string::npos) {
    parsed.protocol = rest.substr(0, slash);
    rest = rest.substr(slash + 1);
  }
  // The last colon counts, as the host may hold colons: ::1:0 gives host ::1, display 0.
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  parsed.host = rest.substr(0, colon);
  const std::string numbers = rest.substr(colon + 1);
  const std::size_t dot = numbers.find('.');
  // Without a dot, npos makes substr take everything. With one, a screen must follow, so :0. is
  // refused.
  const std::optional<int> display = DecimalNumber(numbers.substr(0, dot));
  if (!display) return std::nullopt;
  parsed.display = *display;
  if (dot != std::string::npos) {
    const std::optional<int> screen = DecimalNumber(numbers.substr(dot + 1));
    if (!screen) return std::nullopt;
    parsed.screen = *screen;
  }
  return parsed;
}

}  // namespace quorvane
