#include "walk/wayland/wayland_connection.h"

#include <poll.h>
#include <wayland-client-protocol.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "walk/system_error_text.h"

namespace quorvane {
namespace {

const char* NonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// libwayland writes why a connection failed straight to standard error. The
// last message is kept here instead, whole, to become part of our one-line
// report. The handler is called from C: it must not throw, so a message that
// cannot be stored for want of memory is lost, not the run.
std::string library_message;

void KeepLibraryMessage(const char* format, va_list arguments) noexcept {
  try {
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) return;
    std::string message(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(message.data(), message.size() + 1, format, arguments);
    library_message = std::move(message);
  } catch (...) {
    library_message.clear();
  }
}

// The kept message without its "error: " and its full stop; empty when none.
std::string TakeLibraryMessage() {
  std::string message = std::move(library_message);
  library_message.clear();
  if (message.rfind("error: ", 0) == 0) message.erase(0, 7);
  while (!message.empty() && (message.back() == '\n' || message.back() == '.')) message.pop_back();
  return message;
}

// "the Wayland compositor \"wayland-1\"" or "the Wayland compositor of
// WAYLAND_SOCKET=5".
std::string CompositorName() {
  // libwayland takes an inherited socket before a named one.
  if (const char* socket = NonEmptyVariable("WAYLAND_SOCKET")) {
    return std::string("the Wayland compositor of WAYLAND_SOCKET=") + socket;
  }
  const char* display = NonEmptyVariable("WAYLAND_DISPLAY");
  return std::string("the Wayland compositor \"") + (display ? display : "wayland-0") + "\"";
}

void SyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {SyncDone};

// Milliseconds left until deadline, at least 0.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool WaylandDesktopNamed() {
  return NonEmptyVariable("WAYLAND_SOCKET") != nullptr ||
         NonEmptyVariable("WAYLAND_DISPLAY") != nullptr;
}

WaylandConnection::WaylandConnection() : name_(CompositorName()) {
  // libwayland takes a set but empty WAYLAND_SOCKET for a descriptor number and
  // fails; empty means unset here, as everywhere else.
  if (NonEmptyVariable("WAYLAND_SOCKET") == nullptr) ::unsetenv("WAYLAND_SOCKET");
  wl_log_set_handler_client(KeepLibraryMessage);
  TakeLibraryMessage();
  errno = 0;
  display_ = wl_display_connect(nullptr);
  if (display_ == nullptr) {
    const int error_number = errno;
    std::string reason = TakeLibraryMessage();
    if (reason.empty()) {
      if (error_number == ENOENT || error_number == ECONNREFUSED) {
        reason = "nothing listens there";
      } else if (error_number != 0) {
        reason = SystemErrorText(error_number);
      } else {
        reason = "the connection failed";
      }
    }
    throw CompositorUnreachable("cannot connect to " + name_ + ": " + reason);
  }
  // Connected by libwayland, so that it finds the compositor as it always
  // does; read and written through the relay from here on.
  try {
    relay_.emplace(wl_display_get_fd(display_));
  } catch (...) {
    wl_display_disconnect(display_);
    throw;
  }
}

WaylandConnection::~WaylandConnection() { wl_display_disconnect(display_); }

void WaylandConnection::FailOversized() {
  TakeLibraryMessage();
  throw OversizedMessage("lost the connection to " + name_ +
                         ": it sent a message over Wayland's limit of 4 KiB (such as a title "
                         "over 4 KiB, which the compositor should have cut)");
}

void WaylandConnection::FailLost() {
  // The relay keeps a message over 4,096 bytes from libwayland, which would
  // fail on it: 1.21 fills its buffer with the message's start (EOVERFLOW),
  // later versions refuse it (E2BIG: "Data too big for buffer", or by its
  // header in 1.26, "Message length 5020 exceeds limit 4096"). Should one
  // reach it all the same, it is named as such.
  const int error = wl_display_get_error(display_);
  if (error == EOVERFLOW || error == E2BIG || error == EMSGSIZE) FailOversized();
  // A protocol error is the compositor ending the connection over a request
  // it did not accept; libwayland says which.
  const std::string said = TakeLibraryMessage();
  throw WindowSystemError("lost the connection to " + name_ + (said.empty() ? "" : ": " + said));
}

void WaylandConnection::FailSilent() {
  throw WindowSystemError(name_ + " stopped answering (no answer within " +
                          std::to_string(kAnswerDeadline.count()) + " seconds)");
}

bool WaylandConnection::LibraryHasInput() const {
  pollfd library{wl_display_get_fd(display_), POLLIN, 0};
  return ::poll(&library, 1, 0) > 0;
}

void WaylandConnection::Dispatch(Wait wait, const std::function<bool()>& done) {
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) FailLost();
  }
  struct ReadCanceller {
    wl_display* display;
    bool armed = true;
    ~ReadCanceller() {
      if (armed) wl_display_cancel_read(display);
    }
  } cancel_read{display_};
  if (done()) return;

  relay_->Relay();
  if (!LibraryHasInput()) {
    // Everything before an oversized message is dispatched: the connection
    // ends here.
    if (relay_->HeldBack()) FailOversized();
    if (wait == Wait::kNo) return;
    // Every wait has the whole deadline: it ends with something read or sent,
    // so the deadline counts silence, not the length of the answer.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
    pollfd sockets[2];
    relay_->PollEntries(sockets);
    int ready = 0;
    do {
      ready = ::poll(sockets, 2, MillisecondsLeft(deadline));
    } while (ready < 0 && errno == EINTR && MillisecondsLeft(deadline) > 0);
    if (ready < 0 && errno != EINTR) FailLost();
    if (ready <= 0) FailSilent();
    relay_->Relay();
    // Sent only, or read what libwayland need not see yet: the caller asks
    // again, with the whole deadline.
    if (!LibraryHasInput()) return;
  }
  cancel_read.armed = false;
  if (wl_display_read_events(display_) < 0) FailLost();
  if (wl_display_dispatch_pending(display_) < 0) FailLost();
}

