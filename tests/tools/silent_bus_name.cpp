// silent_bus_name: owns a name on the session bus and never answers a message
// sent to it, as a frozen program would; prints "ready" once the name is its
// own, and ends when its standard input closes.
//
//   silent_bus_name NAME
//
// Exit status 2 for bad arguments, 1 when the bus refuses.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: silent_bus_name NAME\n");
    return 2;
  }
  sd_bus* bus = nullptr;
  int result = sd_bus_open_user(&bus);
  if (result >= 0) result = sd_bus_request_name(bus, argv[1], 0);
  if (result < 0) {
    std::fprintf(stderr, "silent_bus_name: %s\n", std::strerror(-result));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // Nothing reads the bus from here on: calls queue up unanswered.
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}
