// failing_allocator: a preloaded library that makes one allocation fail on demand,
// so that a test can run the real binary out of memory at a chosen moment.
//
//   LD_PRELOAD=libfailing_allocator.so FAIL_ALLOCATION_AFTER=TEXT
//   FAIL_ALLOCATION_MIN_SIZE=BYTES program ...
//
// Once the program has written TEXT with one writev call (the report file gets
// each line that way), the next malloc of at least BYTES bytes (1 when unset)
// returns NULL with errno ENOMEM, once; every other allocation succeeds. Without
// FAIL_ALLOCATION_AFTER nothing fails.
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string_view>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

enum State { kWaiting, kArmed, kDone };
std::atomic<int> state{kWaiting};

std::size_t MinimumSize() {
  const char* text = ::getenv("FAIL_ALLOCATION_MIN_SIZE");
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

}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
  if (state.load(std::memory_order_relaxed) == kArmed && size >= MinimumSize()) {
    int armed = kArmed;
    if (state.compare_exchange_strong(armed, kDone)) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  return __libc_malloc(size);
}

extern "C" ssize_t writev(int fd, const iovec* parts, int count) {
  const char* marker = ::getenv("FAIL_ALLOCATION_AFTER");
  ssize_t written = ::syscall(SYS_writev, fd, parts, count);
  if (marker != nullptr && *marker != '\0' && state.load() == kWaiting &&
      Holds(parts, count, marker)) {
    state.store(kArmed);
  }
  return written;
}
