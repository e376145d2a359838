#include "walk/x11/x11_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <system_error>

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

// While nothing is due the relay still wakes now and then, to see a deadline
// set meanwhile; it measures from the moment the answer fell due either way.
constexpr std::chrono::milliseconds kIdleWake{250};

[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::int64_t Ticks(Clock::time_point time) { return time.time_since_epoch().count(); }

// Bytes read from one socket and not yet all written to the other. The relay
// reads a side only once what it read before is passed on, so a reader that
// stops reading holds back its writer instead of growing a buffer.
struct Passage {
  char bytes[64 * 1024];
  std::size_t begin = 0;
  std::size_t end = 0;
  bool empty() const { return begin == end; }
};

// Reads into an empty passage; false when the socket has ended or failed.
bool Fill(int from, Passage& passage) {
  const ssize_t n = ::recv(from, passage.bytes, sizeof passage.bytes, 0);
  if (n > 0) {
    passage.begin = 0;
    passage.end = static_cast<std::size_t>(n);
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Writes what the passage holds; false when the socket has failed.
bool Drain(int to, Passage& passage) {
  const ssize_t n = ::send(to, passage.bytes + passage.begin, passage.end - passage.begin,
                           MSG_NOSIGNAL);
  if (n >= 0) {
    passage.begin += static_cast<std::size_t>(n);
    return true;
  }
  return errno == EAGAIN || errno == EINTR;
}

std::array<int, 2> SocketPair() {
  std::array<int, 2> pair;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair.data()) != 0) {
    ThrowSystemError("socketpair");
  }
  return pair;
}

}  // namespace

X11Relay::X11Relay(int client_fd, std::chrono::milliseconds silence_deadline)
    : X11Relay(client_fd, SocketPair(), silence_deadline) {}

X11Relay::X11Relay(int client_fd, std::array<int, 2> pair,
                   std::chrono::milliseconds silence_deadline)
    : server_(::fcntl(client_fd, F_DUPFD_CLOEXEC, 0)),
      client_(pair[1]),
      deadline_(silence_deadline) {
  FileDescriptor libxcb_end(pair[0]);
  if (server_.get() < 0) ThrowSystemError("fcntl");
  // The server's socket keeps its new number; libxcb's number now names the pair.
  if (::dup3(libxcb_end.get(), client_fd, O_CLOEXEC) < 0) ThrowSystemError("dup3");
}

void X11Relay::AnswerDue() { due_since_.store(Ticks(Clock::now())); }

void X11Relay::AnswerArrived() { due_since_.store(0); }

void X11Relay::Run() {
  Passage to_server;
  Passage to_client;
  Clock::time_point last_heard = Clock::now();
  bool server_spoke = true;
  for (;;) {
    pollfd sides[2] = {
        {server_.get(),
         static_cast<short>((to_client.empty() ? POLLIN : 0) | (to_server.empty() ? 0 : POLLOUT)),
         0},
        {client_.get(),
         static_cast<short>((to_server.empty() ? POLLIN : 0) | (to_client.empty() ? 0 : POLLOUT)),
         0},
    };
    auto wait = kIdleWake;
    if (const std::int64_t due = due_since_.load()) {
      const Clock::time_point silent_since =
          std::max(last_heard, Clock::time_point(Clock::duration(due)));
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(silent_since + deadline_ - Clock::now());
      if (left.count() <= 0) {
        silenced_.store(true);
        ::shutdown(client_.get(), SHUT_RDWR);
        ::shutdown(server_.get(), SHUT_RDWR);
        return;
      }
      wait = std::min(wait, left);
    }
    if (::poll(sides, 2, static_cast<int>(wait.count())) < 0 && errno != EINTR) break;
    const short server_events = sides[0].revents;
    const short client_events = sides[1].revents;
    // A side that hangs up while its bytes wait to be passed on ends the relay:
    // polling it again would only report the hang-up again.
    if ((client_events & (POLLHUP | POLLERR)) && !to_server.empty()) break;
    if ((server_events & (POLLHUP | POLLERR)) && !to_client.empty()) break;
    if ((client_events & (POLLIN | POLLHUP | POLLERR)) && to_server.empty()) {
      if (!Fill(client_.get(), to_server)) break;  // the client has gone
      // A batch's bytes are all written before its answers are read, so they
      // reach the relay while a batch is current; the batch was counted as it
      // began.
      if (!to_server.empty()) {
        if (batch_.load() == 0 && server_spoke) round_trips_.fetch_add(1);
        server_spoke = false;
      }
    }
    if ((server_events & (POLLOUT | POLLHUP | POLLERR)) && !to_server.empty() &&
        !Drain(server_.get(), to_server)) {
      break;
    }
    if ((server_events & (POLLIN | POLLHUP | POLLERR)) && to_client.empty()) {
      if (!Fill(server_.get(), to_client)) break;  // the server has gone
      if (!to_client.empty()) {
        last_heard = Clock::now();
        server_spoke = true;
      }
    }
    if ((client_events & (POLLOUT | POLLHUP | POLLERR)) && !to_client.empty() &&
        !Drain(client_.get(), to_client)) {
      break;
    }
  }
  // One side has ended: so does the other, and libxcb sees the connection lost.
  ::shutdown(client_.get(), SHUT_RDWR);
  ::shutdown(server_.get(), SHUT_RDWR);
}

}  // namespace quorvane
