// One connection to an X server, with a deadline on every wait: a server that
// stops answering, or a connection that breaks, becomes a WindowSystemError
// instead of a process that hangs.
#ifndef QUORVANE_WALK_X11_CONNECTION_H_
#define QUORVANE_WALK_X11_CONNECTION_H_

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace quorvane {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// xcb hands out its replies as malloc'd blocks.
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

class X11Connection {
 public:
  // The longest the server may stay silent while an answer is due.
  static constexpr std::chrono::seconds kAnswerDeadline{5};

  // Connects to display, a DISPLAY value. Throws WindowSystemError naming the
  // display and the reason when the server cannot be reached, refuses the
  // connection or does not finish the handshake within kAnswerDeadline.
  explicit X11Connection(std::string display);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  const std::string& display() const { return display_; }

  // Sends every queued request. The requests of one batch must fit in the
  // socket's buffer (see kMaxBatchBytes in the fetcher), so this never waits
  // on a server that has stopped reading.
  void Flush();

  // The reply to the request with this sequence number, or nullptr when the
  // server answered with an error (the window it named is gone, most likely).
  // Throws WindowSystemError when the connection is lost or the server stays
  // silent for kAnswerDeadline.
  XcbReply<void> WaitForReply(unsigned int sequence);

  template <class Reply, class Cookie>
  XcbReply<Reply> Wait(Cookie cookie) {
    return XcbReply<Reply>(static_cast<Reply*>(WaitForReply(cookie.sequence).release()));
  }

  // Drops the reply to a request that will not be waited for.
  void Discard(unsigned int sequence) { xcb_discard_reply(connection_, sequence); }

  // How many batches of requests were sent to be answered: the round trips.
  std::uint64_t round_trips() const { return round_trips_; }

  // Once the connection has failed, every later use throws the same error at
  // once: the walk discards errors from nested walks and goes on, and must not
  // wait out the deadline again for every window that follows.
  void ThrowIfFailed() const;

 private:
  [[noreturn]] void Fail(std::string message);
  [[noreturn]] void FailLost();

  std::string display_;
  std::string failure_;  // empty while the connection works
  xcb_connection_t* connection_ = nullptr;
  std::uint64_t round_trips_ = 0;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_CONNECTION_H_
