#include "delayed_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <system_error>

namespace quorvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

// X displays N listen on TCP port 6000 + N.
constexpr int kX11BasePort = 6000;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Every piece goes out as soon as it is due, not held back to be joined with
// the next: the delay is the link's only one.
void SendAtOnce(int socket) {
  int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

struct Piece {
  Clock::time_point due;
  std::string bytes;
};

bool WriteAll(int socket, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Passes what from sends on to to, each piece delay after it was read, until
// from ends and everything read has been passed on; then ends to's direction.
void Pump(int from, int to, std::chrono::milliseconds delay) {
  std::deque<Piece> pending;
  bool open = true;
  while (open || !pending.empty()) {
    int timeout = -1;
    if (!pending.empty()) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now());
      timeout = wait.count() > 0 ? static_cast<int>(wait.count()) : 0;
    }
    pollfd readable{from, POLLIN, 0};
    const int ready = ::poll(&readable, open ? 1 : 0, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      char buffer[65536];
      const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
      if (n > 0) {
        pending.push_back({Clock::now() + delay, std::string(buffer, static_cast<std::size_t>(n))});
      } else if (n == 0 || errno != EINTR) {
        open = false;
      }
    }
    while (!pending.empty() && pending.front().due <= Clock::now()) {
      if (!WriteAll(to, pending.front().bytes)) {
        pending.clear();
        open = false;
        break;
      }
      pending.pop_front();
    }
  }
  ::shutdown(to, SHUT_WR);
}

}  // namespace

DelayedLink::DelayedLink(int server_port, std::chrono::milliseconds delay)
    : server_port_(server_port), delay_(delay) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  // A display number whose port is free; clients find the port by the number.
  for (int display = 200; display < 400 && display_.empty(); ++display) {
    const sockaddr_in address = Loopback(kX11BasePort + display);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      display_ = "127.0.0.1:" + std::to_string(display);
  }
  if (display_.empty() || ::listen(listener_, 16) != 0) {
    const int error = errno;
    ::close(listener_);
    throw std::system_error(error, std::generic_category(), "listening for the delayed link");
  }
  acceptor_ = std::thread([this] { Accept(); });
}

void DelayedLink::Accept() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listener was shut down
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(server_port_);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      continue;
    }
    SendAtOnce(client);
    SendAtOnce(server);
    std::lock_guard lock(mutex_);
    sockets_.push_back(client);
    sockets_.push_back(server);
    pumps_.emplace_back(Pump, client, server, delay_);
    pumps_.emplace_back(Pump, server, client, delay_);
  }
}

DelayedLink::~DelayedLink() {
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
  for (std::thread& pump : pumps_) pump.join();
  for (int socket : sockets_) ::close(socket);
}

}  // namespace quorvane::bench
