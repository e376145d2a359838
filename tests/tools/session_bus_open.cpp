// Opens the session bus the way the GNOME route does: prints "opened", or the
// reason it could not, and exits 0 either way; 1 on any other failure.
#include <cstdio>
#include <exception>

#include "walk/gnome/session_bus.h"

int main() {
  try {
    quorvane::SessionBus bus;
    std::puts("opened");
  } catch (const quorvane::SessionBusUnreachable& error) {
    std::puts(error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "session_bus_open: %s\n", error.what());
    return 1;
  }
  return 0;
}
