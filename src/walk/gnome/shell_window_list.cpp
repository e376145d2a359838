/*
 * Fetches the window list from the extension and, failing that, works out why. A normal reply to
 * GetWindows is decoded strictly, and a wrong shape throws; an error reply is sorted by its D-Bus
 * error name into an outcome. Names that mean the extension's object is missing lead to a second
 * call, to the Shell itself, whose reply is read leniently because it only refines the
 * explanation. Error texts kept in the result are cleaned first, while window titles are passed on
 * as received.
 */
#include "walk/gnome/shell_window_list.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "report/terminal_text.h"
#include "walk/gnome/session_bus.h"

namespace quorvane {
namespace {

// Addressed to the Shell's own bus name, like the call below. A missing extension thus shows up as
// an unknown object, interface or method, and only a missing Shell as an unknown service.
constexpr BusMethod kGetWindows = {"org.gnome.Shell", "/org/quorvane/WindowList",
                                   "org.quorvane.WindowList", "GetWindows"};
constexpr BusMethod kGetExtensionInfo = {"org.gnome.Shell", "/org/gnome/Shell",
                                         "org.gnome.Shell.Extensions", "GetExtensionInfo"};
constexpr char kShellName[] = "GNOME Shell";

// The Shell's states of an extension (the same numbers from Shell 3.x to 50).
constexpr double kStateError = 3;
constexpr double kStateOutOfDate = 4;

bool IsOneOf(const char* name, std::initializer_list<const char*> names) {
  for (const char* candidate : names) {
    if (std::strcmp(name, candidate) == 0) return true;
  }
  return false;
}

// Takes a negative errno from sd-bus, or 0 where the shape is wrong without an error code. Running
// out of memory is kept apart, as it says nothing about the reply.
[[noreturn]] void FailMalformed(int result) {
  if (result == -ENOMEM) throw std::bad_alloc();
  throw WindowSystemError(std::string(kShellName) +
                          " answered with something other than a window list");
}

std::vector<ShellWindow> ReadWindows(sd_bus_message* reply) {
  std::vector<ShellWindow> windows;
  if (!sd_bus_message_has_signature(reply, "a(tus)")) FailMalformed(0);
  int result = sd_bus_message_enter_container(reply, 'a', "(tus)");
  if (result <= 0) FailMalformed(result);
  for (;;) {
    ShellWindow window;
    const char* title = nullptr;
    // The types fix the widths sd-bus writes through these pointers: t needs the 64-bit id, u the
    // 32-bit x_window. The result is 0 at the end of the array, so an empty list ends the loop on
    // the first read.
    result = sd_bus_message_read(reply, "(tus)", &window.id, &window.x_window, &title);
    if (result < 0) FailMalformed(result);
    if (result == 0) break;
    // title points into the reply, so it is copied before the reply is released.
    window.title = title;
    windows.push_back(std::move(window));
  }
  result = sd_bus_message_exit_container(reply);
  if (result < 0) FailMalformed(result);
  return windows;
}

struct ExtensionInfo {
  double state = 0;  // 0: the Shell does not know the extension
  std::string error;
};

// The state and error of GetExtensionInfo's a{sv}; anything else in it, or a
// value of another type, is passed over.
ExtensionInfo ReadExtensionInfo(sd_bus_message* reply) {
  // From here on each failure returns what was gathered so far; a state of 0 then leaves the
  // outcome at kNoExtension.
  ExtensionInfo info;
  if (!sd_bus_message_has_signature(reply, "a{sv}")) return info;
  if (sd_bus_message_enter_container(reply, 'a', "{sv}") <= 0) return info;
  while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
    const char* key = nullptr;
    char type = 0;
    const char* contents = nullptr;
    // The order matters: the key has to be consumed before the peek can see the variant, whose
    // contents are then the inner type, such as "d" for the state.
    if (sd_bus_message_read(reply, "s", &key) <= 0 ||
        sd_bus_message_peek_type(reply, &type, &contents) <= 0) {
      return info;
    }
    const std::string name = key;
    const std::string inside = contents ? contents : "";
    int result = 0;
    if (name == "state" && inside == "d") {
      result = sd_bus_message_read(reply, "v", "d", &info.state);
    } else if (name == "error" && inside == "s") {
      const char* error = nullptr;
      result = sd_bus_message_read(reply, "v", "s", &error);
      if (result > 0) info.error = error;
    } else {
      // An unwanted value must still be consumed, or the entry could not be exited and the loop
      // would end early.
      result = sd_bus_message_skip(reply, "v");
    }
    if (result < 0 || sd_bus_message_exit_container(reply) < 0) return info;
  }
  return info;
}

// Why the extension does not answer, as far as the Shell says: a Shell that
// cannot tell (an error reply, or no such method) leaves it not active.
void ReadWhyNotActive(SessionBus& bus, ShellWindowList& list) {
  // This call has a deadline of its own, so both calls together may take up to 5 + 5 = 10 seconds.
  const BusMessage reply = bus.Call(kGetExtensionInfo, kShellName, kShellExtension);
  if (sd_bus_message_is_method_error(reply.get(), nullptr)) return;
  const ExtensionInfo info = ReadExtensionInfo(reply.get());
  // Small whole numbers are exact in a double, so == is reliable here. States other than 3 and 4
  // keep the outcome the caller has set.
  if (info.state == kStateOutOfDate) {
    list.outcome = ShellWindowList::Outcome::kOutOfDate;
  } else if (info.state == kStateError) {
    list.outcome = ShellWindowList::Outcome::kInError;
    list.problem = CleanedText(info.error, kQuotedTextCharacters);
  }
}

}  // namespace

ShellWindowList ReadShellWindowList(SessionBus& bus) {
  const BusMessage reply = bus.Call(kGetWindows, kShellName);
  ShellWindowList list;
  if (!sd_bus_message_is_method_error(reply.get(), nullptr)) {
    list.windows = ReadWindows(reply.get());
    // The outcome is already kListed by default.
    return list;
  }
  const sd_bus_error& error = *sd_bus_message_get_error(reply.get());
  // A nameless error becomes "", which matches no list below and ends in the throw.
  const char* name = error.name ? error.name : "";
  if (IsOneOf(name, {SD_BUS_ERROR_UNKNOWN_OBJECT, SD_BUS_ERROR_UNKNOWN_INTERFACE,
                     SD_BUS_ERROR_UNKNOWN_METHOD})) {
    // Set before asking further, since ReadWhyNotActive changes it only when the Shell gives a
    // more exact reason.
    list.outcome = ShellWindowList::Outcome::kNoExtension;
    ReadWhyNotActive(bus, list);
  } else if (IsOneOf(name, {SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER})) {
    list.outcome = ShellWindowList::Outcome::kNoShell;
  } else if (IsOneOf(name, {SD_BUS_ERROR_ACCESS_DENIED})) {
    list.outcome = ShellWindowList::Outcome::kRefused;
    list.refusal = CleanedText(error.message ? error.message : "", kQuotedTextCharacters);
  } else {
    // NoReply among them: the Shell went away before it answered.
    throw WindowSystemError(std::string(kShellName) + " failed the window list: " +
                            BusErrorText(error));
  }
  return list;
}

}  // namespace quorvane
