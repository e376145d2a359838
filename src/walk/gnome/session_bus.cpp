#include "walk/gnome/session_bus.h"

#include <cerrno>
#include <new>

#include "report/terminal_text.h"
#include "walk/gnome/sd_bus_library.h"
#include "walk/system_error_text.h"

namespace quorvane {
namespace {

struct PendingReply {
  BusMessage reply;
};

// Called from sd-bus's C frames: it only takes a reference, which cannot throw.
int KeepReply(sd_bus_message* message, void* data, sd_bus_error*) noexcept {
  static_cast<PendingReply*>(data)->reply.reset(sd_bus_message_ref(message));
  return 1;
}

struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

}  // namespace

std::string BusErrorText(const sd_bus_error& error) {
  std::string text = error.name ? CleanedText(error.name, kQuotedTextCharacters)
                                : "an unnamed error";
  if (error.message && *error.message) {
    text += ": " + CleanedText(error.message, kQuotedTextCharacters);
  }
  return text;
}

SessionBus::SessionBus() {
  if (const std::string& problem = SdBusProblem(); !problem.empty()) {
    throw SessionBusUnreachable("the session bus cannot be reached: " + problem);
  }
  sd_bus* bus = nullptr;
  const int result = sd_bus_open_user(&bus);
  if (result < 0) {
    throw SessionBusUnreachable("the session bus cannot be reached: " + SystemErrorText(-result));
  }
  bus_.reset(bus);
}

BusMessage SessionBus::Call(const BusMethod& method, const std::string& peer,
                            const char* argument) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
  const auto lost = [&](int result) {
    return WindowSystemError("lost the session bus while asking " + peer + ": " +
                             SystemErrorText(-result));
  };

  sd_bus_message* created = nullptr;
  int result = sd_bus_message_new_method_call(bus_.get(), &created, method.destination,
                                              method.path, method.interface, method.member);
  if (result == -ENOMEM) throw std::bad_alloc();
  if (result < 0) throw lost(result);
  const BusMessage call(created);
  if (argument) {
    result = sd_bus_message_append_basic(call.get(), 's', argument);
    if (result == -ENOMEM) throw std::bad_alloc();
    if (result < 0) throw lost(result);
  }
  // A peer that is not running is an answer too; nothing is started for us.
  sd_bus_message_set_auto_start(call.get(), 0);

  PendingReply pending;
  sd_bus_slot* slot = nullptr;
  // sd-bus's own timeout lies beyond ours, which is the one that counts.
  const auto sd_bus_timeout = std::chrono::microseconds(kAnswerDeadline) * 2;
  result = sd_bus_call_async(bus_.get(), &slot, call.get(), KeepReply, &pending,
                             static_cast<std::uint64_t>(sd_bus_timeout.count()));
  if (result == -ENOMEM) throw std::bad_alloc();
  if (result < 0) throw lost(result);
  // Released before pending, so no later processing can reach it.
  const std::unique_ptr<sd_bus_slot, SlotUnref> owned_slot(slot);

  // The same loop as sd_bus_call, with every wait under our deadline: sd-bus's
  // own waits while it authenticates are not bounded by a call's timeout.
  while (!pending.reply) {
    result = sd_bus_process(bus_.get(), nullptr);
    if (result < 0) throw lost(result);
    if (result > 0) continue;
    const auto left = std::chrono::ceil<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      throw WindowSystemError(peer + " stopped answering (no answer within " +
                              std::to_string(kAnswerDeadline.count()) + " seconds)");
    }
    result = sd_bus_wait(bus_.get(), static_cast<std::uint64_t>(left.count()));
    if (result < 0 && result != -EINTR) throw lost(result);
  }
  return std::move(pending.reply);
}

}  // namespace quorvane
