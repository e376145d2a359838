#include "walk/x11/x11_watchdog.h"

#include <fcntl.h>
#include <linux/tcp.h>  // tcp_info's tcpi_bytes_received, which glibc's lacks
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <system_error>

namespace quorvane {
namespace {

constexpr unsigned kLooksInDeadline = 20;
// The thread needs little: waits, and a getsockopt.
constexpr std::size_t kStackBytes = 64 * 1024;

int CopyOf(int socket) {
  const int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw std::system_error(errno, std::generic_category(), "fcntl");
  return copy;
}

bool IsTcp(int fd) {
  int domain = 0;
  socklen_t length = sizeof domain;
  return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 &&
         (domain == AF_INET || domain == AF_INET6);
}

// What the kernel has received on a TCP socket, the payload bytes; 0 when it
// does not say.
std::uint64_t BytesReceived(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
    return 0;
  }
  return info.tcpi_bytes_received;
}

// Attributes for a thread with a small stack that receives no signal: signals
// sent to the process go to the threads that want them, as without the watchdog.
class ThreadAttributes {
 public:
  ThreadAttributes() {
    if (const int error = ::pthread_attr_init(&attributes_)) {
      throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    }
    sigset_t all;
    sigfillset(&all);
    ::pthread_attr_setstacksize(&attributes_, kStackBytes);
    ::pthread_attr_setsigmask_np(&attributes_, &all);
  }
  ~ThreadAttributes() { ::pthread_attr_destroy(&attributes_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  const pthread_attr_t* get() const { return &attributes_; }

 private:
  pthread_attr_t attributes_;
};

}  // namespace

X11Watchdog::X11Watchdog(int socket, std::chrono::milliseconds deadline)
    : socket_(CopyOf(socket)), tcp_(IsTcp(socket)), deadline_(deadline) {
  const ThreadAttributes attributes;
  if (const int error = ::pthread_create(&thread_, attributes.get(), &X11Watchdog::Run, this)) {
    throw std::system_error(error, std::generic_category(), "pthread_create");
  }
}

X11Watchdog::~X11Watchdog() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  ::pthread_join(thread_, nullptr);
}

void* X11Watchdog::Run(void* watchdog) {
  static_cast<X11Watchdog*>(watchdog)->Watch();
  return nullptr;
}

std::uint64_t X11Watchdog::Said() const {
  std::uint64_t said = heard_.load(std::memory_order_relaxed);
  if (tcp_) said += BytesReceived(socket_.get());
  return said;
}

void X11Watchdog::Watch() {
  const auto look = deadline_ / kLooksInDeadline;
  std::uint64_t said = 0;
  unsigned quiet_looks = 0;
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, look, [this] { return stopping_; })) {
    const std::uint64_t now_said = Said();
    if (due_.load(std::memory_order_relaxed) <= 0 || now_said != said) {
      said = now_said;
      quiet_looks = 0;
      continue;
    }
    // A look counts whole only once the answer has been due since the one before,
    // so the connection is cut after at least the deadline, at most a look later.
    if (++quiet_looks > kLooksInDeadline && !silenced_.load()) {
      silenced_.store(true);
      ::shutdown(socket_.get(), SHUT_RDWR);
    }
  }
}

}  // namespace quorvane
