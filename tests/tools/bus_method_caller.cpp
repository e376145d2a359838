// bus_method_caller: calls a method without arguments on the session bus when
// told to, as any D-Bus client of the user would, so that a test can first
// place the program where it wants (a file system that stalls) and then make
// the call at a moment of its choosing.
//
//   bus_method_caller DESTINATION PATH INTERFACE MEMBER
//
// Prints "connected" once on the bus, waits for a line on standard input, then
// sends the call, prints "sent", and prints "answered" or "error NAME: MESSAGE"
// when the reply comes (within 120 seconds). Exit status 0 when answered, 1 on
// an error reply or a failure, 2 for bad arguments.
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

struct Reply {
  bool arrived = false;
  std::string text;
};

int KeepReply(sd_bus_message* message, void* data, sd_bus_error*) noexcept {
  auto* reply = static_cast<Reply*>(data);
  reply->arrived = true;
  if (const sd_bus_error* error = sd_bus_message_get_error(message)) {
    reply->text = std::string("error ") + (error->name ? error->name : "") + ": " +
                  (error->message ? error->message : "");
  } else {
    reply->text = "answered";
  }
  return 1;
}

int Fail(const char* what, int result) {
  std::fprintf(stderr, "bus_method_caller: %s: %s\n", what, std::strerror(-result));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bus_method_caller DESTINATION PATH INTERFACE MEMBER\n");
    return 2;
  }
  sd_bus* bus = nullptr;
  int result = sd_bus_open_user(&bus);
  if (result < 0) return Fail("cannot reach the session bus", result);
  // The unique name arrives with Hello: on the bus for real from here.
  const char* unique = nullptr;
  result = sd_bus_get_unique_name(bus, &unique);
  if (result < 0) return Fail("no unique name", result);
  std::printf("connected\n");
  std::fflush(stdout);

  std::string line;
  std::getline(std::cin, line);
  Reply reply;
  constexpr std::uint64_t kTimeoutMicroseconds = 120'000'000;
  result = sd_bus_call_method_async(bus, nullptr, argv[1], argv[2], argv[3], argv[4], KeepReply,
                                    &reply, nullptr);
  if (result >= 0) result = sd_bus_flush(bus);
  if (result < 0) return Fail("cannot send the call", result);
  std::printf("sent\n");
  std::fflush(stdout);
  while (!reply.arrived) {
    result = sd_bus_process(bus, nullptr);
    if (result < 0) return Fail("lost the bus", result);
    if (result > 0) continue;
    result = sd_bus_wait(bus, kTimeoutMicroseconds);
    if (result < 0) return Fail("lost the bus", result);
    if (result == 0) return Fail("no reply", -ETIMEDOUT);
  }
  std::printf("%s\n", reply.text.c_str());
  std::fflush(stdout);
  sd_bus_close_unref(bus);
  return reply.text == "answered" ? 0 : 1;
}
