// x11_faulty_link: a link between one X client and an X server that delivers the
// first long reply badly, as a forwarded or remote display may.
//
//   x11_faulty_link SERVER_DISPLAY stall LENGTH
//       passes the header and half the body of the first reply longer than LENGTH
//       bytes, then passes nothing more from the server (the connection stays open)
//   x11_faulty_link SERVER_DISPLAY slow LENGTH BYTES_PER_SECOND
//       passes the first reply longer than LENGTH bytes at BYTES_PER_SECOND, in
//       pieces every 50 ms, and everything else at full speed
//
// It listens on TCP at 127.0.0.1 and prints the display a client connects to
// ("127.0.0.1:N") on a line; in stall mode it prints "stalled" once it stops
// passing bytes. It serves one connection to SERVER_DISPLAY's local socket and
// ends when either side closes. The server's replies must be little-endian.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "x11_faulty_link: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

std::uint32_t Little32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Finds where the server's packets start: the connection setup's answer (8 bytes
// and a length in words at byte 6), then 32-byte packets, replies (type 1) and
// generic events (type 35) followed by a length in words at byte 4.
class PacketFinder {
 public:
  explicit PacketFinder(std::size_t long_reply) : long_reply_(long_reply) {}

  // Looks at what has arrived; returns the first long reply's range once seen.
  void Scan(const std::string& bytes) {
    for (;;) {
      if (!setup_seen_) {
        if (bytes.size() < next_ + 8) return;
        const unsigned words = static_cast<unsigned char>(bytes[next_ + 6]) |
                               static_cast<unsigned char>(bytes[next_ + 7]) << 8;
        next_ += 8 + 4 * words;
        setup_seen_ = true;
        continue;
      }
      if (bytes.size() < next_ + 32) return;
      const int type = static_cast<unsigned char>(bytes[next_]) & 0x7F;
      std::size_t length = 32;
      if (type == 1 || type == 35) length += 4 * std::size_t{Little32(bytes, next_ + 4)};
      if (type == 1 && length > long_reply_ && !long_begin_) {
        long_begin_ = next_;
        long_end_ = next_ + length;
      }
      next_ += length;
    }
  }

  std::optional<std::size_t> long_begin() const { return long_begin_; }
  std::size_t long_end() const { return long_end_; }

 private:
  std::size_t long_reply_;
  bool setup_seen_ = false;
  std::size_t next_ = 0;
  std::optional<std::size_t> long_begin_;
  std::size_t long_end_ = 0;
};

int Listen(int& display_number) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) Die("socket");
  for (display_number = 100; display_number < 1000; ++display_number) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + display_number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      if (::listen(listener, 1) != 0) Die("listen");
      return listener;
    }
  }
  Die("bind");
}

int ConnectToServer(const std::string& display) {
  const std::string number = display.substr(display.find(':') + 1);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Die("connect to the server");
  }
  return server;
}

void WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n <= 0) std::exit(0);  // the other side has gone
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 4 ? argv[2] : "";
  if (!((mode == "stall" && argc == 4) || (mode == "slow" && argc == 5))) {
    std::fprintf(stderr,
                 "usage: x11_faulty_link SERVER_DISPLAY stall LENGTH\n"
                 "       x11_faulty_link SERVER_DISPLAY slow LENGTH BYTES_PER_SECOND\n");
    return 2;
  }
  const bool stall = mode == "stall";
  const double rate = stall ? 0 : std::atof(argv[4]);
  int display_number = 0;
  const int listener = Listen(display_number);
  std::printf("127.0.0.1:%d\n", display_number);
  std::fflush(stdout);
  const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) Die("accept");
  const int server = ConnectToServer(argv[1]);

  PacketFinder finder(std::strtoul(argv[3], nullptr, 10));
  std::string from_server;  // everything the server sent
  std::size_t passed = 0;   // how much of it the client has been given
  Clock::time_point long_reply_seen;
  bool stalled = false;
  char chunk[65536];
  for (;;) {
    // How far into what the server sent the client may be given now.
    std::optional<std::size_t> limit;
    if (const auto begin = finder.long_begin()) {
      const std::size_t body = finder.long_end() - *begin - 32;
      const double seconds = std::chrono::duration<double>(Clock::now() - long_reply_seen).count();
      limit = *begin + 32 + (stall ? body / 2 : static_cast<std::size_t>(seconds * rate));
      if (*limit >= finder.long_end()) limit.reset();
    }
    const std::size_t allowed = limit ? std::min(from_server.size(), *limit) : from_server.size();
    if (allowed > passed) {
      WriteAll(client, from_server.data() + passed, allowed - passed);
      passed = allowed;
    }
    if (stall && !stalled && limit && passed == *limit) {
      stalled = true;
      std::printf("stalled\n");
      std::fflush(stdout);
    }
    pollfd sides[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    const bool pacing = !stall && limit.has_value();
    if (::poll(sides, 2, pacing ? 50 : -1) < 0) Die("poll");
    if (sides[0].revents) {
      const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return 0;
      WriteAll(server, chunk, static_cast<std::size_t>(n));
    }
    if (sides[1].revents) {
      const ssize_t n = ::recv(server, chunk, sizeof chunk, 0);
      if (n <= 0) return 0;
      from_server.append(chunk, static_cast<std::size_t>(n));
      const bool seen_before = finder.long_begin().has_value();
      finder.Scan(from_server);
      if (!seen_before && finder.long_begin()) long_reply_seen = Clock::now();
    }
  }
}
