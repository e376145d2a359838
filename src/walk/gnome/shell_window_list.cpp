#include "walk/gnome/shell_window_list.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "report/terminal_text.h"
#include "walk/gnome/session_bus.h"

namespace quorvane {
namespace {

constexpr BusMethod kGetWindows = {"org.gnome.Shell", "/org/quorvane/WindowList",
                                   "org.quorvane.WindowList", "GetWindows"};
constexpr char kShellName[] = "GNOME Shell";

bool IsOneOf(const char* name, std::initializer_list<const char*> names) {
  for (const char* candidate : names) {
    if (std::strcmp(name, candidate) == 0) return true;
  }
  return false;
}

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
    result = sd_bus_message_read(reply, "(tus)", &window.id, &window.x_window, &title);
    if (result < 0) FailMalformed(result);
    if (result == 0) break;
    window.title = title;
    windows.push_back(std::move(window));
  }
  result = sd_bus_message_exit_container(reply);
  if (result < 0) FailMalformed(result);
  return windows;
}

}  // namespace

ShellWindowList ReadShellWindowList(SessionBus& bus) {
  const BusMessage reply = bus.Call(kGetWindows, kShellName);
  ShellWindowList list;
  if (!sd_bus_message_is_method_error(reply.get(), nullptr)) {
    list.windows = ReadWindows(reply.get());
    return list;
  }
  const sd_bus_error& error = *sd_bus_message_get_error(reply.get());
  const char* name = error.name ? error.name : "";
  if (IsOneOf(name, {SD_BUS_ERROR_UNKNOWN_OBJECT, SD_BUS_ERROR_UNKNOWN_INTERFACE,
                     SD_BUS_ERROR_UNKNOWN_METHOD})) {
    list.outcome = ShellWindowList::Outcome::kNoExtension;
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
