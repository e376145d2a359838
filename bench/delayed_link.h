// A slow network link in user space: a TCP relay on 127.0.0.1 that passes every
// byte on to an X server's TCP port a fixed delay after it arrived, in both
// directions, without limiting how many bytes pass. A request and its reply thus
// take twice the delay longer than on the direct connection, as on a link whose
// round-trip time is twice the delay.
#ifndef QUORVANE_BENCH_DELAYED_LINK_H_
#define QUORVANE_BENCH_DELAYED_LINK_H_

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::bench {

class DelayedLink {
 public:
  // Relays connections to 127.0.0.1:server_port. Throws std::system_error when
  // it cannot listen.
  DelayedLink(int server_port, std::chrono::milliseconds delay);
  // Stops accepting, cuts the open connections and waits for their threads.
  ~DelayedLink();
  DelayedLink(const DelayedLink&) = delete;
  DelayedLink& operator=(const DelayedLink&) = delete;

  // The X display a client names to connect through the link: "127.0.0.1:N".
  const std::string& display() const { return display_; }

 private:
  void Accept();

  int server_port_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  std::string display_;
  std::mutex mutex_;
  std::vector<int> sockets_;           // of the open connections, both ends
  std::vector<std::thread> pumps_;     // one per direction of each connection
  std::thread acceptor_;
};

}  // namespace quorvane::bench

#endif  // QUORVANE_BENCH_DELAYED_LINK_H_
