#include "walk/wayland/message_relay.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "walk/system_error_text.h"
#include "walk/window_system_error.h"

namespace quorvane {
namespace {

[[noreturn]] void FailRelay(int error_number) {
  throw WindowSystemError("cannot relay the connection to the Wayland compositor: " +
                          SystemErrorText(error_number));
}

// What one read or write moves at most.
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

MessageRelay::MessageRelay(int library_fd) {
  compositor_.Reset(::fcntl(library_fd, F_DUPFD_CLOEXEC, 0));
  if (compositor_.get() < 0) FailRelay(errno);
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) FailRelay(errno);
  relay_end_.Reset(pair[0]);
  const FileDescriptor library_end(pair[1]);
  // Atomically, so that the number libwayland holds never names nothing.
  if (::dup3(library_end.get(), library_fd, O_CLOEXEC) < 0) FailRelay(errno);
}

std::size_t MessageRelay::Passable() const {
  return std::min(next_header_, from_compositor_.size());
}

void MessageRelay::ReadCompositor() {
  char chunk[kChunk];
  // Past an oversized message nothing more is of use.
  while (!compositor_closed_ && !oversized_) {
    const ssize_t got = ::recv(compositor_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // An error is the end of the connection, as libwayland would take it.
    if (got <= 0) {
      compositor_closed_ = true;
      return;
    }
    from_compositor_.append(chunk, static_cast<std::size_t>(got));
    // Each header names its message's size, in the upper half of its second
    // word.
    while (!oversized_ && next_header_ + 8 <= from_compositor_.size()) {
      std::uint32_t size_and_opcode = 0;
      std::memcpy(&size_and_opcode, from_compositor_.data() + next_header_ + 4,
                  sizeof size_and_opcode);
      const std::size_t size = size_and_opcode >> 16;
      if (size > kMessageLimit) {
        oversized_ = true;
        break;
      }
      // A size below a header's own is libwayland's to refuse: passed on.
      next_header_ += std::max<std::size_t>(size, 8);
    }
  }
}

void MessageRelay::WriteLibrary() {
  while (Passable() > 0) {
    const ssize_t sent = ::send(relay_end_.get(), from_compositor_.data(),
                                std::min(Passable(), kChunk), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // full for now; libwayland's end cannot close before ours
    from_compositor_.erase(0, static_cast<std::size_t>(sent));
    next_header_ -= static_cast<std::size_t>(sent);
  }
}

void MessageRelay::ReadLibrary() {
  char chunk[kChunk];
  for (;;) {
    const ssize_t got = ::recv(relay_end_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    // Once the compositor is gone, what libwayland sends is dropped.
    if (!compositor_closed_) to_compositor_.append(chunk, static_cast<std::size_t>(got));
  }
}

void MessageRelay::WriteCompositor() {
  while (!to_compositor_.empty() && !compositor_closed_) {
    const ssize_t sent = ::send(compositor_.get(), to_compositor_.data(),
                                std::min(to_compositor_.size(), kChunk),
                                MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (sent <= 0) {
      // The compositor takes nothing more: what it sent before is still read.
      to_compositor_.clear();
      return;
    }
    to_compositor_.erase(0, static_cast<std::size_t>(sent));
  }
}

void MessageRelay::Relay() {
  ReadLibrary();
  WriteCompositor();
  ReadCompositor();
  WriteLibrary();
  // (An oversized message ends the connection by our hand instead.)
  if (compositor_closed_ && !oversized_ && Passable() == 0 && !library_told_) {
    to_compositor_.clear();
    ::shutdown(relay_end_.get(), SHUT_WR);
    library_told_ = true;
  }
}

void MessageRelay::PollEntries(pollfd (&entries)[2]) const {
  short compositor_events = 0;
  if (!compositor_closed_ && !oversized_) compositor_events |= POLLIN;
  if (!compositor_closed_ && Unsent()) compositor_events |= POLLOUT;
  entries[0] = {compositor_events != 0 ? compositor_.get() : -1, compositor_events, 0};
  entries[1] = {relay_end_.get(), static_cast<short>(POLLIN | (Passable() > 0 ? POLLOUT : 0)), 0};
}

}  // namespace quorvane
