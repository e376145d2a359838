#include "walk/x11/x11_authorization.h"

#include <X11/Xauth.h>
#define HASXDMAUTH 1  // declares XdmcpWrap, which libXdmcp always has
#include <X11/Xdmcp.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>

namespace quorvane {
namespace {

constexpr char kMitMagicCookie[] = "MIT-MAGIC-COOKIE-1";
constexpr char kXdmAuthorization[] = "XDM-AUTHORIZATION-1";
// The authority file's families besides FamilyLocal.
constexpr unsigned short kFamilyInternet = 0;
constexpr unsigned short kFamilyInternet6 = 6;

struct AuthDisposer {
  void operator()(Xauth* auth) const { XauDisposeAuth(auth); }
};

// The entry for the server at peer, display number display, the first of the
// kinds libxcb knows in its order of preference.
std::unique_ptr<Xauth, AuthDisposer> FindEntry(const sockaddr_storage& peer, int display) {
  unsigned short family = FamilyLocal;
  const char* address = nullptr;
  std::size_t length = 0;
  if (peer.ss_family == AF_INET6) {
    const auto& ip6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&ip6)) {
      address = reinterpret_cast<const char*>(&ip6.s6_addr[12]);
      length = 4;
    } else if (!IN6_IS_ADDR_LOOPBACK(&ip6)) {
      family = kFamilyInternet6;
      address = reinterpret_cast<const char*>(&ip6);
      length = sizeof ip6;
    }
  } else if (peer.ss_family == AF_INET) {
    address = reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
    length = 4;
  } else if (peer.ss_family != AF_UNIX) {
    return nullptr;
  }
  // An IPv4 address other than the loopback one is a remote server's.
  if (length == 4) {
    in_addr_t ip;
    std::memcpy(&ip, address, sizeof ip);
    if (ip != htonl(INADDR_LOOPBACK)) family = kFamilyInternet;
  }
  // A server on this machine is known by the machine's name.
  std::array<char, 256> host{};
  if (family == FamilyLocal) {
    if (::gethostname(host.data(), host.size() - 1) != 0) return nullptr;
    address = host.data();
    length = std::strlen(host.data());
  }
  const std::string number = std::to_string(display);
  char* names[] = {const_cast<char*>(kXdmAuthorization), const_cast<char*>(kMitMagicCookie)};
  int name_lengths[] = {sizeof kXdmAuthorization - 1, sizeof kMitMagicCookie - 1};
  return std::unique_ptr<Xauth, AuthDisposer>(XauGetBestAuthByAddr(
      family, static_cast<unsigned short>(length), address,
      static_cast<unsigned short>(number.size()), number.c_str(), 2, names, name_lengths));
}

bool Named(const Xauth& entry, const char* name) {
  return entry.name_length == std::strlen(name) &&
         std::memcmp(entry.name, name, entry.name_length) == 0;
}

// XDM-AUTHORIZATION-1's answer: the key's first 8 bytes, the client's address and
// port (made up on a local socket), the time, sealed with the rest of the key.
std::string XdmAnswer(const Xauth& entry, int socket) {
  if (entry.data_length < 16) return {};
  sockaddr_storage own{};
  socklen_t size = sizeof own;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&own), &size) != 0) return {};
  std::array<unsigned char, 24> answer{};
  std::memcpy(answer.data(), entry.data, 8);
  if (own.ss_family == AF_INET) {
    const auto& ip4 = reinterpret_cast<const sockaddr_in&>(own);
    std::memcpy(&answer[8], &ip4.sin_addr.s_addr, 4);
    std::memcpy(&answer[12], &ip4.sin_port, 2);
  } else if (own.ss_family == AF_INET6) {
    // The protocol has no room for an IPv6 address: zeros, unless it maps IPv4.
    const auto& ip6 = reinterpret_cast<const sockaddr_in6&>(own);
    if (IN6_IS_ADDR_V4MAPPED(&ip6.sin6_addr)) {
      std::memcpy(&answer[8], &ip6.sin6_addr.s6_addr[12], 4);
      std::memcpy(&answer[12], &ip6.sin6_port, 2);
    }
  } else if (own.ss_family == AF_UNIX) {
    static std::uint32_t nonce = 0;
    const std::uint32_t address = htonl(0xffffffffu - nonce++);
    const std::uint16_t port = htons(static_cast<std::uint16_t>(::getpid()));
    std::memcpy(&answer[8], &address, 4);
    std::memcpy(&answer[12], &port, 2);
  } else {
    return {};
  }
  const std::uint32_t now = htonl(static_cast<std::uint32_t>(std::time(nullptr)));
  std::memcpy(&answer[14], &now, 4);
  XdmcpWrap(answer.data(), reinterpret_cast<unsigned char*>(entry.data) + 8, answer.data(),
            static_cast<int>(answer.size()));
  return std::string(reinterpret_cast<const char*>(answer.data()), answer.size());
}

}  // namespace

X11Authorization::X11Authorization(int socket, int display) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
    size = sizeof peer;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.ss_family != AF_UNIX) {
      return;
    }
  }
  const auto entry = FindEntry(peer, display);
  if (!entry) return;
  if (Named(*entry, kMitMagicCookie)) {
    data_.assign(entry->data, entry->data_length);
  } else if (Named(*entry, kXdmAuthorization)) {
    data_ = XdmAnswer(*entry, socket);
  }
  if (data_.empty()) return;
  name_.assign(entry->name, entry->name_length);
  info_.namelen = static_cast<int>(name_.size());
  info_.name = name_.data();
  info_.datalen = static_cast<int>(data_.size());
  info_.data = data_.data();
}

}  // namespace quorvane
