#include "walk/x11/x11_display_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTcpPortBase = 6000;

// Milliseconds left until deadline, for poll; 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Connects socket to address before deadline. A local server whose queue of
// connections is full refuses at once with EAGAIN and is asked again; over TCP the
// connection goes on in the background and is waited for.
X11DisplaySocket Connect(int family, const sockaddr* address, socklen_t length,
                         Clock::time_point deadline) {
  X11DisplaySocket result;
  result.socket.Reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int fd = result.socket.get();
  if (fd < 0) {
    result.error_number = errno;
    return result;
  }
  if (family != AF_UNIX) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  }
  for (;;) {
    if (::connect(fd, address, length) == 0) return result;
    int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN && family == AF_UNIX) {
      if (MillisecondsLeft(deadline) == 0) {
        result.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (error == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      int ready;
      while ((ready = ::poll(&wait, 1, MillisecondsLeft(deadline))) < 0 && errno == EINTR) {
      }
      if (ready == 0) {
        result.timed_out = true;
        break;
      }
      socklen_t size = sizeof error;
      if (ready < 0) {
        error = errno;
      } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
      }
      if (error == 0) return result;
    }
    result.error_number = error;
    break;
  }
  result.socket.Reset();
  return result;
}

X11DisplaySocket ConnectLocal(const std::string& path, bool abstract, Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL
  if (path.size() + offset >= sizeof address.sun_path) {
    X11DisplaySocket result;
    result.error_number = ENAMETOOLONG;
    return result;
  }
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                  path.size() + (abstract ? 0 : 1));
  return Connect(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

// The host's addresses, looked up without waiting past deadline: the lookup runs
// in the background (getaddrinfo_a), and one that does not end in time is left.
struct LookedUp {
  addrinfo* addresses = nullptr;
  bool timed_out = false;
  ~LookedUp() {
    if (addresses) ::freeaddrinfo(addresses);
  }
};

// A lookup's request, which must outlive the call that starts it when the lookup
// is left running past the deadline.
struct Lookup {
  std::string host;
  std::string service;
  addrinfo hints{};
  gaicb request{};
};

void LookUp(const std::string& host, int family, int flags, unsigned short port,
            Clock::time_point deadline, LookedUp& found) {
  auto lookup = std::make_unique<Lookup>();
  lookup->host = host;
  lookup->service = std::to_string(port);
  lookup->hints.ai_family = family;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->hints.ai_flags = flags | AI_NUMERICSERV | AI_NUMERICHOST;
  // A numeric address needs no lookup, and no thread.
  if (::getaddrinfo(host.c_str(), lookup->service.c_str(), &lookup->hints, &found.addresses) == 0) {
    return;
  }
  found.addresses = nullptr;
  if (flags & AI_NUMERICHOST) return;
  lookup->hints.ai_flags &= ~AI_NUMERICHOST;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->service.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* requests[] = {&lookup->request};
  if (::getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) return;
  while (::gai_error(&lookup->request) == EAI_INPROGRESS) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      // Left to run on in the background, with its request: the run ends soon.
      if (::gai_cancel(&lookup->request) != EAI_CANCELED) lookup.release();
      found.timed_out = true;
      return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>((left - seconds) / std::chrono::nanoseconds(1))};
    const gaicb* waited[] = {&lookup->request};
    ::gai_suspend(waited, 1, &wait);
  }
  if (::gai_error(&lookup->request) == 0) found.addresses = lookup->request.ar_result;
}

X11DisplaySocket ConnectTcp(std::string host, const std::string& protocol, int display,
                            Clock::time_point deadline) {
  X11DisplaySocket result;
  if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") {
    result.error_number = EPROTONOSUPPORT;
    return result;
  }
  if (host.empty()) host = "localhost";
  int family = AF_UNSPEC;
  int flags = 0;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    family = AF_INET6;
    flags = AI_NUMERICHOST;
  }
  // As libxcb does, the port wraps around past 65535.
  const auto port = static_cast<unsigned short>(kTcpPortBase + display);
  LookedUp found;
  LookUp(host, family, flags, port, deadline, found);
  if (found.timed_out) {
    result.timed_out = true;
    return result;
  }
  if (!found.addresses) {
    result.error_number = EHOSTUNREACH;
    return result;
  }
  for (const addrinfo* address = found.addresses; address; address = address->ai_next) {
    result = Connect(address->ai_family, address->ai_addr, address->ai_addrlen, deadline);
    if (result.socket.get() >= 0 || result.timed_out) return result;
  }
  return result;
}

}  // namespace

X11DisplaySocket OpenX11DisplaySocket(const X11DisplayName& name, Clock::time_point deadline) {
  if (name.socket_path) return ConnectLocal(name.host, /*abstract=*/false, deadline);
  const bool local = name.protocol == "unix" || name.host.empty() || name.host == "unix";
  if (!local) return ConnectTcp(name.host, name.protocol, name.display, deadline);
  if (!name.protocol.empty() && name.protocol != "unix") {
    X11DisplaySocket result;
    result.error_number = EPROTONOSUPPORT;
    return result;
  }
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(name.display);
  X11DisplaySocket opened = ConnectLocal(path, /*abstract=*/true, deadline);
  if (opened.socket.get() >= 0 || opened.timed_out ||
      (opened.error_number != ENOENT && opened.error_number != ECONNREFUSED)) {
    return opened;
  }
  opened = ConnectLocal(path, /*abstract=*/false, deadline);
  if (opened.socket.get() >= 0 || opened.timed_out || !name.protocol.empty() ||
      !name.host.empty()) {
    return opened;
  }
  // No local socket and no host named: TCP on this machine, as libxcb does.
  X11DisplaySocket tcp = ConnectTcp("", "", name.display, deadline);
  if (tcp.socket.get() < 0 && !tcp.timed_out) return opened;  // the local failure says more
  return tcp;
}

}  // namespace quorvane
