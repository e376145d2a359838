// The deadline on an X server's silence while an answer is due, kept without a
// thread of its own. libxcb waits in poll() with no timeout for the rest of a
// reply whose header has arrived, and for the socket to drain when the server
// stops reading. A timer's signal therefore looks in on the connection every
// twentieth of the deadline; once the server has been silent for the whole
// deadline while an answer was due, it shuts the socket down, which ends
// libxcb's waits with the connection, and the caller learns why from silenced().
//
// The server speaks when the caller takes a reply (Heard), and on a TCP
// connection with every byte the kernel receives from it, so that a slow link
// still delivering one long reply is waited for. A local server writes each reply
// whole into its socket, so on a local socket the silence is that between replies.
#ifndef QUORVANE_WALK_X11_SILENCE_WATCH_H_
#define QUORVANE_WALK_X11_SILENCE_WATCH_H_

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quorvane {

class X11SilenceWatch {
 public:
  // Watches fd, libxcb's connected socket, from the calling thread: the timer's
  // signal goes to this thread alone, the one that waits on the connection.
  // Throws std::system_error when the timer cannot be made, std::length_error
  // when too many connections are watched at once.
  X11SilenceWatch(int fd, std::chrono::milliseconds deadline);
  // Stops the timer; must come before the socket is closed.
  ~X11SilenceWatch();
  X11SilenceWatch(const X11SilenceWatch&) = delete;
  X11SilenceWatch& operator=(const X11SilenceWatch&) = delete;

  // Between these (they nest), the server's silence counts. Neither makes a
  // system call: they are made around every wait, however short.
  void AnswerDue();
  void AnswerArrived();

  // The server has answered a request.
  void Heard();

  // True once the watch cut the connection because the server stayed silent.
  bool silenced() const;

  // The state a watch shares with the signal handler. Public only so that the
  // handler, which knows no object, can find it.
  struct Slot {
    std::atomic<bool> in_use{false};
    std::atomic<unsigned> generation{0};  // tells a stale timer's signal apart
    std::atomic<int> fd{-1};
    std::atomic<bool> tcp{false};
    std::atomic<int> due{0};               // AnswerDue less AnswerArrived
    std::atomic<std::uint64_t> heard{0};   // replies taken
    std::atomic<bool> silenced{false};
    std::atomic<unsigned> ticks_in_deadline{0};
    // The handler's own: what the server had said at the last tick, and the
    // ticks since then in which an answer was due and nothing came.
    std::atomic<std::uint64_t> said{0};
    std::atomic<unsigned> quiet_ticks{0};
  };

 private:
  std::size_t index_;
  Slot& slot_;
  timer_t timer_;  // made in the constructor's body
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_SILENCE_WATCH_H_
