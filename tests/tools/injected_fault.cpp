// injected_fault: a preloaded library that brings about one fault at a chosen
// moment of a program's run, so that a test can fail the real binary there.
//
//   LD_PRELOAD=libinjected_fault.so FAULT_AFTER=TEXT FAULT=KIND program ...
//
// The fault comes once the program has written TEXT with one writev call (the
// report file gets each line that way). KIND is one of:
//   allocation  the next malloc of at least FAULT_MIN_SIZE bytes (1 when unset)
//               returns NULL with errno ENOMEM, once; every other one succeeds
//   sockets     every socket the program holds is shut down in both directions,
//               as when the peer or the link goes away
// Without FAULT_AFTER nothing happens.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

enum State { kWaiting, kArmed, kDone };
std::atomic<int> allocation_state{kWaiting};

std::size_t MinimumSize() {
  const char* text = ::getenv("FAULT_MIN_SIZE");
  std::size_t size = 0;
  for (; text != nullptr && *text >= '0' && *text <= '9'; ++text)
    size = size * 10 + static_cast<std::size_t>(*text - '0');
  return size > 0 ? size : 1;
}

bool Holds(const iovec* parts, int count, std::string_view marker) {
  for (int i = 0; i < count; ++i) {
    std::string_view bytes(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
    if (bytes.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

void ShutDownSockets() {
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) ::shutdown(fd, SHUT_RDWR);
  }
}

bool done = false;

}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
  if (allocation_state.load(std::memory_order_relaxed) == kArmed && size >= MinimumSize()) {
    int armed = kArmed;
    if (allocation_state.compare_exchange_strong(armed, kDone)) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  return __libc_malloc(size);
}

extern "C" ssize_t writev(int fd, const iovec* parts, int count) {
  ssize_t written = ::syscall(SYS_writev, fd, parts, count);
  const char* marker = ::getenv("FAULT_AFTER");
  const char* kind = ::getenv("FAULT");
  if (!done && marker != nullptr && *marker != '\0' && kind != nullptr &&
      Holds(parts, count, marker)) {
    done = true;
    const int saved_errno = errno;
    if (std::strcmp(kind, "allocation") == 0) allocation_state.store(kArmed);
    if (std::strcmp(kind, "sockets") == 0) ShutDownSockets();
    errno = saved_errno;
  }
  return written;
}
