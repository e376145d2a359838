// One connection to an X server, with a deadline on the server's silence while an
// answer is due: a server that stops answering, even in the middle of a reply, or
// a connection that breaks, becomes a WindowSystemError instead of a process that
// hangs. A slow link that keeps delivering is waited for.
#ifndef QUORVANE_WALK_X11_CONNECTION_H_
#define QUORVANE_WALK_X11_CONNECTION_H_

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "walk/x11/x11_watchdog.h"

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

  // While one lives, the server's silence for kAnswerDeadline ends the
  // connection, and libxcb's waits with it (x11_watchdog.h). Around requests sent with more of
  // them in flight than the socket buffers hold: libxcb writes as its buffer
  // fills, and a server that has stopped reading would hold that write forever.
  class AnswerDue {
   public:
    explicit AnswerDue(X11Connection& connection);
    ~AnswerDue();
    AnswerDue(const AnswerDue&) = delete;
    AnswerDue& operator=(const AnswerDue&) = delete;

   private:
    X11Watchdog& watchdog_;
  };

  // Sends every queued request. Should the server stop reading while the socket
  // buffers are full, its silence ends the connection after kAnswerDeadline, as
  // in a wait for a reply: throws WindowSystemError then.
  void Flush();

  // The reply to the request with this sequence number, or nullptr when the
  // server answered with an error (the window it named is gone, most likely),
  // whether the request was sent checked or unchecked.
  // Throws WindowSystemError when the connection is lost or the server sends
  // nothing for kAnswerDeadline meanwhile.
  XcbReply<void> WaitForReply(unsigned int sequence);

  template <class Reply, class Cookie>
  XcbReply<Reply> Wait(Cookie cookie) {
    return XcbReply<Reply>(static_cast<Reply*>(WaitForReply(cookie.sequence).release()));
  }

  // Requests sent between these are one round trip, however libxcb writes them:
  // every reply to them is read or discarded before EndBatch, or before a batch
  // of theirs begun with them in flight is current again. Batches nest: EndBatch
  // makes current again the batch that BeginBatch returned, and requests sent in
  // it then cost no new round trip.
  std::uint64_t BeginBatch() {
    ++round_trips_;
    const std::uint64_t replaced = batch_;
    batch_ = ++batches_begun_;
    return replaced;
  }
  void EndBatch(std::uint64_t resumed = 0) { batch_ = resumed; }

  // A batch for as long as it lives.
  class Batch {
   public:
    explicit Batch(X11Connection& connection)
        : connection_(connection), resumed_(connection.BeginBatch()) {}
    ~Batch() { connection_.EndBatch(resumed_); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    X11Connection& connection_;
    const std::uint64_t resumed_;
  };

  // Drops the reply to a request that will not be waited for.
  void Discard(unsigned int sequence) { xcb_discard_reply(connection_, sequence); }

  // The round trips so far: one per batch, and one for each reply waited for
  // outside a batch.
  std::uint64_t round_trips() const { return round_trips_; }

  // Once the connection has failed, every later use throws the same error at
  // once: the walk discards errors from nested walks and goes on, and must not
  // wait out the deadline again for every window that follows.
  void ThrowIfFailed() const;

 private:
  // Ends the watchdog and the connection.
  void Disconnect();
  [[noreturn]] void Fail(std::string message);
  // The connection has ended: cut by the watchdog for silence, or lost.
  [[noreturn]] void FailEnded();

  std::string display_;
  std::string failure_;  // empty while the connection works
  xcb_connection_t* connection_ = nullptr;
  std::unique_ptr<X11Watchdog> watchdog_;
  std::uint64_t round_trips_ = 0;
  std::uint64_t batch_ = 0;  // the batch being sent and answered; 0: none
  std::uint64_t batches_begun_ = 0;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_CONNECTION_H_
