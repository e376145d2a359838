#include "walk/x11/x11_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply: a reply without blocking

#include <cerrno>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "report/file_descriptor.h"
#include "walk/system_error_text.h"
#include "walk/window_system_error.h"
#include "walk/x11/x11_authorization.h"
#include "walk/x11/x11_display_name.h"
#include "walk/x11/x11_display_socket.h"

namespace quorvane {
namespace {

// libxcb writes the reason a server gives for refusing the handshake straight to
// standard error. While connecting, standard error is a pipe, so that the reason
// ends up in our own one-line report instead of on a line of its own.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    // With standard error closed, the pipe itself could land on descriptor 2.
    if (::fcntl(STDERR_FILENO, F_GETFD) < 0) return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_end_ = std::make_unique<FileDescriptor>(ends[0]);
    FileDescriptor write_end(ends[1]);
    saved_ = std::make_unique<FileDescriptor>(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    if (saved_->get() < 0 || ::dup2(write_end.get(), STDERR_FILENO) < 0) saved_.reset();
  }
  ~CapturedStandardError() { Restore(); }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  // Puts the real standard error back and returns what was written meanwhile.
  std::string Restore() {
    std::string text;
    if (!saved_) return text;
    ::dup2(saved_->get(), STDERR_FILENO);
    saved_.reset();
    char chunk[512];
    ssize_t n;
    while ((n = ::read(read_end_->get(), chunk, sizeof chunk)) > 0) text.append(chunk, n);
    return text;
  }

 private:
  std::unique_ptr<FileDescriptor> read_end_;
  std::unique_ptr<FileDescriptor> saved_;
};

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string ConnectFailureReason(int xcb_error, int error_number, const std::string& server_said) {
  switch (xcb_error) {
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "not a valid display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "the server has no such screen";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      throw std::bad_alloc();
    default:
      break;
  }
  if (!server_said.empty()) return "the server refused the connection: " + server_said;
  // Nothing listening: a stale or missing socket file, or a refused TCP port.
  if (error_number == ECONNREFUSED || error_number == ENOENT) return "connection refused";
  if (error_number != 0) return SystemErrorText(error_number);
  return "the connection failed";
}

std::string Quoted(const std::string& display) { return "\"" + display + "\""; }

}  // namespace

X11Connection::X11Connection(std::string display) : display_(std::move(display)) {
  const std::string opening = "cannot open display " + Quoted(display_) + ": ";
  const std::string too_late = opening + "the server did not answer within " +
                               std::to_string(kAnswerDeadline.count()) + " seconds";
  const std::optional<X11DisplayName> name = ParseX11DisplayName(display_);
  if (!name)
    throw WindowSystemError(opening + ConnectFailureReason(XCB_CONN_CLOSED_PARSE_ERR, 0, ""));

  // The socket is opened here, not by xcb_connect, which has no deadline and does
  // not say which descriptor it waits on until it has finished.
  X11DisplaySocket opened =
      OpenX11DisplaySocket(*name, std::chrono::steady_clock::now() + kAnswerDeadline);
  if (opened.timed_out) throw WindowSystemError(too_late);
  if (opened.socket.get() < 0) {
    throw WindowSystemError(opening +
                            ConnectFailureReason(XCB_CONN_ERROR, opened.error_number, ""));
  }
  X11Authorization authorization(opened.socket.get(), name->display);
  try {
    watchdog_ = std::make_unique<X11Watchdog>(opened.socket.get(), kAnswerDeadline);
  } catch (const std::system_error& error) {
    throw WindowSystemError(opening + SystemErrorText(error.code().value()));
  }
  std::string server_said;
  {
    // The handshake is an answer due like any other.
    const AnswerDue answer_due(*this);
    CapturedStandardError captured;
    errno = 0;
    connection_ = xcb_connect_to_fd(opened.socket.Release(), authorization.info());
    server_said = Trimmed(captured.Restore());
  }
  const int error_number = errno;
  if (watchdog_->silenced()) {
    Disconnect();
    throw WindowSystemError(too_late);
  }
  int error = xcb_connection_has_error(connection_);
  if (error == 0 && name->screen >= xcb_get_setup(connection_)->roots_len) {
    error = XCB_CONN_CLOSED_INVALID_SCREEN;
  }
  if (error != 0) {
    Disconnect();
    throw WindowSystemError(opening + ConnectFailureReason(error, error_number, server_said));
  }
}

X11Connection::~X11Connection() { Disconnect(); }

void X11Connection::Disconnect() {
  watchdog_.reset();
  if (connection_) xcb_disconnect(connection_);
  connection_ = nullptr;
}

X11Connection::AnswerDue::AnswerDue(X11Connection& connection) : watchdog_(*connection.watchdog_) {
  watchdog_.AnswerDue();
}

X11Connection::AnswerDue::~AnswerDue() { watchdog_.AnswerArrived(); }

void X11Connection::ThrowIfFailed() const {
  if (!failure_.empty()) throw WindowSystemError(failure_);
}

void X11Connection::Fail(std::string message) {
  failure_ = std::move(message);
  throw WindowSystemError(failure_);
}

void X11Connection::FailEnded() {
  if (watchdog_->silenced()) {
    Fail("the X server of display " + Quoted(display_) + " stopped answering (nothing for " +
         std::to_string(kAnswerDeadline.count()) + " seconds)");
  }
  Fail("lost the connection to display " + Quoted(display_));
}

void X11Connection::Flush() {
  ThrowIfFailed();
  // A server that stops reading holds the flush once the sockets are full; its
  // silence then ends the connection as it would end a wait for a reply.
  const AnswerDue answer_due(*this);
  if (xcb_flush(connection_) <= 0) FailEnded();
}

XcbReply<void> X11Connection::WaitForReply(unsigned int sequence) {
  ThrowIfFailed();
  if (batch_ == 0) ++round_trips_;
  // Until this returns, the watchdog cuts the connection once the server has said
  // nothing for kAnswerDeadline; the waits below, libxcb's included, then end.
  const AnswerDue answer_due(*this);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Reads what has arrived; libxcb blocks only for the rest of a reply begun.
    // The wait for one not begun is our poll below.
    if (xcb_poll_for_reply(connection_, sequence, &reply, &error)) {
      if (reply) {
        watchdog_->Heard();
        return XcbReply<void>(reply);
      }
      if (error) {
        watchdog_->Heard();
        std::free(error);
        return nullptr;
      }
      if (xcb_connection_has_error(connection_)) FailEnded();
      // The request was sent unchecked and failed: libxcb queued the error as an
      // event, which no one reads; dropped here, with any other.
      watchdog_->Heard();
      while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
        std::free(event);
      }
      return nullptr;
    }
    if (xcb_connection_has_error(connection_)) FailEnded();
    pollfd wait{xcb_get_file_descriptor(connection_), POLLIN, 0};
    // A connection the watchdog cut ends the wait.
    if (::poll(&wait, 1, -1) < 0 && errno != EINTR) FailEnded();
  }
}

}  // namespace quorvane
