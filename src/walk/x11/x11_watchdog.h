// The deadline on an X server's silence while an answer is due, kept by a thread
// that sleeps beside the connection. libxcb blocks on its own in places no caller
// can bound: reading the server's answer to the handshake, the rest of a reply
// whose start has arrived, and writing while the server does not read. Once the
// server has been silent for the whole deadline while an answer was due, the
// watchdog shuts the connection's socket down, which ends libxcb's waits with the
// connection, and the caller learns why from silenced().
//
// It uses no signal, and touches no descriptor but its own copy of the socket,
// which the process opened itself: shutdown() on the copy ends the connection, and
// the copy cannot be closed and its number taken by another file while the
// watchdog lives.
//
// The server speaks when the caller takes a reply (Heard), and on a TCP
// connection with every byte the kernel receives from it, so that a slow link
// still delivering one long reply is waited for. A local server writes each reply
// whole into its socket, so on a local socket the silence is that between replies.
#ifndef QUORVANE_WALK_X11_WATCHDOG_H_
#define QUORVANE_WALK_X11_WATCHDOG_H_

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "report/file_descriptor.h"

namespace quorvane {

class X11Watchdog {
 public:
  // Watches socket, the connection's, with a thread of its own that receives no
  // signal. Throws std::system_error when the copy or the thread cannot be made.
  X11Watchdog(int socket, std::chrono::milliseconds deadline);
  // Stops the thread and closes the copy.
  ~X11Watchdog();
  X11Watchdog(const X11Watchdog&) = delete;
  X11Watchdog& operator=(const X11Watchdog&) = delete;

  // Between these (they nest), the server's silence counts. Neither makes a
  // system call: they are made around every wait, however short.
  void AnswerDue() {
    due_.store(due_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  void AnswerArrived() {
    due_.store(due_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  }

  // The server has answered a request.
  void Heard() {
    heard_.store(heard_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // True once the watchdog cut the connection because the server stayed silent.
  bool silenced() const { return silenced_.load(); }

 private:
  static void* Run(void* watchdog);
  // Looks in on the connection every twentieth of the deadline until stopped.
  void Watch();
  // What the server has said so far: replies taken, and over TCP bytes received.
  std::uint64_t Said() const;

  const FileDescriptor socket_;  // the watchdog's own copy
  const bool tcp_;
  const std::chrono::milliseconds deadline_;
  std::atomic<int> due_{0};              // AnswerDue less AnswerArrived
  std::atomic<std::uint64_t> heard_{0};  // replies taken
  std::atomic<bool> silenced_{false};
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;  // guarded by mutex_
  pthread_t thread_{};
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_WATCHDOG_H_
