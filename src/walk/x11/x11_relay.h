// The bytes of an X connection, passed through a thread of our own (the one that
// made the connection, see x11_connection.cpp) that sees every byte the server
// sends. libxcb reads the rest of a reply whose header has
// arrived with poll() and no timeout, so a server or link that goes quiet in the
// middle of a reply would hold the run forever. The relay measures the silence
// while an answer is due, and past the deadline shuts both sockets down: libxcb
// then sees the connection end, and the caller learns why from silenced().
#ifndef QUORVANE_WALK_X11_RELAY_H_
#define QUORVANE_WALK_X11_RELAY_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "report/file_descriptor.h"

namespace quorvane {

class X11Relay {
 public:
  // Puts the relay between libxcb and the server: client_fd, the descriptor
  // libxcb reads and writes, is made one end of a socket pair whose other end
  // the relay joins to the server's socket once Run runs. The connection must be
  // idle (no request sent and unanswered). Throws std::system_error when the
  // pair cannot be made.
  X11Relay(int client_fd, std::chrono::milliseconds silence_deadline);

  // Passes the bytes on, on the caller's thread (one of its own: it blocks),
  // until one side ends: the client when libxcb's descriptor is closed
  // (xcb_disconnect). The relay may be destroyed once this has returned.
  void Run();
  X11Relay(const X11Relay&) = delete;
  X11Relay& operator=(const X11Relay&) = delete;

  // Marks the time from which the server's silence counts, until AnswerArrived.
  void AnswerDue();
  void AnswerArrived();

  // True once the relay cut the connection because the server stayed silent.
  bool silenced() const { return silenced_.load(); }

  // Between these, the requests the client sends are one batch, whose answers
  // it reads before the batch ends; libxcb may send a batch in several writes.
  // A batch is counted as it begins. BatchBegins returns the batch it replaces,
  // for BatchEnds to make current again (0: none).
  std::uint64_t BatchBegins() {
    round_trips_.fetch_add(1);
    return batch_.exchange(++batches_begun_);
  }
  void BatchEnds(std::uint64_t resumed) { batch_.store(resumed); }

  // The round trips: one per batch, and outside batches, counted at the socket,
  // one whenever the client sends after the server has last spoken, so that a
  // request made anywhere in the process counts.
  std::uint64_t round_trips() const { return round_trips_.load(); }

 private:
  X11Relay(int client_fd, std::array<int, 2> pair, std::chrono::milliseconds silence_deadline);

  FileDescriptor server_;        // the socket to the server
  FileDescriptor client_;        // our end of the pair whose other end libxcb holds
  const std::chrono::milliseconds deadline_;
  std::atomic<std::int64_t> due_since_{0};  // steady clock ticks; 0: nothing due
  std::atomic<bool> silenced_{false};
  std::atomic<std::uint64_t> round_trips_{0};
  std::atomic<std::uint64_t> batch_{0};  // the batch being sent and answered; 0: none
  std::uint64_t batches_begun_ = 0;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_RELAY_H_
