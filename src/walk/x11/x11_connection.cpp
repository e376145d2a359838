#include "walk/x11/x11_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <xcb/xcbext.h>  // xcb_poll_for_reply: a reply without blocking

#include "report/file_descriptor.h"
#include "walk/system_error_text.h"
#include "walk/window_system_error.h"
#include "walk/x11/x11_connect_deadline.h"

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

std::string ConnectFailureReason(int xcb_error, int error_number,
                                 const std::string& server_said) {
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
  CapturedStandardError captured;
  int error_number = 0;
  bool too_late = false;
  try {
    // xcb_connect has no timeout of its own (x11_connect_deadline.h).
    X11ConnectDeadline deadline(kAnswerDeadline);
    errno = 0;
    // With a screen to report, xcb also checks that the display's screen exists.
    int screen = 0;
    connection_ = xcb_connect(display_.c_str(), &screen);
    error_number = errno;
    too_late = deadline.Stop();
  } catch (const std::system_error& error) {
    captured.Restore();
    throw WindowSystemError(opening + SystemErrorText(error.code().value()));
  } catch (const std::length_error& error) {
    captured.Restore();
    throw WindowSystemError(opening + error.what());
  }
  const std::string server_said = Trimmed(captured.Restore());
  if (too_late) {
    Disconnect();
    throw WindowSystemError(opening + "the server did not answer within " +
                            std::to_string(kAnswerDeadline.count()) + " seconds");
  }
  if (const int error = xcb_connection_has_error(connection_)) {
    Disconnect();
    throw WindowSystemError(opening + ConnectFailureReason(error, error_number, server_said));
  }
  try {
    watch_ = std::make_unique<X11SilenceWatch>(xcb_get_file_descriptor(connection_),
                                               kAnswerDeadline);
  } catch (const std::system_error& error) {
    Disconnect();
    throw WindowSystemError(opening + SystemErrorText(error.code().value()));
  } catch (const std::length_error& error) {
    Disconnect();
    throw WindowSystemError(opening + error.what());
  }
}

X11Connection::~X11Connection() { Disconnect(); }

void X11Connection::Disconnect() {
  // The watch goes first: it may shut down the socket until it is gone.
  watch_.reset();
  if (connection_) xcb_disconnect(connection_);
  connection_ = nullptr;
}

X11Connection::AnswerDue::AnswerDue(X11Connection& connection) : watch_(*connection.watch_) {
  watch_.AnswerDue();
}

X11Connection::AnswerDue::~AnswerDue() { watch_.AnswerArrived(); }

void X11Connection::ThrowIfFailed() const {
  if (!failure_.empty()) throw WindowSystemError(failure_);
}

void X11Connection::Fail(std::string message) {
  failure_ = std::move(message);
  throw WindowSystemError(failure_);
}

void X11Connection::FailEnded() {
  if (watch_->silenced()) {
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
  // Until this returns, the watch cuts the connection once the server has said
  // nothing for kAnswerDeadline; the waits below, libxcb's included, then end.
  const AnswerDue answer_due(*this);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Reads what has arrived; libxcb blocks only for the rest of a reply begun.
    // The wait for one not begun is our poll below.
    if (xcb_poll_for_reply(connection_, sequence, &reply, &error)) {
      if (reply) {
        watch_->Heard();
        return XcbReply<void>(reply);
      }
      if (error) {
        watch_->Heard();
        std::free(error);
        return nullptr;
      }
      if (xcb_connection_has_error(connection_)) FailEnded();
      // The request was sent unchecked and failed: libxcb queued the error as an
      // event, which no one reads; dropped here, with any other.
      watch_->Heard();
      while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
        std::free(event);
      }
      return nullptr;
    }
    if (xcb_connection_has_error(connection_)) FailEnded();
    pollfd wait{xcb_get_file_descriptor(connection_), POLLIN, 0};
    // The watch's ticks interrupt the wait; a cut connection ends it.
    if (::poll(&wait, 1, -1) < 0 && errno != EINTR) FailEnded();
  }
}

}  // namespace quorvane
