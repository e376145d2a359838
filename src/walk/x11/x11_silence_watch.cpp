#include "walk/x11/x11_silence_watch.h"

#include <linux/tcp.h>  // tcp_info's tcpi_bytes_received, which glibc's lacks
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <stdexcept>

#include "walk/x11/thread_timer.h"

namespace quorvane {
namespace {

using Slot = X11SilenceWatch::Slot;

// Few processes hold more than one X connection; the tests hold a few at once.
constexpr std::size_t kSlots = 16;
std::array<Slot, kSlots> slots;

// Guards taking and giving back slots. The handler is installed with the first
// watch and stays: a tick the kernel had sent before its timer was deleted may
// still arrive, and must not meet the signal's default action, which ends the
// process.
std::mutex slots_mutex;
bool handler_installed = false;

constexpr unsigned kTicksInDeadline = 20;

int TickSignal() { return SIGRTMIN; }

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

// The signal handler: only atomics and async-signal-safe calls.
void Tick(Slot& slot) {
  std::uint64_t said = slot.heard.load(std::memory_order_relaxed);
  const int fd = slot.fd.load(std::memory_order_relaxed);
  if (slot.tcp.load(std::memory_order_relaxed)) said += BytesReceived(fd);
  if (slot.due.load(std::memory_order_relaxed) <= 0 ||
      said != slot.said.load(std::memory_order_relaxed)) {
    slot.said.store(said, std::memory_order_relaxed);
    slot.quiet_ticks.store(0, std::memory_order_relaxed);
    return;
  }
  // A tick counts whole only once the answer has been due since the one before,
  // so the connection is cut after at least the deadline, at most a tick later.
  const unsigned quiet = slot.quiet_ticks.load(std::memory_order_relaxed) + 1;
  slot.quiet_ticks.store(quiet, std::memory_order_relaxed);
  if (quiet > slot.ticks_in_deadline.load(std::memory_order_relaxed) &&
      !slot.silenced.load(std::memory_order_relaxed)) {
    slot.silenced.store(true, std::memory_order_relaxed);
    ::shutdown(fd, SHUT_RDWR);
  }
}

// A timer's value names its slot and the slot's generation.
int TimerValue(std::size_t index, unsigned generation) {
  return static_cast<int>((generation % 0x10000) * kSlots + index);
}

void OnTick(int, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (info != nullptr && info->si_code == SI_TIMER && info->si_value.sival_int >= 0) {
    const auto value = static_cast<unsigned>(info->si_value.sival_int);
    Slot& slot = slots[value % kSlots];
    if (slot.in_use.load() && slot.generation.load() % 0x10000 == value / kSlots) Tick(slot);
  }
  errno = saved_errno;
}

// Takes a free slot for fd and, for the first watch, installs the handler.
Slot& TakeSlot(int fd, bool tcp, std::size_t& index) {
  std::lock_guard lock(slots_mutex);
  for (index = 0; index < kSlots && slots[index].in_use.load(); ++index) {
  }
  if (index == kSlots) throw std::length_error("too many X connections watched at once");
  if (!handler_installed) {
    InstallTimerSignalHandler(TickSignal(), OnTick, /*restart=*/true);
    handler_installed = true;
  }
  Slot& slot = slots[index];
  slot.fd.store(fd);
  slot.tcp.store(tcp);
  slot.due.store(0);
  slot.heard.store(0);
  slot.silenced.store(false);
  slot.ticks_in_deadline.store(kTicksInDeadline);
  slot.said.store(0);
  slot.quiet_ticks.store(0);
  slot.generation.store(slot.generation.load() + 1);
  slot.in_use.store(true);
  return slot;
}

void GiveBack(Slot& slot) {
  std::lock_guard lock(slots_mutex);
  slot.in_use.store(false);
}

bool IsTcp(int fd) {
  int domain = 0;
  socklen_t length = sizeof domain;
  return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 &&
         (domain == AF_INET || domain == AF_INET6);
}

}  // namespace

X11SilenceWatch::X11SilenceWatch(int fd, std::chrono::milliseconds deadline)
    : index_(0), slot_(TakeSlot(fd, IsTcp(fd), index_)) {
  const auto tick = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline) /
                    kTicksInDeadline;
  try {
    timer_ = MakeThreadTimer(TickSignal(), TimerValue(index_, slot_.generation.load()), tick,
                             tick);
  } catch (...) {
    GiveBack(slot_);
    throw;
  }
}

X11SilenceWatch::~X11SilenceWatch() {
  ::timer_delete(timer_);
  // A tick already on its way finds the slot given back, or taken again under a
  // new generation, and does nothing.
  GiveBack(slot_);
}

void X11SilenceWatch::AnswerDue() {
  slot_.due.store(slot_.due.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void X11SilenceWatch::AnswerArrived() {
  slot_.due.store(slot_.due.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
}

void X11SilenceWatch::Heard() {
  slot_.heard.store(slot_.heard.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool X11SilenceWatch::silenced() const { return slot_.silenced.load(); }

}  // namespace quorvane