void WaylandConnection::Flush() {
  if (wl_display_get_error(display_) != 0) FailLost();
  // A compositor that does not read fills the socket: the requests go out as
  // it drains. What it sends meanwhile is read, so that neither side waits for
  // the other.
  const auto never = [] { return false; };
  for (;;) {
    const bool flushed = wl_display_flush(display_) >= 0;
    if (!flushed && errno != EAGAIN) FailLost();
    relay_->Relay();
    if (flushed && !relay_->Unsent()) break;
    Dispatch(Wait::kUntilActivity, never);
  }
  queued_ = 0;
}

void WaylandConnection::MakeRoom(std::size_t bytes) {
  if (queued_ + bytes > kQueuedMost) {
    Flush();
    // Read without waiting what has come: a compositor whose answers find the
    // socket full may drop the client.
    Dispatch(Wait::kNo, [] { return false; });
  }
  queued_ += bytes;
}

void WaylandConnection::DispatchUntil(const std::function<bool()>& done) {
  Flush();
  while (!done()) Dispatch(Wait::kUntilActivity, done);
}

void WaylandConnection::RoundTrip() {
  if (wl_display_get_error(display_) != 0) FailLost();
  bool answered = false;
  wl_callback* sync = wl_display_sync(display_);
  if (sync == nullptr) FailLost();
  wl_callback_add_listener(sync, &kSyncListener, &answered);
  ++round_trips_;
  struct CallbackDestroyer {
    wl_callback* callback;
    ~CallbackDestroyer() { wl_callback_destroy(callback); }
  } destroy_sync{sync};

  // libwayland's own round trip blocks without a bound; this is the same loop
  // with every wait under the deadline, sending what is queued as the socket
  // drains.
  DispatchUntil([&] { return answered; });
  queued_ = 0;
}

}  // namespace quorvane
